#pragma once

#include <QObject>

#include <functional>
#include <utility>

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
        // The user said no in the desktop's dialog; not asked again until the user asks for it.
        refused,
        // The desktop ended the session (from its own indicator, or it went away); the next paste asks again.
        ended,
        // No portal answered, or it has no remote desktop, or it could not start the session.
        unavailable,
    };

    using QObject::QObject;

    State state() const { return m_state; }
    // `mayAskAgain`: a portal is there to ask once more (after a refusal, an end, or a consent it could not
    // restore), which askAgain() does.
    void setState(State state, bool mayAskAgain = false)
    {
        if (m_state == state && m_mayAskAgain == mayAskAgain)
            return;
        m_state = state;
        m_mayAskAgain = mayAskAgain;
        emit stateChanged();
    }

    // The owner's way of asking the desktop again, forgetting what it kept of the last answer.
    void setAskAgain(std::function<void()> askAgain) { m_askAgain = std::move(askAgain); }
    bool canAskAgain() const { return m_mayAskAgain && m_askAgain; }
    void askAgain()
    {
        if (canAskAgain())
            m_askAgain();
    }

signals:
    void stateChanged();

private:
    State m_state = State::notNeeded;
    bool m_mayAskAgain = false;
    std::function<void()> m_askAgain;
};

} // namespace orvix
