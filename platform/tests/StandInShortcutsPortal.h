#pragma once

#include "StandInPortalRequests.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

namespace orvix::test {

// A shortcut as the portal's BindShortcuts takes and answers it: (sa{sv}).
struct StandInShortcut {
    QString id;
    QVariantMap options;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const StandInShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, StandInShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace orvix::test

Q_DECLARE_METATYPE(orvix::test::StandInShortcut)

namespace orvix::test {

// The desktop portal's global shortcuts of the test's own, served under a name of its own on a connection of its
// own to the (private) session bus, as xdg-desktop-portal serves org.freedesktop.portal.GlobalShortcuts: sessions
// and bindings answered through Request objects' Response, as the portal does once the user has answered its
// dialog (`bindResponse` 1 as a refusal), and Activated and Deactivated sent when the test says.
class StandInShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    StandInShortcutsPortal()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-shortcuts-") + m_id))
    {
        qDBusRegisterMetaType<StandInShortcut>();
        qDBusRegisterMetaType<QList<StandInShortcut>>();
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInShortcutsPortal() override
    {
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.ShortcutsPortal") + m_id; }

    uint bindResponse = 0;
    QString triggerDescription = QStringLiteral("Right Ctrl");
    int sessionsCreated = 0;
    QList<StandInShortcut> bound;
    QString session;

    // The bound shortcut pressed (Activated) or let go (Deactivated) by the user, in `inSession`.
    void press(bool down, const QString& id = QStringLiteral("dictation"), const QString& inSession = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
            down ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
        signal << QVariant::fromValue(QDBusObjectPath(inSession.isEmpty() ? session : inSession)) << id << qulonglong(0)
               << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        ++sessionsCreated;
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(standInPortalSenderPart(message),
                          options.value(QStringLiteral("session_handle_token")).toString());
        const QString request = standInPortalRequestPath(message, options);
        respond(request, 0, {{QStringLiteral("session_handle"), session}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& sessionHandle,
        const QList<orvix::test::StandInShortcut>& shortcuts, const QString&, const QVariantMap& options,
        const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        if (sessionHandle.path() != session || bindResponse != 0) {
            respond(request, sessionHandle.path() != session ? 2 : bindResponse, {});
            return QDBusObjectPath(request);
        }
        bound = shortcuts;
        QList<StandInShortcut> answered;
        for (StandInShortcut shortcut : shortcuts) {
            shortcut.options.insert(QStringLiteral("trigger_description"), triggerDescription);
            answered.append(shortcut);
        }
        respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(answered)}});
        return QDBusObjectPath(request);
    }

private:
    void respond(const QString& request, uint code, const QVariantMap& results)
    {
        standInPortalRespond(this, m_bus, request, code, results);
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace orvix::test
