#pragma once

#include "WindowActivation.h"

#include <QString>

namespace orvix {

// _NET_ACTIVE_WINDOW (the freedesktop.org window manager hints): read from the root window, and asked for with a
// client message to the root window that says it comes from an application (source indication 1) and carries a
// real X server timestamp. A window manager that prevents focus stealing weighs that time against the user's
// last input in the window in front; with no time (CurrentTime) it may only mark the window as wanting
// attention. Without a window manager (none names itself on the root window) the active window is the top-level
// window that holds the keyboard focus, and activating one gives it the focus directly. Each call opens a
// connection of its own to the display, so it never competes with Qt's.
class X11WindowActivation final : public WindowActivation {
public:
    // `display` names the X display; empty for $DISPLAY.
    explicit X11WindowActivation(QString display = {});

    std::optional<quint64> activeWindow() override;
    bool activate(quint64 window) override;

private:
    QString m_display;
};

} // namespace orvix
