#pragma once

#include "DesktopAccessibility.h"

#include <optional>

namespace orvix {

// AT-SPI2 over D-Bus and the X11 window properties.
class LinuxDesktopAccessibility final : public DesktopAccessibility {
public:
    bool isProcessTrusted() override;
    std::optional<qint64> frontmostApplicationPid() override;
    std::optional<FocusedElement> focusedElement(qint64 pid) override;
    std::shared_ptr<Element> focusedAccessible() override;
    // The focused element of one application (the fixture of a test, which is not in front).
    std::shared_ptr<Element> focusedAccessible(qint64 pid);

    // Reads org.a11y.Status.IsEnabled on the session bus; false without a bus or an accessibility bus.
    static bool accessibilityBusEnabled();
};

// The owner of the active window on X11: _NET_ACTIVE_WINDOW's _NET_WM_PID, else the window holding the
// input focus (and its ancestors) when no window manager publishes an active window. Nothing on Wayland.
std::optional<qint64> x11ActiveWindowPid();

} // namespace orvix
