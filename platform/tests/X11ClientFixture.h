#pragma once

namespace orvix::test {

// Another X client, as the platform tests' binary started again with --x11-client-fixture=<keysym name>: one
// plain window of its own (named after its process through _NET_WM_PID), mapped, and, unless the name is "none",
// a passive grab of that key on the root window with any modifiers, as a global shortcut of another application
// holds it. Says "ready <window id>" once the window is mapped, then "key <keysym name>" for every key press it
// receives, through its window or its grab, and "focus" whenever its window gets the keyboard focus. Runs until
// killed.
int runX11ClientFixture(const char* grabbedKey);

} // namespace orvix::test
