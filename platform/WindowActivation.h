#pragma once

#include <QList>

#include <optional>

namespace orvix {

// The window the user works in, and bringing a window of another application back to the front, so that the
// keyboard goes back to the window the user came from once a window of ours is done with it. Windows are
// named by their X window id.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;
    // The active window, as the window manager names it; without one, the top-level window with the keyboard.
    virtual std::optional<quint64> activeWindow() = 0;
    // Asks the window manager to activate `window` for an application acting on the user's behalf (without one,
    // gives the window the keyboard). False when there is no display or the window cannot take the keyboard;
    // whether a window manager complies is its own decision.
    virtual bool activate(quint64 window) = 0;
};

// For tests: keeps the windows it was asked to activate, the last of which becomes the active one.
class FakeWindowActivation final : public WindowActivation {
public:
    std::optional<quint64> active;
    QList<quint64> activated;
    bool available = true;

    std::optional<quint64> activeWindow() override { return active; }
    bool activate(quint64 window) override
    {
        if (!available)
            return false;
        activated.append(window);
        active = window;
        return true;
    }
};

} // namespace orvix
