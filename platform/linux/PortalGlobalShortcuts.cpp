#include "PortalGlobalShortcuts.h"

#include "PortalHandles.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvix {

namespace {

constexpr quint32 portalRightControlKeysym = 0xffe4;
const QString shortcutsPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString shortcutsRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString shortcutsDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One shortcut as the portal takes it: a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace orvix

Q_DECLARE_METATYPE(orvix::PortalShortcut)

namespace orvix {

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QString service, QObject* parent)
    : GlobalInputEvents(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() = default;

void PortalGlobalShortcuts::start()
{
    m_running = true;
    if (m_state != State::unbound)
        return;
    setState(State::binding);
    const QString token = newPortalHandleToken();
    const QVariantMap options{
        {QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newPortalHandleToken()}};
    if (!call(QStringLiteral("CreateSession"), {options}, token, SLOT(sessionCreated(uint, QVariantMap))))
        setState(State::unavailable);
}

bool PortalGlobalShortcuts::call(
    const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot)
{
    if (!m_bus.isConnected())
        return false;
    const QString path = portalRequestPath(m_bus, token);
    // The earlier request has answered; only its own connection goes, not the shortcuts' signals.
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(
            m_service, m_requestPath, shortcutsRequestInterface, QStringLiteral("Response"), this, m_requestSlot);
    m_requestPath = path;
    m_requestSlot = slot;
    m_bus.connect(m_service, path, shortcutsRequestInterface, QStringLiteral("Response"), this, slot);
    QDBusMessage message
        = QDBusMessage::createMethodCall(m_service, shortcutsDesktopPath, shortcutsPortalInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 25000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // No portal, or one without global shortcuts: the compositor's own key binding stays the way.
        if (watcher->isError() && m_state == State::binding)
            setState(State::unavailable);
    });
    return true;
}

void PortalGlobalShortcuts::sessionCreated(uint code, const QVariantMap& results)
{
    m_session = results.value(QStringLiteral("session_handle")).toString();
    if (code != 0 || m_session.isEmpty()) {
        setState(code == 1 ? State::refused : State::unavailable);
        return;
    }
    // Listened to once the session is there, which is what they name.
    m_bus.connect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Deactivated"), this,
        SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const QList<PortalShortcut> shortcuts{{QString::fromLatin1(shortcutId),
        {{QStringLiteral("description"), tr("Dictate: hold to talk, or tap twice to start and once to stop")},
            {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL_R")}}}};
    const QString token = newPortalHandleToken();
    if (!call(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
                QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, SLOT(shortcutsBound(uint, QVariantMap))))
        setState(State::unavailable);
}

void PortalGlobalShortcuts::shortcutsBound(uint code, const QVariantMap& results)
{
    // 1: the user said no in the portal's dialog; anything else but 0: it could not be done.
    if (code != 0) {
        setState(code == 1 ? State::refused : State::unavailable);
        return;
    }
    const QDBusArgument shortcuts = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
    QList<PortalShortcut> bound;
    if (shortcuts.currentType() == QDBusArgument::ArrayType)
        shortcuts >> bound;
    for (const PortalShortcut& shortcut : bound) {
        if (shortcut.id == QLatin1String(shortcutId))
            m_trigger = shortcut.options.value(QStringLiteral("trigger_description")).toString();
    }
    setState(State::bound);
}

void PortalGlobalShortcuts::activated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (m_state != State::bound || session.path() != m_session || id != QLatin1String(shortcutId) || !m_running
        || m_down)
        return;
    m_down = true;
    emit keyChanged(portalRightControlKeysym, true, {});
}

void PortalGlobalShortcuts::deactivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() != m_session || id != QLatin1String(shortcutId) || !m_down)
        return;
    m_down = false;
    emit keyChanged(portalRightControlKeysym, false, {});
}

void PortalGlobalShortcuts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace orvix
