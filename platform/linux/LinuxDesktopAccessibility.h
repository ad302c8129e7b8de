#pragma once

#include "AccessibilityStatusWatch.h"
#include "DesktopAccessibility.h"

#include <chrono>
#include <optional>

namespace orvix {

// AT-SPI2 over D-Bus and the X11 window properties. Whether accessibility is on comes from a watch of the
// accessibility bus's status, kept current on a thread of its own.
class LinuxDesktopAccessibility final : public DesktopAccessibility {
public:
    // `statusService` owns the accessibility status; a test names a stand-in of its own.
    explicit LinuxDesktopAccessibility(QString statusService = QStringLiteral("org.a11y.Bus"));

    // The status as last heard, asking again in the background.
    bool isProcessTrusted() override;
    QCoro::Task<bool> isProcessTrustedWithin(std::chrono::milliseconds limit) override;
    std::optional<qint64> frontmostApplicationPid() override;
    std::optional<FocusedElement> focusedElement(qint64 pid) override;
    std::shared_ptr<Element> focusedAccessible() override;
    // The focused element of one application (the fixture of a test, which is not in front).
    std::shared_ptr<Element> focusedAccessible(qint64 pid);

    // Reads org.a11y.Status.IsEnabled on the session bus, waiting for the answer; false without a bus or an
    // accessibility bus.
    static bool accessibilityBusEnabled();
    // How long one walk of an application's tree may take, for every instance (2 s; a test shortens it).
    static void setWalkTimeLimit(std::chrono::milliseconds limit);

private:
    AccessibilityStatusWatch m_status;
};

// The owner of the active window on X11: _NET_ACTIVE_WINDOW's _NET_WM_PID, else the window holding the
// input focus (and its ancestors) when no window manager publishes an active window. Nothing on Wayland.
std::optional<qint64> x11ActiveWindowPid();

} // namespace orvix
