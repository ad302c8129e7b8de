#pragma once

namespace orvix::test {

// A physical keyboard as the compositor sees one, for the tests of the compositor's own key bindings: a virtual
// keyboard with a US layout's Right Ctrl, Control_L and a few letters. Says "ready" once the compositor has it,
// then takes lines "press <evdev code>" and "release <evdev code>" on its input, saying "done" after each once the
// compositor has handled it. Runs until its input closes.
int runWaylandKeyboardFixture();

} // namespace orvix::test
