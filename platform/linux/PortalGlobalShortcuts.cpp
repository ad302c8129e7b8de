#include "PortalGlobalShortcuts.h"

#include "PortalHandles.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>

#include <functional>
#include <utility>

// Only for the keysyms' names; after Qt's headers, whose names its macros would otherwise take.
#include <X11/Xlib.h>

namespace orvix {

namespace {

// GlobalShortcut's modifier bits, in the order the shortcuts format names them.
constexpr std::pair<quint64, const char*> portalTriggerModifiers[]
    = {{0x40000, "CTRL"}, {0x80000, "ALT"}, {0x20000, "SHIFT"}, {0x100000, "LOGO"}};

// Shift, Control, Caps Lock, Shift Lock, Meta, Alt, Super and Hyper, left and right.
bool isModifierKeysym(quint32 keysym)
{
    return keysym >= 0xffe1 && keysym <= 0xffee;
}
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
    m_consent.setActions([this] { askAgain(); }, {});
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // The desktop keeps a session as long as it lasts: it ends with us.
    closeSession();
}

void PortalGlobalShortcuts::start()
{
    m_running = true;
    if (m_state != State::unbound)
        return;
    setState(State::binding);
    readVersion();
    const QString token = newPortalHandleToken();
    const QVariantMap options{
        {QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newPortalHandleToken()}};
    if (!call(QStringLiteral("CreateSession"), {options}, token, SLOT(sessionCreated(uint, QVariantMap))))
        setState(State::unavailable);
}

bool PortalGlobalShortcuts::delivers(quint32 keysym) const
{
    // A combination the desktop takes for itself never reaches a window; a lone modifier reaches both.
    return m_state == State::bound && m_running && m_wanted && isModifierKeysym(m_wanted->keysym)
        && keysym == m_wanted->keysym;
}

QString PortalGlobalShortcuts::triggerOf(const GrabbedKey& shortcut)
{
    const char* name = XKeysymToString(static_cast<KeySym>(shortcut.keysym));
    if (!name || shortcut.keysym == 0)
        return {};
    if (isModifierKeysym(shortcut.keysym))
        return QString::fromLatin1(name);
    QStringList parts;
    for (const auto& [bit, modifier] : portalTriggerModifiers) {
        if (shortcut.modifiers & bit)
            parts.append(QString::fromLatin1(modifier));
    }
    parts.append(QString::fromLatin1(name));
    return parts.join(QLatin1Char('+'));
}

void PortalGlobalShortcuts::setDictationShortcut(const std::optional<GrabbedKey>& shortcut)
{
    const QString before = m_wanted ? triggerOf(*m_wanted) : QString();
    m_wanted = shortcut;
    if (m_state != State::bound || (shortcut ? triggerOf(*shortcut) : QString()) == before)
        return;
    // Bound on the old one: the portal has no way to take a new trigger but its dialog, where the user sets it.
    if (!configure())
        m_consent.setKeepsOwnKey(true);
}

void PortalGlobalShortcuts::askAgain()
{
    if (m_state != State::refused)
        return;
    closeSession();
    m_state = State::unbound;
    start();
}

bool PortalGlobalShortcuts::configure()
{
    if (m_state != State::bound || m_version < 2)
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("ConfigureShortcuts"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap()});
    // The change, if the user makes one, comes back as ShortcutsChanged.
    m_bus.asyncCall(message);
    return true;
}

void PortalGlobalShortcuts::readVersion()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_service, shortcutsDesktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({shortcutsPortalInterface, QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 25000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError())
            return;
        m_version = reply.value().variant().toUInt();
        // Only version 2 has the desktop's dialog for changing the trigger.
        m_consent.setActions([this] { askAgain(); },
            m_version >= 2 ? std::function<void()>([this] { configure(); }) : std::function<void()>());
    });
}

void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.disconnect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Deactivated"), this,
        SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.disconnect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("ShortcutsChanged"),
        this, SLOT(shortcutsChanged(QDBusMessage)));
    m_bus.asyncCall(QDBusMessage::createMethodCall(
        m_service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_session.clear();
    m_trigger.clear();
    if (m_down) {
        m_down = false;
        emit dictationShortcutChanged(false);
    }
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
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        if (!watcher->isError() || m_state != State::binding)
            return;
        // A portal that cannot list what it kept can still bind.
        if (method == QLatin1String("ListShortcuts")) {
            bind();
            return;
        }
        // No portal, or one without global shortcuts: the compositor's own key binding stays the way.
        setState(State::unavailable);
    });
    return true;
}

void PortalGlobalShortcuts::sessionCreated(uint code, const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // An object path, or text from older portals.
    m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                            : handle.toString();
    if (code != 0 || m_session.isEmpty()) {
        m_session.clear();
        setState(code == 1 ? State::refused : State::unavailable);
        return;
    }
    // Listened to once the session is there, which is what they name.
    m_bus.connect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("Deactivated"), this,
        SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(m_service, shortcutsDesktopPath, shortcutsPortalInterface, QStringLiteral("ShortcutsChanged"), this,
        SLOT(shortcutsChanged(QDBusMessage)));
    // What the desktop kept from an earlier run is used as it is: binding it again would ask again.
    const QString token = newPortalHandleToken();
    if (!call(QStringLiteral("ListShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, SLOT(shortcutsListed(uint, QVariantMap))))
        setState(State::unavailable);
}

void PortalGlobalShortcuts::shortcutsListed(uint code, const QVariantMap& results)
{
    if (code == 0 && findOurs(results.value(QStringLiteral("shortcuts")))) {
        setState(State::bound);
        return;
    }
    bind();
}

void PortalGlobalShortcuts::bind()
{
    // The user's shortcut as the trigger asked for, which the desktop may take or replace with another choice.
    QVariantMap options{
        {QStringLiteral("description"), tr("Dictate: hold to talk, or tap twice to start and once to stop")}};
    if (const QString trigger = m_wanted ? triggerOf(*m_wanted) : QString(); !trigger.isEmpty())
        options.insert(QStringLiteral("preferred_trigger"), trigger);
    const QList<PortalShortcut> shortcuts{{QString::fromLatin1(shortcutId), options}};
    const QString token = newPortalHandleToken();
    if (!call(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
                QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, SLOT(shortcutsBound(uint, QVariantMap))))
        setState(State::unavailable);
}

bool PortalGlobalShortcuts::findOurs(const QVariant& value)
{
    const QDBusArgument shortcuts = value.value<QDBusArgument>();
    QList<PortalShortcut> listed;
    if (shortcuts.currentType() == QDBusArgument::ArrayType)
        shortcuts >> listed;
    for (const PortalShortcut& shortcut : listed) {
        if (shortcut.id == QLatin1String(shortcutId)) {
            m_trigger = shortcut.options.value(QStringLiteral("trigger_description")).toString();
            return true;
        }
    }
    return false;
}

void PortalGlobalShortcuts::shortcutsBound(uint code, const QVariantMap& results)
{
    // 1: the user said no in the portal's dialog; anything else but 0: it could not be done. A dialog that
    // leaves our shortcut out is a no as well.
    if (code != 0 || !findOurs(results.value(QStringLiteral("shortcuts")))) {
        setState(code == 0 || code == 1 ? State::refused : State::unavailable);
        return;
    }
    setState(State::bound);
}

void PortalGlobalShortcuts::shortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session || m_session.isEmpty())
        return;
    const QString before = m_trigger;
    if (findOurs(arguments[1]) && m_trigger != before && m_state == State::bound) {
        // The desktop's key moved: whatever it keeps now is the user's latest choice there.
        m_consent.setKeepsOwnKey(false);
        m_consent.setState(ShortcutsConsent::State::bound, m_trigger);
    }
}

void PortalGlobalShortcuts::activated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (m_state != State::bound || session.path() != m_session || id != QLatin1String(shortcutId) || !m_running
        || m_down)
        return;
    m_down = true;
    emit dictationShortcutChanged(true);
}

void PortalGlobalShortcuts::deactivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() != m_session || id != QLatin1String(shortcutId) || !m_down)
        return;
    m_down = false;
    emit dictationShortcutChanged(false);
}

void PortalGlobalShortcuts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    switch (state) {
    case State::unbound:
        m_consent.setState(ShortcutsConsent::State::notUsed);
        break;
    case State::binding:
        m_consent.setState(ShortcutsConsent::State::asking);
        break;
    case State::bound:
        m_consent.setState(ShortcutsConsent::State::bound, m_trigger);
        break;
    case State::refused:
        m_consent.setState(ShortcutsConsent::State::refused);
        break;
    case State::unavailable:
        m_consent.setState(ShortcutsConsent::State::unavailable);
        break;
    }
    emit stateChanged();
}

} // namespace orvix
