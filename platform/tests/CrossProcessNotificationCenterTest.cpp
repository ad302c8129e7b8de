#include "DBusCrossProcessNotificationCenter.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;

// These run on a private session bus (scripts/with-session-bus).

TEST(DBusCrossProcessNotificationCenterTest, DeliversOnlyObservedNamesUntilRemoved)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    DBusCrossProcessNotificationCenter center;
    QStringList received;
    center.addObserver(
        QStringLiteral("com.brentavox.orvix.sharedStateChanged"), [&](const QString& name) { received.append(name); });
    center.post(QStringLiteral("com.brentavox.orvix.somethingElse"));
    center.post(QStringLiteral("com.brentavox.orvix.sharedStateChanged"));
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QStringList{QStringLiteral("com.brentavox.orvix.sharedStateChanged")});

    center.removeObserver(QStringLiteral("com.brentavox.orvix.sharedStateChanged"));
    center.post(QStringLiteral("com.brentavox.orvix.sharedStateChanged"));
    // A marker name posted afterwards proves the removed one would have arrived by now.
    bool marker = false;
    center.addObserver(QStringLiteral("marker"), [&](const QString&) { marker = true; });
    center.post(QStringLiteral("marker"));
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_EQ(received.size(), 1);
}

TEST(DBusCrossProcessNotificationCenterTest, NotificationsCrossProcesses)
{
    DBusCrossProcessNotificationCenter center;
    QStringList received;
    center.addObserver(
        QStringLiteral("com.brentavox.orvix.stopDictation"), [&](const QString& name) { received.append(name); });
    // Make sure the match rule is on the bus before the other process posts.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    const int exitCode = QProcess::execute(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--type=signal"),
            QString::fromLatin1(DBusCrossProcessNotificationCenter::objectPath),
            QStringLiteral("%1.%2").arg(QString::fromLatin1(DBusCrossProcessNotificationCenter::interfaceName),
                QString::fromLatin1(DBusCrossProcessNotificationCenter::signalName)),
            QStringLiteral("string:com.brentavox.orvix.stopDictation")});
    ASSERT_EQ(exitCode, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
}
