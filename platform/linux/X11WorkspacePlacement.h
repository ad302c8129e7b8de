#pragma once

#include "WorkspacePlacement.h"

#include <optional>

namespace orvix {

// X11 (EWMH): the window's _NET_WM_DESKTOP becomes 0xFFFFFFFF ("all desktops") and the window manager is
// asked to make it sticky. Nothing without an X display (Wayland decides for itself).
class X11WorkspacePlacement final : public WorkspacePlacement {
public:
    static constexpr quint32 allDesktops = 0xFFFFFFFF;
    void showOnAllWorkspaces(QWindow* window) override;
    // Empties _NET_WM_NAME and WM_NAME after Qt has set them.
    void showWithoutTitle(QWindow* window) override;
};

// A window's _NET_WM_DESKTOP, if it has one.
std::optional<quint32> x11WindowDesktop(WId window);

} // namespace orvix
