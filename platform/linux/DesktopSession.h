#pragma once

#include <QProcessEnvironment>

namespace orvix {

// Which display server the user's session runs on, decided once at start from the environment the session
// manager gave: the Wayland seams (the compositor's clipboard, its virtual keyboard, the portal's shortcuts)
// stand in for the X11 ones there, and X clients under XWayland keep the X11 path beside them.
enum class DesktopSession { x11, wayland };

// Wayland when the session says so (XDG_SESSION_TYPE=wayland) or, where it says nothing of the kind, when a
// compositor is named (WAYLAND_DISPLAY); an X11 session stays X11 even with a nested compositor's variable set.
DesktopSession desktopSessionOf(const QProcessEnvironment& environment);

} // namespace orvix
