#pragma once

#include "StandInPortalRequests.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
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

// A portal session's object, whose Close the test counts.
class StandInPortalSession : public QObject {
    Q_OBJECT
public:
    explicit StandInPortalSession(int& closed) : m_closed(closed) { }

public slots:
    void Close() { ++m_closed; }

private:
    int& m_closed;
};

// The desktop portal's global shortcuts of the test's own, served under a name of its own on a connection of its
// own to the (private) session bus, as xdg-desktop-portal serves org.freedesktop.portal.GlobalShortcuts: sessions
// and bindings answered through Request objects' Response, as the portal does once the user has answered its
// dialog (`bindResponse` 1 as a refusal), and Activated and Deactivated sent when the test says. What was bound
// is kept across sessions, as the desktop keeps it for the application, and ListShortcuts answers with it. A
// version 1 portal has no ConfigureShortcuts.
class StandInShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    StandInShortcutsPortal()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-shortcuts-") + m_id))
    {
        qDBusRegisterMetaType<StandInShortcut>();
        qDBusRegisterMetaType<QList<StandInShortcut>>();
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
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
    // The trigger the desktop answers with, whatever was asked for (the preferred trigger as it was asked while
    // empty); by shortcut id where `triggers` has the id.
    QString triggerDescription;
    QHash<QString, QString> triggers;
    uint portalVersion = 1;
    // The dialog's answer holds none of the shortcuts asked for (the user left them unassigned).
    bool answersNone = false;
    // The ids the dialog's answer leaves out while it holds the others.
    QStringList leftOut;
    // A portal that fails ListShortcuts.
    bool lists = true;
    int sessionsCreated = 0;
    int bindCalls = 0;
    int configureCalls = 0;
    int sessionsClosed = 0;
    // What BindShortcuts was last given, and what the desktop keeps (with its triggers) across sessions.
    QList<StandInShortcut> bound;
    // The shortcuts the last CreateSession named in its options (KDE Plasma 5.27 registers those alone).
    QList<StandInShortcut> sessionShortcuts;
    QList<StandInShortcut> kept;
    QString session;

    uint version() const { return portalVersion; }

    // The user changed the trigger in the desktop's settings: of the shortcut `id`, or of every one.
    void changeTrigger(const QString& trigger, const QString& id = {})
    {
        if (id.isEmpty())
            triggerDescription = trigger;
        for (StandInShortcut& shortcut : kept) {
            if (id.isEmpty() || shortcut.id == id)
                shortcut.options.insert(QStringLiteral("trigger_description"), trigger);
        }
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(kept);
        m_bus.send(signal);
    }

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
        sessionShortcuts = options.contains(QStringLiteral("shortcuts"))
            ? qdbus_cast<QList<StandInShortcut>>(options.value(QStringLiteral("shortcuts")).value<QDBusArgument>())
            : QList<StandInShortcut>();
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(standInPortalSenderPart(message),
                          options.value(QStringLiteral("session_handle_token")).toString());
        const QString request = standInPortalRequestPath(message, options);
        respond(request, 0, {{QStringLiteral("session_handle"), session}});
        // The session is an object of its own, which Close ends.
        m_bus.registerObject(session, QStringLiteral("org.freedesktop.portal.Session"), &m_sessionObject,
            QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(request);
    }
    QDBusObjectPath ListShortcuts(
        const QDBusObjectPath& sessionHandle, const QVariantMap& options, const QDBusMessage& message)
    {
        const QString request = standInPortalRequestPath(message, options);
        if (!lists) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method")));
            return QDBusObjectPath(request);
        }
        if (sessionHandle.path() != session)
            respond(request, 2, {});
        else
            respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(kept)}});
        return QDBusObjectPath(request);
    }
    void ConfigureShortcuts(const QDBusObjectPath&, const QString&, const QVariantMap&, const QDBusMessage& message)
    {
        if (portalVersion < 2) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No such method")));
            return;
        }
        ++configureCalls;
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& sessionHandle,
        const QList<orvix::test::StandInShortcut>& shortcuts, const QString&, const QVariantMap& options,
        const QDBusMessage& message)
    {
        ++bindCalls;
        const QString request = standInPortalRequestPath(message, options);
        if (sessionHandle.path() != session || bindResponse != 0) {
            respond(request, sessionHandle.path() != session ? 2 : bindResponse, {});
            return QDBusObjectPath(request);
        }
        bound = shortcuts;
        QList<StandInShortcut> answered;
        for (StandInShortcut shortcut : answersNone ? QList<StandInShortcut>() : shortcuts) {
            if (leftOut.contains(shortcut.id))
                continue;
            const QString asked = shortcut.options.value(QStringLiteral("preferred_trigger")).toString();
            shortcut.options.insert(QStringLiteral("trigger_description"),
                triggers.value(shortcut.id, triggerDescription.isEmpty() ? asked : triggerDescription));
            answered.append(shortcut);
        }
        kept = answered;
        respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(answered)}});
        return QDBusObjectPath(request);
    }

private:
    void respond(const QString& request, uint code, const QVariantMap& results)
    {
        standInPortalRespond(this, m_bus, request, code, results);
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    StandInPortalSession m_sessionObject{sessionsClosed};
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace orvix::test
