#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace orvix {

// Which of the user's dictation shortcuts a shortcut the desktop runs for us stands for: the hold and toggle
// shortcuts as one (they are the same key), or either alone.
enum class DictationShortcutRole { holdAndToggle, hold, toggle };

// Whether the desktop runs Orvix's dictation shortcuts for it, where it asks the user before it does (the global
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
        // The desktop runs the shortcuts: `bindings()` tells their triggers.
        bound,
        // The user said no in the desktop's dialog.
        refused,
        // No portal answered, or it has no global shortcuts.
        unavailable,
    };

    // One dictation shortcut the desktop runs: its trigger as the desktop describes it ("Meta+D"…; a stand-in
    // run as asked by the keys' Linux names, "Super+Space"; empty when it tells none), and whether that is another key
    // than the user's shortcut of Settings, which the desktop keeps in its place.
    struct Binding {
        DictationShortcutRole role = DictationShortcutRole::holdAndToggle;
        QString trigger;
        bool keepsOwnKey = false;
        // The user's shortcut is a lone modifier, which the desktop cannot run for an application: the trigger is
        // a combination asked for in its place.
        bool standsInForLoneModifier = false;
        bool operator==(const Binding&) const = default;
    };

    using QObject::QObject;

    State state() const { return m_state; }
    // Each bound shortcut, the hold shortcut's first; empty but while bound.
    QList<Binding> bindings() const { return m_state == State::bound ? m_bindings : QList<Binding>(); }
    // The portal lets the user change the trigger in the desktop's own dialog (its version 2).
    bool canChange() const { return m_state == State::bound && m_change != nullptr; }
    bool canAskAgain() const { return m_state == State::refused && m_askAgain != nullptr; }

    void setState(State state, QList<Binding> bindings = {})
    {
        if (m_state == state && m_bindings == bindings)
            return;
        m_state = state;
        m_bindings = std::move(bindings);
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
    QList<Binding> m_bindings;
    std::function<void()> m_askAgain;
    std::function<void()> m_change;
};

} // namespace orvix
