#include "PortalKeySynthesizer.h"

#include "PortalHandles.h"
#include "XkbTypingLayout.h"
#include "settings/defaults/UserDefaults.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(remoteDesktopLog, "com.brentavox.orvix.RemoteDesktopKeys")

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString remoteDesktopRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString remoteDesktopSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString remoteDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The device types of SelectDevices and Start's answer, and the persist mode that keeps the consent until the
// user revokes it.
constexpr uint remoteDesktopKeyboard = 1;
constexpr uint remoteDesktopPersistUntilRevoked = 2;

constexpr qint32 keysymControlL = 0xffe3;
constexpr qint32 keysymShiftL = 0xffe1;
constexpr qint32 keysymReturn = 0xff0d;
constexpr qint32 keysymLowerA = 0x61;
constexpr qint32 keysymLowerV = 0x76;
const QString remoteDesktopKeysym = QStringLiteral("NotifyKeyboardKeysym");
const QString remoteDesktopKeycode = QStringLiteral("NotifyKeyboardKeycode");

// The session handle comes as an object path, or as text from older portals.
QString remoteDesktopSessionHandle(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalKeySynthesizer::PortalKeySynthesizer(
    UserDefaults& defaults, Options options, QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_options(std::move(options))
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
    m_consent.setAskAgain([this] { askAgain(); });
}

PortalKeySynthesizer::~PortalKeySynthesizer()
{
    stopListening();
    // The desktop shows a remote session as long as it lasts: it ends with us, not with the bus connection.
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(
            m_service, m_session, remoteDesktopSessionInterface, QStringLiteral("Close")));
}

void PortalKeySynthesizer::start()
{
    using State = KeyboardConsent::State;
    const State state = m_consent.state();
    if (state != State::notNeeded && state != State::ended)
        return;
    begin();
}

void PortalKeySynthesizer::askAgain()
{
    using State = KeyboardConsent::State;
    const State state = m_consent.state();
    if (state != State::refused && state != State::ended && state != State::unavailable)
        return;
    // The token of a refused or unrestorable consent would only bring the same answer back.
    m_defaults.removeObject(QString::fromLatin1(restoreTokenKey));
    stopListening();
    m_step = Step::none;
    if (!m_session.isEmpty())
        endSession();
    begin();
}

void PortalKeySynthesizer::begin()
{
    using State = KeyboardConsent::State;
    m_consent.setState(State::asking);
    const QString token = newPortalHandleToken();
    const QVariantMap options{
        {QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newPortalHandleToken()}};
    if (!call(Step::creating, QStringLiteral("CreateSession"), {options}, token))
        m_consent.setState(State::unavailable);
}

bool PortalKeySynthesizer::call(
    Step step, const QString& method, const QList<QVariant>& arguments, const QString& token)
{
    if (!m_bus.isConnected())
        return false;
    stopListening();
    m_step = step;
    m_requestPath = portalRequestPath(m_bus, token);
    m_bus.connect(m_service, m_requestPath, remoteDesktopRequestInterface, QStringLiteral("Response"), this,
        SLOT(response(uint, QVariantMap)));
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, remoteDesktopPath, remoteDesktopInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 25000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step] {
        watcher->deleteLater();
        // No portal, or one without a remote desktop: there is nothing to wait for.
        if (watcher->isError() && m_step == step) {
            qCInfo(remoteDesktopLog).noquote() << "No remote desktop portal:" << watcher->error().name();
            fail(2);
        }
    });
    return true;
}

void PortalKeySynthesizer::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(m_service, m_requestPath, remoteDesktopRequestInterface, QStringLiteral("Response"), this,
        SLOT(response(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalKeySynthesizer::fail(uint code)
{
    stopListening();
    m_step = Step::none;
    if (!m_session.isEmpty())
        endSession();
    // 1: the user said no in the portal's dialog; anything else: it could not be done, which only a portal that
    // answered may do better when asked again.
    m_consent.setState(code == 1 ? KeyboardConsent::State::refused : KeyboardConsent::State::unavailable,
        code == 1 || m_portalAnswered);
}

void PortalKeySynthesizer::response(uint code, const QVariantMap& results)
{
    const Step step = std::exchange(m_step, Step::none);
    stopListening();
    m_portalAnswered = true;
    if (code != 0) {
        // A token the portal could not restore was used all the same: a new consent brings a new one.
        if (step == Step::starting)
            m_defaults.removeObject(QString::fromLatin1(restoreTokenKey));
        fail(code);
        return;
    }
    switch (step) {
    case Step::none:
        return;
    case Step::creating: {
        m_session = remoteDesktopSessionHandle(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            fail(2);
            return;
        }
        m_bus.connect(m_service, m_session, remoteDesktopSessionInterface, QStringLiteral("Closed"), this,
            SLOT(sessionClosed(QVariantMap)));
        const QString token = newPortalHandleToken();
        QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("types"), remoteDesktopKeyboard},
            {QStringLiteral("persist_mode"), remoteDesktopPersistUntilRevoked}};
        if (const std::optional<QString> kept = m_defaults.string(QString::fromLatin1(restoreTokenKey));
            kept && !kept->isEmpty())
            options.insert(QStringLiteral("restore_token"), *kept);
        if (!call(Step::selecting, QStringLiteral("SelectDevices"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), options}, token))
            fail(2);
        return;
    }
    case Step::selecting: {
        const QString token = newPortalHandleToken();
        if (!call(Step::starting, QStringLiteral("Start"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QString(),
                    QVariantMap{{QStringLiteral("handle_token"), token}}},
                token))
            fail(2);
        return;
    }
    case Step::starting: {
        // The restore token is used up by this start: the new one replaces it, or none stays.
        const QString restoreToken = results.value(QStringLiteral("restore_token")).toString();
        if (restoreToken.isEmpty())
            m_defaults.removeObject(QString::fromLatin1(restoreTokenKey));
        else
            m_defaults.setObject(QString::fromLatin1(restoreTokenKey), restoreToken);
        // The dialog may leave the keyboard out.
        if (!(results.value(QStringLiteral("devices")).toUInt() & remoteDesktopKeyboard)) {
            fail(1);
            return;
        }
        // mutter drops the first keys a new session sends (GNOME 43 typed "ease send" for "Please send"): a lone
        // Shift, which no window acts on, goes first, so that the dictation's own keys all arrive.
        notifyKey(remoteDesktopKeysym, keysymShiftL, true);
        notifyKey(remoteDesktopKeysym, keysymShiftL, false);
        m_consent.setState(KeyboardConsent::State::granted);
        return;
    }
    }
}

void PortalKeySynthesizer::sessionClosed(const QVariantMap&)
{
    qCInfo(remoteDesktopLog) << "The desktop ended the remote keyboard session";
    stopListening();
    m_step = Step::none;
    endSession();
    m_consent.setState(KeyboardConsent::State::ended, true);
}

void PortalKeySynthesizer::endSession()
{
    m_bus.disconnect(m_service, m_session, remoteDesktopSessionInterface, QStringLiteral("Closed"), this,
        SLOT(sessionClosed(QVariantMap)));
    m_bus.asyncCall(
        QDBusMessage::createMethodCall(m_service, m_session, remoteDesktopSessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

bool PortalKeySynthesizer::isAvailable()
{
    if (m_consent.state() == KeyboardConsent::State::ended)
        start();
    return m_consent.state() == KeyboardConsent::State::granted;
}

bool PortalKeySynthesizer::modifiersHeld()
{
    return m_options.modifiersHeld && m_options.modifiersHeld();
}

std::shared_ptr<const XkbTypingLayout> PortalKeySynthesizer::layout() const
{
    return m_options.layout ? m_options.layout() : nullptr;
}

bool PortalKeySynthesizer::send(Combination combination)
{
    QList<qint32> modifiers;
    qint32 key = keysymReturn;
    switch (combination) {
    case Combination::paste:
        modifiers = {keysymControlL};
        if (m_options.focusIsTerminal && m_options.focusIsTerminal())
            modifiers.append(keysymShiftL);
        key = keysymLowerV;
        break;
    case Combination::selectAll:
        modifiers = {keysymControlL};
        key = keysymLowerA;
        break;
    case Combination::submit:
        return sendKeysyms({}, {keysymReturn});
    }
    // The compositor would look the letter's keysym up in the active group, which a Cyrillic or Greek layout
    // leaves without it: the keys themselves go, the one carrying the letter in the group that has it.
    bool sent = false;
    bool byCode = false;
    if (const std::shared_ptr<const XkbTypingLayout> keyboard = layout()) {
        QList<qint32> codes;
        for (qint32 keysym : modifiers + QList<qint32>{key}) {
            const std::optional<quint32> code = keyboard->evdevCodeOf(keysym);
            if (!code)
                break;
            codes.append(qint32(*code));
        }
        if (codes.size() == modifiers.size() + 1) {
            const qint32 letter = codes.takeLast();
            sent = sendKeys(remoteDesktopKeycode, codes, {letter});
            byCode = true;
        }
    }
    if (!byCode)
        sent = sendKeysyms(modifiers, {key});
    // An X window with the keyboard hears them through XWayland as well, our key listener among its clients; a
    // Wayland window's keys it never hears, and a modifier expected for nothing would take the user's own press of
    // that key for ours. Told before the event loop turns, which is before the portal can have passed the keys on.
    if (sent && (!m_options.focusIsXWindow || m_options.focusIsXWindow()))
        expectEchoes(QList<quint32>(modifiers.begin(), modifiers.end()));
    return sent;
}

bool PortalKeySynthesizer::typesText(const QString& text)
{
    if (!m_options.typesText)
        return false;
    if (!m_options.pastesUntypableText)
        return true;
    // Typed where the group holds every character (the user's clipboard is left alone then); pasted where it
    // does not, and where the layout is not known.
    const std::shared_ptr<const XkbTypingLayout> keyboard = layout();
    return keyboard && keyboard->unreachable(XkbTypingLayout::keysymsOf(text)).isEmpty();
}

bool PortalKeySynthesizer::type(const QString& text)
{
    const QList<qint32> keysyms = XkbTypingLayout::keysymsOf(text);
    // Sent, what the active group does not hold would be dropped without a word: nothing is typed then, and the
    // text goes to the fallback panel whole.
    if (const std::shared_ptr<const XkbTypingLayout> keyboard = layout()) {
        if (const QList<qint32> missing = keyboard->unreachable(keysyms); !missing.isEmpty()) {
            qCInfo(remoteDesktopLog).noquote()
                << missing.size() << "characters of the text are not in the active keyboard layout; not typed";
            return false;
        }
    }
    return sendKeysyms({}, keysyms);
}

bool PortalKeySynthesizer::sendKeysyms(const QList<qint32>& modifiers, const QList<qint32>& keys)
{
    return sendKeys(remoteDesktopKeysym, modifiers, keys);
}

bool PortalKeySynthesizer::sendKeys(const QString& method, const QList<qint32>& modifiers, const QList<qint32>& keys)
{
    if (m_consent.state() != KeyboardConsent::State::granted || !m_bus.isConnected())
        return false;
    // Sent in order on one connection, which the portal keeps: the modifiers are down before the key and up after.
    for (qint32 modifier : modifiers)
        notifyKey(method, modifier, true);
    for (qint32 key : keys) {
        notifyKey(method, key, true);
        notifyKey(method, key, false);
    }
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        notifyKey(method, *it, false);
    return true;
}

void PortalKeySynthesizer::notifyKey(const QString& method, qint32 key, bool pressed)
{
    m_queuedKeys.append({method, key, pressed});
    ++m_unansweredKeys;
    if (!m_keyInFlight)
        sendNextKey();
}

void PortalKeySynthesizer::sendNextKey()
{
    // One key at a time, the next once the portal has answered the last: xdg-desktop-portal handles each call on a
    // thread of its own, so calls sent together reach the compositor in any order (a release before its press
    // leaves the key held and repeating, and the text comes out shuffled).
    if (m_queuedKeys.isEmpty() || m_session.isEmpty()) {
        m_keyInFlight = false;
        m_unansweredKeys -= int(m_queuedKeys.size());
        m_queuedKeys.clear();
        return;
    }
    const QueuedKey key = m_queuedKeys.takeFirst();
    QDBusMessage message
        = QDBusMessage::createMethodCall(m_service, remoteDesktopPath, remoteDesktopInterface, key.method);
    message.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), key.key, uint(key.pressed ? 1 : 0)});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    m_keyInFlight = true;
    const QString session = m_session;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, session] {
        watcher->deleteLater();
        --m_unansweredKeys;
        // A session that takes no more keys is as good as ended: the next paste asks for a new one.
        if (watcher->isError() && session == m_session && m_consent.state() == KeyboardConsent::State::granted) {
            qCWarning(remoteDesktopLog).noquote() << "The remote desktop refused a key:" << watcher->error().name();
            endSession();
            m_consent.setState(KeyboardConsent::State::ended, true);
        }
        sendNextKey();
    });
}

} // namespace orvix
