#pragma once

#include "StandInPortalRequests.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

namespace orvix::test {

// The desktop portal's remote desktop of the test's own, served under a name of its own on a connection of its own
// to the (private) session bus, as xdg-desktop-portal serves org.freedesktop.portal.RemoteDesktop: CreateSession,
// SelectDevices and Start answered through Request objects' Response, Start as the portal's dialog would (a
// refusal with `startResponse` 1), unless SelectDevices brought a restore token this portal issued, which then
// restores the consent without a dialog. Keys are recorded in the order they come; a key for another session
// than the started one is refused as the portal refuses it.
class StandInRemoteDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
public:
    struct Key {
        qint32 keysym = 0;
        bool pressed = false;
        bool operator==(const Key&) const = default;
    };

    StandInRemoteDesktopPortal()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-remote-desktop-") + m_id))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInRemoteDesktopPortal() override
    {
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.RemoteDesktopPortal") + m_id; }

    // The answer of the dialog Start shows: 0 granted, 1 refused by the user, 2 failed.
    uint startResponse = 0;
    // The devices the dialog grants.
    uint grantedDevices = 1;
    int sessionsCreated = 0;
    int dialogsShown = 0;
    // What the last SelectDevices asked for.
    QVariantMap selectOptions;
    QString session;
    bool started = false;
    QList<Key> keys;

    // The desktop ends the session, as the user does from its remote desktop indicator.
    void closeSession()
    {
        started = false;
        QDBusMessage signal = QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        signal << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        ++sessionsCreated;
        started = false;
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(standInPortalSenderPart(message),
                          options.value(QStringLiteral("session_handle_token")).toString());
        const QString request = standInPortalRequestPath(message, options);
        respond(request, 0, {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath SelectDevices(
        const QDBusObjectPath& sessionHandle, const QVariantMap& options, const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        selectOptions = options;
        respond(request, sessionHandle.path() == session ? 0 : 2, {});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath Start(
        const QDBusObjectPath& sessionHandle, const QString&, const QVariantMap& options, const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        if (sessionHandle.path() != session) {
            respond(request, 2, {});
            return QDBusObjectPath(request);
        }
        // A token is good for one start only.
        const QString restore = selectOptions.value(QStringLiteral("restore_token")).toString();
        const bool restored = m_issuedTokens.remove(restore);
        if (!restored)
            ++dialogsShown;
        const uint code = restored ? 0 : startResponse;
        if (code != 0) {
            respond(request, code, {});
            return QDBusObjectPath(request);
        }
        started = true;
        QVariantMap results{{QStringLiteral("devices"), grantedDevices}};
        if (selectOptions.value(QStringLiteral("persist_mode")).toUInt() == 2) {
            const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_issuedTokens.insert(token);
            results.insert(QStringLiteral("restore_token"), token);
        }
        respond(request, 0, results);
        return QDBusObjectPath(request);
    }
    void NotifyKeyboardKeysym(
        const QDBusObjectPath& sessionHandle, const QVariantMap&, int keysym, uint state, const QDBusMessage& message)
    {
        if (sessionHandle.path() != session || !started) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("No started session")));
            return;
        }
        keys.append({keysym, state == 1});
    }

    // Whether the token is one this portal issued and has not restored yet.
    bool holdsToken(const QString& token) const { return m_issuedTokens.contains(token); }

private:
    void respond(const QString& request, uint code, const QVariantMap& results)
    {
        standInPortalRespond(this, m_bus, request, code, results);
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection m_bus;
    bool m_registered = false;
    QSet<QString> m_issuedTokens;
};

} // namespace orvix::test
