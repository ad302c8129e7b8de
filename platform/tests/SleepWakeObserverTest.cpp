/*
 * Checks that sleep and wake are reported only when the PrepareForSleep signal comes from the
 * owner of logind's service name. Separate bus connections play logind and a stranger, because the
 * bus tells senders apart by connection. The name is registered before the observer is made, and
 * the spies are in place before a signal is sent.
 */
#include "SleepWakeObserver.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

// On a private session bus (scripts/with-session-bus): a second connection plays logind.

namespace {

void emitPrepareForSleep(QDBusConnection& connection, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        SleepWakeObserver::path, SleepWakeObserver::interface, QStringLiteral("PrepareForSleep"));
    // True announces the coming sleep, false the wake after it.
    signal << start;
    ASSERT_TRUE(connection.send(signal));
}

} // namespace

TEST(SleepWakeObserverTest, WakeComesOnlyFromLogind)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-logind");
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
    ASSERT_TRUE(logind.registerService(SleepWakeObserver::service));

    SleepWakeObserver observer(bus);
    ASSERT_TRUE(observer.isWatching());
    QSignalSpy woke(&observer, &SleepWakeObserver::didWake);
    QSignalSpy sleeping(&observer, &SleepWakeObserver::willSleep);

    // Another peer sending the same signal is not logind.
    emitPrepareForSleep(impostor, false);
    emitPrepareForSleep(logind, true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeping.count() == 1; }));
    // The stranger sent false, which would have counted as a wake had it been accepted.
    EXPECT_EQ(woke.count(), 0);

    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(test::waitUntil([&] { return woke.count() == 1; }));

    logind.unregisterService(SleepWakeObserver::service);
    QDBusConnection::disconnectFromBus("fake-logind");
    QDBusConnection::disconnectFromBus("impostor");
}

TEST(SleepWakeObserverTest, WithoutABusNothingIsWatched)
{
    // No connection was opened under this name, so Qt gives one that is not connected.
    SleepWakeObserver observer(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(observer.isWatching());
}
