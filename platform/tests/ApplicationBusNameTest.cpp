// The application's bus name held by one launch and refused to the next, on the test run's private session
// bus. Each launch is this binary started again (--bus-name-launcher); the name is one of this test's own, so
// that the tests running beside it never meet it.
#include "DBusApplicationBusName.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

struct BusNameLaunch {
    QProcess process;

    // What the launch said of the name.
    QString start(const QString& name)
    {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bus-name-launcher=") + name});
        if (!process.waitForStarted(int(test::hangGuard.count())))
            return {};
        if (!waitUntil([this] { return process.canReadLine() || process.waitForReadyRead(50); }))
            return {};
        return QString::fromUtf8(process.readLine().trimmed());
    }
    void quit()
    {
        process.closeWriteChannel();
        process.waitForFinished(int(test::hangGuard.count()));
    }
    ~BusNameLaunch()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
};

// The connections in line for the name, its owner first.
QStringList busNameQueue(const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("ListQueuedOwners"));
    call << name;
    const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() ? reply.value() : QStringList();
}

} // namespace

TEST(DBusApplicationBusName, OneProcessHoldsTheNameAndLaterOnesAreRefusedWithoutWaitingInLine)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    const QString name = QStringLiteral("com.brentavox.orvix.Test.n") + QUuid::createUuid().toString(QUuid::Id128);

    BusNameLaunch first;
    ASSERT_EQ(first.start(name), QStringLiteral("owned"));
    BusNameLaunch second;
    EXPECT_EQ(second.start(name), QStringLiteral("held elsewhere"));
    // The second did not queue for it: the owner stands alone in line, and the name is nobody's once it goes.
    EXPECT_EQ(busNameQueue(name).size(), 1);
    first.quit();
    EXPECT_TRUE(waitUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name); }));

    // The name held here, released by hand, then free for the next launch.
    DBusApplicationBusName here(QDBusConnection::sessionBus(), name);
    EXPECT_EQ(here.request(), ApplicationBusName::Ownership::owned);
    EXPECT_EQ(here.request(), ApplicationBusName::Ownership::owned);
    BusNameLaunch third;
    EXPECT_EQ(third.start(name), QStringLiteral("held elsewhere"));
    here.release();
    EXPECT_FALSE(here.isOwned());
    BusNameLaunch fourth;
    EXPECT_EQ(fourth.start(name), QStringLiteral("owned"));
    EXPECT_EQ(here.request(), ApplicationBusName::Ownership::heldElsewhere);

    DBusApplicationBusName noBus(QDBusConnection(QStringLiteral("orvix-bus-name-no-bus")), name);
    EXPECT_EQ(noBus.request(), ApplicationBusName::Ownership::unavailable);
}
