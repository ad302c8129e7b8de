#include "PortalGlobalShortcuts.h"

#include "PortalHandles.h"
#include "settings/defaults/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QHash>
#include <QStringList>

#include <functional>
#include <utility>

// Only for the keysyms' names; after Qt's headers, whose names its macros would otherwise take.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvix {

namespace {

// GlobalShortcut's modifier bits, in the order the shortcuts format names them.
constexpr std::pair<quint64, const char*> portalTriggerModifiers[]
    = {{0x40000, "CTRL"}, {0x80000, "ALT"}, {0x20000, "SHIFT"}, {0x100000, "LOGO"}};

constexpr quint64 portalTriggerModifierMask = 0x40000 | 0x80000 | 0x20000 | 0x100000;

// Shift, Control, Caps Lock, Shift Lock, Meta, Alt, Super and Hyper, left and right.
bool isModifierKeysym(quint32 keysym)
{
    return keysym >= 0xffe1 && keysym <= 0xffee;
}

// A modifier's name in the desktops' descriptions of a trigger, and its bit. KDE calls the Super key Meta; GTK's
// accelerators say Primary for Ctrl.
std::optional<quint64> modifierBitNamed(const QString& name)
{
    static const QHash<QString, quint64> bits{{QStringLiteral("ctrl"), 0x40000}, {QStringLiteral("control"), 0x40000},
        {QStringLiteral("primary"), 0x40000}, {QStringLiteral("alt"), 0x80000}, {QStringLiteral("mod1"), 0x80000},
        {QStringLiteral("shift"), 0x20000}, {QStringLiteral("super"), 0x100000}, {QStringLiteral("meta"), 0x100000},
        {QStringLiteral("logo"), 0x100000}, {QStringLiteral("win"), 0x100000}, {QStringLiteral("mod4"), 0x100000}};
    const auto found = bits.constFind(name.trimmed().toLower());
    return found == bits.constEnd() ? std::nullopt : std::optional(*found);
}

// The left keysym of a modifier's pair, Meta taken as Super as the desktops do; 0 for no modifier keysym.
quint32 modifierPairOf(quint32 keysym)
{
    if (keysym == 0xffe7 || keysym == 0xffe8)
        keysym += 0xffeb - 0xffe7;
    if (keysym < 0xffe1 || keysym > 0xffec)
        return 0;
    return keysym - ((keysym - 0xffe1) % 2);
}

// What a trigger description names: a lone modifier (its keysym, `eitherSide` where the description names no
// side) or a key with modifier bits, the key's letter lower-cased.
struct DescribedTrigger {
    quint64 modifiers = 0;
    quint32 keysym = 0;
    bool eitherSide = false;
};

quint32 lowerKeysym(quint32 keysym)
{
    KeySym lower = 0;
    KeySym upper = 0;
    XConvertCase(static_cast<KeySym>(keysym), &lower, &upper);
    return static_cast<quint32>(lower);
}

quint32 keysymNamed(const QString& name)
{
    static const QHash<QString, QString> aliases{{QStringLiteral("esc"), QStringLiteral("Escape")},
        {QStringLiteral("enter"), QStringLiteral("Return")}, {QStringLiteral("del"), QStringLiteral("Delete")},
        {QStringLiteral("ins"), QStringLiteral("Insert")}, {QStringLiteral("pgup"), QStringLiteral("Prior")},
        {QStringLiteral("page up"), QStringLiteral("Prior")}, {QStringLiteral("pgdown"), QStringLiteral("Next")},
        {QStringLiteral("page down"), QStringLiteral("Next")},
        {QStringLiteral("backspace"), QStringLiteral("BackSpace")},
        {QStringLiteral("capslock"), QStringLiteral("Caps_Lock")}};
    const QString lower = name.toLower();
    for (const QString& candidate :
        {name, aliases.value(lower), lower, lower.isEmpty() ? QString() : lower.left(1).toUpper() + lower.mid(1)}) {
        if (candidate.isEmpty())
            continue;
        if (const KeySym keysym = XStringToKeysym(candidate.toLatin1().constData()); keysym != NoSymbol)
            return static_cast<quint32>(keysym);
    }
    return 0;
}

// "Right Ctrl", "Ctrl (Right)", "Control_R", "Super": a modifier alone; nothing for any other name.
std::optional<DescribedTrigger> loneModifierNamed(const QString& name)
{
    if (const quint32 keysym = keysymNamed(name); isModifierKeysym(keysym) && modifierPairOf(keysym) != 0)
        return DescribedTrigger{0, keysym, false};
    QString words = name.toLower();
    words.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    int side = 0;
    QStringList rest;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("right"))
            side = 1;
        else if (word == QLatin1String("left"))
            side = -1;
        else
            rest.append(word);
    }
    if (rest.size() != 1)
        return std::nullopt;
    static const QHash<quint64, quint32> leftKeysymOfBit{
        {0x40000, 0xffe3}, {0x80000, 0xffe9}, {0x20000, 0xffe1}, {0x100000, 0xffeb}};
    const std::optional<quint64> bit = modifierBitNamed(rest.first());
    if (!bit)
        return std::nullopt;
    return DescribedTrigger{0, leftKeysymOfBit.value(*bit) + (side > 0 ? 1 : 0), side == 0};
}

// A desktop's description of a trigger: the shortcuts format, KDE's "Meta+Shift+D", GNOME's "Super+D" or GTK's
// "<Control>space", a lone modifier as "Right Ctrl" or "Control_R". Nothing for what is none of these.
std::optional<DescribedTrigger> describedTrigger(const QString& description)
{
    QString text = description.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    DescribedTrigger trigger;
    QString key;
    if (text.startsWith(QLatin1Char('<'))) {
        while (text.startsWith(QLatin1Char('<'))) {
            const qsizetype end = text.indexOf(QLatin1Char('>'));
            const std::optional<quint64> bit = end > 0 ? modifierBitNamed(text.mid(1, end - 1)) : std::nullopt;
            if (!bit)
                return std::nullopt;
            trigger.modifiers |= *bit;
            text = text.mid(end + 1).trimmed();
        }
        key = text;
    } else {
        // "Ctrl++" is Ctrl with the plus key.
        if (text.size() > 1 && text.endsWith(QLatin1String("++"))) {
            key = QStringLiteral("plus");
            text.chop(2);
        } else {
            const qsizetype last = text.lastIndexOf(QLatin1Char('+'));
            key = text.mid(last + 1).trimmed();
            text = last < 0 ? QString() : text.left(last);
        }
        for (const QString& part : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
            const std::optional<quint64> bit = modifierBitNamed(part);
            if (!bit)
                return std::nullopt;
            trigger.modifiers |= *bit;
        }
    }
    if (key.isEmpty())
        return std::nullopt;
    if (const std::optional<DescribedTrigger> lone = loneModifierNamed(key))
        return trigger.modifiers == 0 ? lone : std::nullopt;
    trigger.keysym = keysymNamed(key);
    if (trigger.keysym == 0)
        return std::nullopt;
    trigger.keysym = lowerKeysym(trigger.keysym);
    return trigger;
}
// A combination as the Shortcuts page names keys, Super first as KDE and GNOME write it ("Super+Shift+Space").
QString linuxNameOf(const GrabbedKey& key)
{
    QStringList parts;
    for (const auto& [bit, name] :
        {std::pair<quint64, const char*>{0x100000, "Super"}, {0x40000, "Ctrl"}, {0x80000, "Alt"}, {0x20000, "Shift"}}) {
        if (key.modifiers & bit)
            parts.append(QString::fromLatin1(name));
    }
    const char* keyName = XKeysymToString(static_cast<KeySym>(key.keysym));
    const QString name = keyName ? QString::fromLatin1(keyName) : QString();
    parts.append(name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1));
    return parts.join(QLatin1Char('+'));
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

namespace {

// The user's shortcuts as the triggers asked for (a lone modifier's stand-in in its place), which the desktop may
// take or replace with other choices.
QList<PortalShortcut> portalShortcutsOf(const QList<DictationShortcutKey>& wanted)
{
    QList<PortalShortcut> shortcuts;
    for (const DictationShortcutKey& shortcut : wanted) {
        QVariantMap options{{QStringLiteral("description"), PortalGlobalShortcuts::descriptionOf(shortcut.role)}};
        if (const QString trigger
            = PortalGlobalShortcuts::triggerOf(PortalGlobalShortcuts::askedKeyOf(shortcut, wanted));
            !trigger.isEmpty())
            options.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append({PortalGlobalShortcuts::idOf(shortcut.role), options});
    }
    return shortcuts;
}

} // namespace

} // namespace orvix

namespace orvix {

PortalGlobalShortcuts::PortalGlobalShortcuts(
    UserDefaults& defaults, QDBusConnection bus, QString service, QObject* parent)
    : GlobalInputEvents(parent)
    , m_defaults(defaults)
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

QString PortalGlobalShortcuts::idOf(DictationShortcutRole role)
{
    return QString::fromLatin1(role == DictationShortcutRole::toggle ? toggleShortcutId : shortcutId);
}

void PortalGlobalShortcuts::start()
{
    m_running = true;
    if (m_state != State::unbound)
        return;
    setState(State::binding);
    // The version tells what a kept trigger of another key calls for, which the listing answers: it is known first.
    readVersion();
}

void PortalGlobalShortcuts::createSession()
{
    const QString token = newPortalHandleToken();
    // The session's token stays the same from run to run: KDE Plasma 5.27's portal names the desktop's record of
    // our shortcuts after it (we have no application id), and a new name each start left the key with the first
    // run's record, so that no later run heard it. A session asked for again within a run, while the last one may
    // still be closing, takes a name of its own.
    const QString sessionToken = m_sessionsMade++ == 0 ? QStringLiteral("orvix_dictation")
                                                       : QStringLiteral("orvix_dictation_%1").arg(m_sessionsMade);
    QVariantMap options{
        {QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), sessionToken}};
    // KDE Plasma 5.27's portal registers a session's shortcuts with the desktop only from the session's own
    // options, as an earlier draft of the interface had it, and leaves those of BindShortcuts unregistered; the
    // interface's portals ignore an option they do not know.
    if (!m_wanted.isEmpty())
        options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(portalShortcutsOf(m_wanted)));
    if (!call(QStringLiteral("CreateSession"), {options}, token, SLOT(sessionCreated(uint, QVariantMap))))
        setState(State::unavailable);
}

bool PortalGlobalShortcuts::isLoneModifier(const GrabbedKey& key)
{
    return isModifierKeysym(key.keysym);
}

GrabbedKey PortalGlobalShortcuts::askedKeyOf(
    const DictationShortcutKey& shortcut, const QList<DictationShortcutKey>& shortcuts)
{
    if (!isLoneModifier(shortcut.key))
        return shortcut.key;
    // Super with Space is held as easily as a modifier alone, and Super's combinations are the desktop's own, so
    // no application loses a key of its. A stand-in never takes a key another of the user's shortcuts is on, or
    // another stand-in (the hold shortcut's is chosen first).
    constexpr quint64 super = 0x100000;
    constexpr GrabbedKey standIns[] = {{0x20, super}, {0x20, super | 0x20000}, {0x20, super | 0x80000}};
    for (const GrabbedKey& standIn : standIns) {
        bool taken = false;
        for (const DictationShortcutKey& other : shortcuts) {
            if (other == shortcut)
                break;
            taken = taken || askedKeyOf(other, shortcuts) == standIn;
        }
        for (const DictationShortcutKey& other : shortcuts)
            taken = taken || other.key == standIn;
        if (!taken)
            return standIn;
    }
    return {};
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

std::optional<bool> PortalGlobalShortcuts::triggerNames(const QString& description, const GrabbedKey& shortcut)
{
    const std::optional<DescribedTrigger> described = describedTrigger(description);
    if (!described || shortcut.keysym == 0)
        return std::nullopt;
    if (isModifierKeysym(shortcut.keysym)) {
        if (described->modifiers != 0 || modifierPairOf(described->keysym) != modifierPairOf(shortcut.keysym))
            return false;
        // Left keysyms are odd and right ones even, Meta's and Super's alike.
        return described->eitherSide || described->keysym % 2 == shortcut.keysym % 2;
    }
    return described->modifiers == (shortcut.modifiers & portalTriggerModifierMask)
        && described->keysym == lowerKeysym(shortcut.keysym);
}

void PortalGlobalShortcuts::setDictationShortcuts(const QList<DictationShortcutKey>& shortcuts)
{
    const QList<DictationShortcutKey> before = m_wanted;
    m_wanted = shortcuts;
    // A shortcut removed in Settings is no longer acted on; one held is let go.
    QList<QString> gone;
    for (const QString& id : std::as_const(m_down)) {
        if (!wantedWithId(id))
            gone.append(id);
    }
    releaseHeld(gone);
    if (m_state != State::bound || before == shortcuts)
        return;
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted)) {
        if (needsBinding(wanted)) {
            // A new one: bound, which is the desktop's dialog.
            bind();
            return;
        }
    }
    tellBindings();
    // Bound on the old keys: the portal has no way to take new triggers but its dialog, where the user sets them.
    offerChangedTriggers();
}

std::optional<DictationShortcutKey> PortalGlobalShortcuts::wantedWithId(const QString& id) const
{
    for (const DictationShortcutKey& wanted : m_wanted) {
        if (idOf(wanted.role) == id)
            return wanted;
    }
    return std::nullopt;
}

void PortalGlobalShortcuts::releaseHeld(const QList<QString>& ids)
{
    for (const QString& id : ids) {
        if (!m_down.removeOne(id))
            continue;
        // Told by the role it was pressed as; the toggle's id is the toggle's alone.
        emit dictationShortcutChanged(
            id == QLatin1String(toggleShortcutId) ? DictationShortcutRole::toggle : DictationShortcutRole::hold, false);
    }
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
        // A portal that does not tell is taken as one without the dialog.
        m_version = reply.isError() ? 0 : reply.value().variant().toUInt();
        // Only version 2 has the desktop's dialog for changing the trigger.
        m_consent.setActions([this] { askAgain(); },
            m_version >= 2 ? std::function<void()>([this] { configure(); }) : std::function<void()>());
        if (m_state == State::binding && m_session.isEmpty())
            createSession();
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
    m_bound.clear();
    releaseHeld(QList<QString>(m_down));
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
            m_bound.clear();
            settle();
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
    m_bound = code == 0 ? shortcutsIn(results.value(QStringLiteral("shortcuts"))) : QHash<QString, QString>();
    settle();
}

void PortalGlobalShortcuts::settle()
{
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted)) {
        if (needsBinding(wanted)) {
            bind();
            return;
        }
    }
    // Every one kept from an earlier run: used as it is, asking nothing, but for a key that is not the user's.
    setState(State::bound);
    offerChangedTriggers();
}

QString PortalGlobalShortcuts::descriptionOf(DictationShortcutRole role)
{
    switch (role) {
    case DictationShortcutRole::hold:
        return tr("Dictate while held");
    case DictationShortcutRole::toggle:
        return tr("Start or stop dictating");
    case DictationShortcutRole::holdAndToggle:
        break;
    }
    return tr("Dictate: hold to talk, or tap twice to start and once to stop");
}

void PortalGlobalShortcuts::bind()
{
    // The user's shortcuts as the triggers asked for, which the desktop may take or replace with other choices. The
    // dialog offers each of them: none is offered again for the same shortcut.
    const QList<PortalShortcut> shortcuts = portalShortcutsOf(m_wanted);
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted))
        rememberOffered(wanted);
    if (shortcuts.isEmpty()) {
        // No dictation shortcut in Settings: nothing for the desktop to run.
        setState(State::bound);
        return;
    }
    setState(State::binding);
    const QString token = newPortalHandleToken();
    if (!call(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
                QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, SLOT(shortcutsBound(uint, QVariantMap))))
        setState(State::unavailable);
}

QHash<QString, QString> PortalGlobalShortcuts::shortcutsIn(const QVariant& value)
{
    const QDBusArgument shortcuts = value.value<QDBusArgument>();
    QList<PortalShortcut> listed;
    if (shortcuts.currentType() == QDBusArgument::ArrayType)
        shortcuts >> listed;
    QHash<QString, QString> triggers;
    for (const PortalShortcut& shortcut : std::as_const(listed))
        triggers.insert(shortcut.id, shortcut.options.value(QStringLiteral("trigger_description")).toString());
    return triggers;
}

bool PortalGlobalShortcuts::needsOffer(const DictationShortcutKey& wanted) const
{
    const QString id = idOf(wanted.role);
    const GrabbedKey asked = askedKeyOf(wanted, m_wanted);
    if (!m_bound.contains(id) || triggerNames(m_bound.value(id), asked) != false)
        return false;
    return m_defaults.string(QStringLiteral("%1.%2").arg(QLatin1String(offeredTriggerKey), id))
        != std::optional(triggerOf(asked));
}

bool PortalGlobalShortcuts::needsBinding(const DictationShortcutKey& wanted) const
{
    const QString id = idOf(wanted.role);
    if (m_bound.contains(id))
        return false;
    // Left without a key by the user in the desktop's dialog: asking at every start would open that dialog at
    // every start. Another shortcut in Settings is asked for anew.
    return m_defaults.string(QStringLiteral("%1.%2").arg(QLatin1String(leftOutTriggerKey), id))
        != std::optional(triggerOf(askedKeyOf(wanted, m_wanted)));
}

void PortalGlobalShortcuts::rememberOffered(const DictationShortcutKey& wanted)
{
    m_defaults.setObject(QStringLiteral("%1.%2").arg(QLatin1String(offeredTriggerKey), idOf(wanted.role)),
        triggerOf(askedKeyOf(wanted, m_wanted)));
}

void PortalGlobalShortcuts::offerChangedTriggers()
{
    // A version 1 portal keeps its own key, which the line tells; a version 2 portal's dialog is opened once for
    // the user's shortcut, and not again while the user keeps the desktop's choice over the same shortcut.
    if (m_version < 2)
        return;
    bool offer = false;
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted)) {
        if (needsOffer(wanted)) {
            offer = true;
            rememberOffered(wanted);
        }
    }
    if (offer)
        configure();
}

void PortalGlobalShortcuts::shortcutsBound(uint code, const QVariantMap& results)
{
    // 1: the user said no in the portal's dialog; anything else but 0: it could not be done. A dialog that
    // leaves all our shortcuts out is a no as well.
    const QHash<QString, QString> answered
        = code == 0 ? shortcutsIn(results.value(QStringLiteral("shortcuts"))) : QHash<QString, QString>();
    bool ours = false;
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted))
        ours = ours || answered.contains(idOf(wanted.role));
    if (!ours) {
        setState(code == 0 || code == 1 ? State::refused : State::unavailable);
        return;
    }
    for (auto it = answered.cbegin(); it != answered.cend(); ++it)
        m_bound.insert(it.key(), it.value());
    // The dialog took some of ours and left the others without a key: the user's answer for those shortcuts.
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted)) {
        const QString key = QStringLiteral("%1.%2").arg(QLatin1String(leftOutTriggerKey), idOf(wanted.role));
        if (m_bound.contains(idOf(wanted.role)))
            m_defaults.removeObject(key);
        else
            m_defaults.setObject(key, triggerOf(askedKeyOf(wanted, m_wanted)));
    }
    setState(State::bound);
}

void PortalGlobalShortcuts::shortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != m_session || m_session.isEmpty())
        return;
    // The desktop's keys moved (in its settings or its dialog): whatever it keeps now is the user's latest choice
    // there.
    m_bound = shortcutsIn(arguments[1]);
    tellBindings();
}

void PortalGlobalShortcuts::activated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    const std::optional<DictationShortcutKey> wanted = wantedWithId(id);
    if (m_state != State::bound || session.path() != m_session || !wanted || !m_running || m_down.contains(id))
        return;
    m_down.append(id);
    emit dictationShortcutChanged(wanted->role, true);
}

void PortalGlobalShortcuts::deactivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() != m_session)
        return;
    const std::optional<DictationShortcutKey> wanted = wantedWithId(id);
    if (!wanted || !m_down.removeOne(id))
        return;
    emit dictationShortcutChanged(wanted->role, false);
}

void PortalGlobalShortcuts::tellBindings()
{
    if (m_state != State::bound)
        return;
    QList<ShortcutsConsent::Binding> bindings;
    for (const DictationShortcutKey& wanted : std::as_const(m_wanted)) {
        const auto bound = m_bound.constFind(idOf(wanted.role));
        if (bound == m_bound.constEnd())
            continue;
        // A description this cannot read is taken as the key asked for: nothing is claimed that is not known.
        const GrabbedKey asked = askedKeyOf(wanted, m_wanted);
        const std::optional<bool> named = triggerNames(*bound, asked);
        const bool standsIn = isLoneModifier(wanted.key);
        // A stand-in the desktop runs as asked is told by the Linux names of its keys; a description this cannot
        // read (a binding an earlier version made of the modifier alone) is told as the desktop gives it.
        bindings.append(
            {wanted.role, standsIn && named == true ? linuxNameOf(asked) : *bound, named == false, standsIn});
    }
    m_consent.setState(ShortcutsConsent::State::bound, bindings);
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
        tellBindings();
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
