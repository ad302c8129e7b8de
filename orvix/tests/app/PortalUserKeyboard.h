#pragma once

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orvix::test {

// The user's own keyboard on a desktop whose compositor lends a test client no keyboard of its own (KWin, mutter):
// a remote-desktop session of the desktop portal, on a bus connection apart from the application's, whose keys
// the compositor takes as the user's: its shortcuts run for them, and the focused window gets them. Its consent
// is the desktop's to give (`answerDialog` is called while it waits, to answer the desktop's dialog where it shows
// one).
class PortalUserKeyboard final : public QObject {
    Q_OBJECT
public:
    PortalUserKeyboard()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-test-user-keyboard-") + QUuid::createUuid().toString()))
    {
    }
    ~PortalUserKeyboard() override
    {
        if (!m_session.isEmpty())
            m_bus.call(QDBusMessage::createMethodCall(
                portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // The session made, the keyboard selected and started; why not, empty once it is.
    QString start(const std::function<void()>& answerDialog = {})
    {
        if (!m_bus.isConnected())
            return QStringLiteral("no session bus");
        std::optional<QVariantMap> created
            = request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), token()}});
        if (!created)
            return QStringLiteral("the portal made no session: ") + m_failure;
        m_session = created->value(QStringLiteral("session_handle")).toString();
        if (!request(QStringLiteral("SelectDevices"), {QDBusObjectPath(m_session)}, {{QStringLiteral("types"), 1u}}))
            return QStringLiteral("the portal selected no keyboard: ") + m_failure;
        std::optional<QVariantMap> started
            = request(QStringLiteral("Start"), {QDBusObjectPath(m_session), QString()}, {}, answerDialog);
        if (!started)
            return QStringLiteral("the portal did not start the session: ") + m_failure;
        if (!(started->value(QStringLiteral("devices")).toUInt() & 1u))
            return QStringLiteral("the session has no keyboard");
        return {};
    }
    // An evdev key pressed or released, as the user's keyboard sends it.
    bool key(int evdevCode, bool pressed)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalService, portalPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"));
        call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << evdevCode << uint(pressed ? 1 : 0);
        return m_bus.call(call).type() == QDBusMessage::ReplyMessage;
    }

private slots:
    void response(uint code, const QVariantMap& results)
    {
        m_code = code;
        m_results = results;
    }

private:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";

    QString token() { return QStringLiteral("orvix_test_%1").arg(++m_tokens); }
    // One call and its Request's answer, listened to before the call.
    std::optional<QVariantMap> request(const QString& method, QList<QVariant> arguments, QVariantMap options,
        const std::function<void()>& meanwhile = {})
    {
        const QString handle = token();
        options.insert(QStringLiteral("handle_token"), handle);
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')), handle);
        m_code.reset();
        m_bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
            this, SLOT(response(uint, QVariantMap)));
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktop, method);
        arguments.append(options);
        call.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_failure = reply.errorMessage();
            return std::nullopt;
        }
        if (meanwhile)
            meanwhile();
        const bool answered = waitUntil([&] { return m_code.has_value(); });
        m_bus.disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        if (!answered || *m_code != 0) {
            m_failure = answered ? QStringLiteral("response %1").arg(*m_code) : QStringLiteral("no response");
            return std::nullopt;
        }
        return m_results;
    }

    QDBusConnection m_bus;
    QString m_session;
    QString m_failure;
    int m_tokens = 0;
    std::optional<uint> m_code;
    QVariantMap m_results;
};

} // namespace orvix::test
