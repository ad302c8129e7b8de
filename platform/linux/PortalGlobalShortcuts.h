#pragma once

#include "GlobalInputEvents.h"
#include "ShortcutsConsent.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvix {

class UserDefaults;

// The dictation keys through the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts: KDE
// Plasma 5.27 and later, GNOME 48 and later, Hyprland), where Wayland keeps every other key from us. One shortcut is
// bound per dictation shortcut of the user's (the hold and the toggle shortcut, or one for both where they are the
// same key), each under an id of its own that stays the same from run to run, so that the desktop's kept binding is
// found again. The desktop lets the user assign each (the user's shortcut of Settings asked for, the desktop's
// choice kept); their Activated and Deactivated come as `dictationShortcutChanged` with the shortcut's role, which
// the dictation takes as that shortcut's press and release, whatever keys it is, so push-to-talk and
// tap-to-toggle work as the shortcut matching has them on X11. Nothing is grabbed: the desktop decides the keys.
//
// Each start makes a session and lists what the desktop kept for us: a shortcut bound in an earlier run is used as
// it is, asking nothing; a missing one is bound, which asks the user (the portal's dialog). A kept trigger that is
// another key than the user's shortcut of Settings is offered once through a version 2 portal's dialog
// (ConfigureShortcuts; the shortcut offered is remembered in the defaults, so a user who keeps the desktop's choice
// is not asked at every start), and told as the desktop's own key (`ShortcutsConsent::Binding::keepsOwnKey`). A
// refusal is kept (`state()`) until askAgain(). The triggers follow ShortcutsChanged. Every call is asynchronous:
// the main thread never waits for the portal.
class PortalGlobalShortcuts final : public GlobalInputEvents {
    Q_OBJECT
public:
    enum class State { unbound, binding, bound, refused, unavailable };
    // The portal's id of the shortcut standing for the hold shortcut (and for the toggle shortcut too where they
    // are one key), and of the toggle shortcut of its own.
    static constexpr const char* shortcutId = "dictation";
    static constexpr const char* toggleShortcutId = "dictation-toggle";
    // The defaults key (followed by "." and the portal's id) of the user's shortcut last offered to the desktop
    // for that id, in the shortcuts format.
    static constexpr const char* offeredTriggerKey = "globalShortcutsOfferedTrigger";
    // The defaults key (followed by "." and the portal's id) of the user's shortcut that the desktop's dialog left
    // without a key while it took another of ours: not asked for again until Settings holds another shortcut.
    static constexpr const char* leftOutTriggerKey = "globalShortcutsLeftOutTrigger";

    explicit PortalGlobalShortcuts(UserDefaults& defaults, QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"), QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // True once bound.
    bool isAvailable() const override { return m_state == State::bound; }
    // The first start makes the session and binds the shortcuts.
    void start() override;
    void stop() override { m_running = false; }
    QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>&) override { return {}; }
    bool isHeldElsewhere(const GrabbedKey&) override { return false; }
    ShortcutsConsent* shortcutsConsent() override { return &m_consent; }
    // The triggers asked for when binding. Once bound, a new shortcut is bound (the desktop's dialog), a changed
    // one offered through the desktop's dialog on a version 2 portal, and a removed one no longer acted on.
    void setDictationShortcuts(const QList<DictationShortcutKey>& shortcuts) override;
    // The keys the desktop is asked to run `shortcut` (one of `shortcuts`) on: the user's, but for a lone modifier.
    // The portals bind no modifier alone: KDE Plasma 5.27 binds Right Ctrl as Ctrl, run at every combination with
    // either Ctrl (the user's Ctrl+C, our own Ctrl+V), which started and stopped dictations unasked. A combination
    // stands in for it there (Super+Space, else Super+Shift+Space or Super+Alt+Space where another of the user's
    // shortcuts is on that), and the user's modifier stays in Settings for the X applications' windows.
    static GrabbedKey askedKeyOf(const DictationShortcutKey& shortcut, const QList<DictationShortcutKey>& shortcuts);
    static bool isLoneModifier(const GrabbedKey& key);
    // A shortcut in the shortcuts format the portal takes for its preferred trigger: the modifiers CTRL, ALT,
    // SHIFT and LOGO, then the key's xkbcommon keysym name, joined by "+" ("CTRL+SHIFT+space"); a lone modifier
    // is its keysym's name alone ("Control_R"). Empty for a key without a name.
    static QString triggerOf(const GrabbedKey& shortcut);
    // Whether the desktop's description of a trigger ("Right Ctrl", "Meta+D", "CTRL+SHIFT+space",
    // "<Control>space"…) names the shortcut: modifiers in any order and spelling, letters in either case. Nothing
    // when the description is none this can read.
    static std::optional<bool> triggerNames(const QString& description, const GrabbedKey& shortcut);
    // The portal's id of the shortcut standing for `role`.
    static QString idOf(DictationShortcutRole role);
    // What the desktop's dialog says the shortcut does.
    static QString descriptionOf(DictationShortcutRole role);

    State state() const { return m_state; }
    // The trigger the desktop shows for the shortcut standing for `role`, once bound ("Right Ctrl"…); empty before.
    QString triggerDescription(DictationShortcutRole role = DictationShortcutRole::holdAndToggle) const
    {
        return m_bound.value(idOf(role));
    }
    // The portal's interface version (1 or 2), once it has told; 0 before.
    uint version() const { return m_version; }
    // After a refusal: the old session closed, a new one made and the shortcuts bound again (the dialog again).
    void askAgain();
    // The desktop's dialog for changing the triggers (version 2 alone); false where there is none to open.
    bool configure();

signals:
    void stateChanged();

private slots:
    void sessionCreated(uint code, const QVariantMap& results);
    void shortcutsListed(uint code, const QVariantMap& results);
    void shortcutsBound(uint code, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void deactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void shortcutsChanged(const QDBusMessage& message);

private:
    // Listens on the request object the call will answer through (its path is known before the call), then calls.
    bool call(const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot);
    void createSession();
    // Binds what is missing, else tells the bound shortcuts and offers the ones the desktop keeps on another key.
    void settle();
    void bind();
    void readVersion();
    void closeSession();
    // The shortcuts among those the portal answered with, by id, with their triggers.
    static QHash<QString, QString> shortcutsIn(const QVariant& shortcuts);
    // A wanted shortcut the desktop runs on another key, which was not offered to it yet.
    bool needsOffer(const DictationShortcutKey& wanted) const;
    bool needsBinding(const DictationShortcutKey& wanted) const;
    void rememberOffered(const DictationShortcutKey& wanted);
    void offerChangedTriggers();
    // The wanted shortcut whose id it is; nothing for an id not wanted (any more).
    std::optional<DictationShortcutKey> wantedWithId(const QString& id) const;
    void releaseHeld(const QList<QString>& ids);
    void tellBindings();
    void setState(State state);

    UserDefaults& m_defaults;
    QDBusConnection m_bus;
    QString m_service;
    State m_state = State::unbound;
    bool m_running = false;
    // Sessions made in this run, which name the next one.
    int m_sessionsMade = 0;
    QString m_session;
    QString m_requestPath;
    const char* m_requestSlot = nullptr;
    // The desktop's shortcuts of this session by id, with their trigger descriptions.
    QHash<QString, QString> m_bound;
    uint m_version = 0;
    // The ids whose activation is held.
    QList<QString> m_down;
    // The user's dictation shortcuts, Right Ctrl for both until told.
    QList<DictationShortcutKey> m_wanted{{DictationShortcutRole::holdAndToggle, GrabbedKey{0xffe4, 0}}};
    ShortcutsConsent m_consent;
};

} // namespace orvix
