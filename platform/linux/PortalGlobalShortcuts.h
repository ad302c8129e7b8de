#pragma once

#include "GlobalInputEvents.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace orvix {

// The dictation key through the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts: GNOME 48
// and later, KDE Plasma), where Wayland keeps every other key from us. One shortcut is bound, which the desktop
// lets the user assign (Right Ctrl asked for); its Activated and Deactivated come as Right Ctrl's press and
// release, so push-to-talk and tap-to-toggle work as the shortcut matching has them on X11. Nothing is grabbed:
// the desktop decides which key it is.
//
// The binding asks the user once (the portal's consent dialog); a refusal is kept (`state()`), not asked again
// in this run. Every call is asynchronous: the main thread never waits for the portal.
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

    State state() const { return m_state; }
    // The trigger the desktop shows for the shortcut, once bound ("Right Ctrl"…); empty before.
    QString triggerDescription() const { return m_trigger; }

signals:
    void stateChanged();

private slots:
    void sessionCreated(uint code, const QVariantMap& results);
    void shortcutsBound(uint code, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void deactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

private:
    // Listens on the request object the call will answer through (its path is known before the call), then calls.
    bool call(const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot);
    void setState(State state);

    QDBusConnection m_bus;
    QString m_service;
    State m_state = State::unbound;
    bool m_running = false;
    QString m_session;
    QString m_requestPath;
    const char* m_requestSlot = nullptr;
    QString m_trigger;
    bool m_down = false;
};

} // namespace orvix
