#pragma once

namespace orvix {

// Who starts or stops a dictation.
enum class DictationInitiator { app, iOSKeyboard, shortcut, widget, controlCenter, liveActivity };

} // namespace orvix
