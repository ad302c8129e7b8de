#pragma once

#include <QString>

namespace orvix {

// For tests: presses or releases one key (by its X keysym name, "Alt_L") on the DISPLAY through XTest, as
// a user's finger would. False without a display or XTest.
bool x11SetKeyDown(const QString& keysymName, bool down);

} // namespace orvix
