#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace orvix {

// Whether the desktop runs Orvix's dictation shortcut for it, where it asks the user before it does (the global
// shortcuts portal of KDE Plasma, GNOME 48 and later, Hyprland): what the shortcut line of the Shortcuts page's
// "This Desktop" follows.
class ShortcutsConsent final : public QObject {
    Q_OBJECT
public:
    enum class State {
        // No portal is asked: the compositor's own key binding is the way.
        notUsed,
        // The session is being made, or the desktop's dialog is open.
        asking,
        // The desktop runs the shortcut: `trigger()` is what it shows for it.
        bound,
        // The user said no in the desktop's dialog.
        refused,
        // No portal answered, or it has no global shortcuts.
        unavailable,
    };

    using QObject::QObject;

    State state() const { return m_state; }
    // The trigger as the desktop describes it ("Right Ctrl", "Super+D"…); empty when it tells none.
    QString trigger() const { return m_trigger; }
    // The portal lets the user change the trigger in the desktop's own dialog (its version 2).
    bool canChange() const { return m_state == State::bound && m_change != nullptr; }
    bool canAskAgain() const { return m_state == State::refused && m_askAgain != nullptr; }
    // The user chose another dictation shortcut in Settings since it was bound, and the desktop, which has no
    // dialog to offer it through (its version 1), keeps its own key.
    bool keepsOwnKey() const { return m_state == State::bound && m_keepsOwnKey; }
    void setKeepsOwnKey(bool keeps)
    {
        if (m_keepsOwnKey == keeps)
            return;
        m_keepsOwnKey = keeps;
        emit stateChanged();
    }

    void setState(State state, QString trigger = {})
    {
        if (m_state == state && m_trigger == trigger)
            return;
        m_state = state;
        m_trigger = std::move(trigger);
        emit stateChanged();
    }
    // The owner's ways: a new session and binding after a refusal, and the desktop's dialog for the trigger (an
    // empty function where the portal has none).
    void setActions(std::function<void()> askAgain, std::function<void()> change)
    {
        m_askAgain = std::move(askAgain);
        m_change = std::move(change);
        emit stateChanged();
    }
    void askAgain()
    {
        if (canAskAgain())
            m_askAgain();
    }
    void change()
    {
        if (canChange())
            m_change();
    }

signals:
    void stateChanged();

private:
    State m_state = State::notUsed;
    QString m_trigger;
    bool m_keepsOwnKey = false;
    std::function<void()> m_askAgain;
    std::function<void()> m_change;
};

} // namespace orvix
