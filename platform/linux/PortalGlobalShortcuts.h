#pragma once

#include "GlobalInputEvents.h"
#include "ShortcutsConsent.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace orvix {

// The dictation key through the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts: KDE
// Plasma 5.27 and later, GNOME 48 and later, Hyprland), where Wayland keeps every other key from us. One shortcut
// is bound, which the desktop lets the user assign (the user's dictation shortcut of Settings asked for, the
// desktop's choice kept); its Activated and Deactivated come as `dictationShortcutChanged`, which the dictation
// takes as the press and release of the user's shortcut, whatever keys it is, so push-to-talk and tap-to-toggle
// work as the shortcut matching has them on X11. Nothing is grabbed: the desktop decides which key it is.
//
// Each start makes a session and lists what the desktop kept for us: a shortcut bound in an earlier run is
// used as it is, asking nothing; only a missing one is bound, which asks the user (the portal's dialog). A
// refusal is kept (`state()`) until askAgain(). The trigger follows ShortcutsChanged; a version 2 portal lets the
// user change it in the desktop's own dialog (ConfigureShortcuts). Every call is asynchronous: the main thread
// never waits for the portal.
class PortalGlobalShortcuts final : public GlobalInputEvents {
    Q_OBJECT
public:
    enum class State { unbound, binding, bound, refused, unavailable };
    static constexpr const char* shortcutId = "dictation";

    explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"), QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // True once the shortcut is bound.
    bool isAvailable() const override { return m_state == State::bound; }
    // The first start makes the session and binds the shortcut.
    void start() override;
    void stop() override { m_running = false; }
    QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>&) override { return {}; }
    bool isHeldElsewhere(const GrabbedKey&) override { return false; }
    ShortcutsConsent* shortcutsConsent() override { return &m_consent; }
    // The dictation shortcut's key, once bound, where it is a lone modifier (which the desktop passes on to the
    // focused window too): its activations are the dictation key's from every window.
    bool delivers(quint32 keysym) const override;
    // The trigger asked for when binding. A change once bound is offered through the desktop's dialog on a version
    // 2 portal; a version 1 portal keeps its own key, which the consent tells (`keepsOwnKey`).
    void setDictationShortcut(const std::optional<GrabbedKey>& shortcut) override;
    // A shortcut in the shortcuts format the portal takes for its preferred trigger: the modifiers CTRL, ALT,
    // SHIFT and LOGO, then the key's xkbcommon keysym name, joined by "+" ("CTRL+SHIFT+space"); a lone modifier
    // is its keysym's name alone ("Control_R"). Empty for a key without a name.
    static QString triggerOf(const GrabbedKey& shortcut);

    State state() const { return m_state; }
    // The trigger the desktop shows for the shortcut, once bound ("Right Ctrl"…); empty before.
    QString triggerDescription() const { return m_trigger; }
    // The portal's interface version (1 or 2), once it has told; 0 before.
    uint version() const { return m_version; }
    // After a refusal: the old session closed, a new one made and the shortcut bound again (the dialog again).
    void askAgain();
    // The desktop's dialog for changing the trigger (version 2 alone); false where there is none to open.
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
    void bind();
    void readVersion();
    void closeSession();
    // Our shortcut among those the portal answered with, and its trigger; false when it is not there.
    bool findOurs(const QVariant& shortcuts);
    void setState(State state);

    QDBusConnection m_bus;
    QString m_service;
    State m_state = State::unbound;
    bool m_running = false;
    QString m_session;
    QString m_requestPath;
    const char* m_requestSlot = nullptr;
    QString m_trigger;
    uint m_version = 0;
    bool m_down = false;
    // The user's dictation shortcut, Right Ctrl until told.
    std::optional<GrabbedKey> m_wanted = GrabbedKey{0xffe4, 0x40000};
    ShortcutsConsent m_consent;
};

} // namespace orvix
