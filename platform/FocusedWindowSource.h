#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace orvix {

// The window with the keyboard on a Wayland desktop, as the compositor names it to us: what its application
// calls itself (a Wayland application id, or an X window's class) and its process where told.
struct FocusedWindowIdentity {
    QString applicationClass;
    QString instanceName;
    qint64 processIdentifier = 0;
    // The window itself where the compositor tells it apart (a number of its own, never an X window's id), else 0.
    quint64 window = 0;
    bool operator==(const FocusedWindowIdentity&) const = default;
};

// Who tells the focused window on a Wayland desktop where X11's own answer reaches X applications alone (KWin's
// scripting on KDE Plasma, the foreign toplevels of wlroots compositors), and whether it answers: what the
// "This Desktop" line of the applications' rules follows.
class FocusedWindowSource : public QObject {
    Q_OBJECT
public:
    enum class State {
        // Not asked yet, or being set up.
        starting,
        following,
        // The desktop offers no way to tell: only X applications are named.
        unavailable,
    };

    using QObject::QObject;

    State state() const { return m_state; }
    // The focused window as last told; none before, or when no window has the keyboard.
    virtual std::optional<FocusedWindowIdentity> focused() const = 0;

signals:
    void stateChanged();
    // Another window took the keyboard.
    void focusChanged();

protected:
    void setState(State state)
    {
        if (m_state == state)
            return;
        m_state = state;
        emit stateChanged();
    }

private:
    State m_state = State::starting;
};

// For tests: the state and the focused window set by hand.
class FakeFocusedWindowSource final : public FocusedWindowSource {
public:
    std::optional<FocusedWindowIdentity> window;

    std::optional<FocusedWindowIdentity> focused() const override { return window; }
    void tell(State state) { setState(state); }
    void focus(std::optional<FocusedWindowIdentity> identity)
    {
        window = std::move(identity);
        emit focusChanged();
    }
};

} // namespace orvix
