#pragma once

#include <QObject>

namespace orvix {

// Whether the desktop lets our synthetic keys through, where it asks the user before it does (the remote desktop
// portal of GNOME and KDE): what the paste line of the Shortcuts page's "This Desktop" follows.
class KeyboardConsent final : public QObject {
    Q_OBJECT
public:
    enum class State {
        // Nothing to ask: the keys go without a consent (X11, a compositor's virtual keyboard).
        notNeeded,
        // The desktop's dialog is open, or a consent kept from an earlier run is being restored.
        asking,
        granted,
        // The user said no in the desktop's dialog; not asked again in this run.
        refused,
        // The desktop ended the session (from its own indicator, or it went away); the next paste asks again.
        ended,
        // No portal answered, or it has no remote desktop.
        unavailable,
    };

    using QObject::QObject;

    State state() const { return m_state; }
    void setState(State state)
    {
        if (m_state == state)
            return;
        m_state = state;
        emit stateChanged();
    }

signals:
    void stateChanged();

private:
    State m_state = State::notNeeded;
};

} // namespace orvix
