/*
 * Runs the manager against a fake center that counts registrations and removals by name. The first
 * observer of a name registers with the center, a further one only joins the manager's list, and
 * the last to leave ends the registration. Callbacks run later, from the main thread's event loop,
 * so a test has to let that loop turn before it reads a counter.
 */
#include "common/CrossProcessNotificationManager.h"

#include "TestSupport.h"
#include "dictation/DictationConstants.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>

using namespace orvix;

namespace {
const QString stateChanged = QString(DictationConstants::Notifications::sharedStateChanged);
}

TEST(CrossProcessNotificationManagerTest, OneRegistrationPerNameAndCallbacksRunLaterOnTheMainThread)
{
    FakeCrossProcessNotificationCenter center;
    CrossProcessNotificationManager manager(center);
    int first = 0, second = 0;
    const auto a = manager.startObserving(stateChanged, [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++first;
    });
    const auto b = manager.startObserving(stateChanged, [&] { ++second; });
    EXPECT_EQ(center.registrations.value(stateChanged), 1);

    // The join ends the post before the check below, and the main event loop has not turned in
    // between.
    std::thread([&] { manager.postNotification(stateChanged); }).join();
    EXPECT_EQ(first + second, 0); // never inside the center's callback
    ASSERT_TRUE(test::waitUntil([&] { return first == 1 && second == 1; }));

    manager.stopObserving(stateChanged, a);
    EXPECT_TRUE(center.isObserving(stateChanged));
    manager.stopObserving(stateChanged, b);
    EXPECT_FALSE(center.isObserving(stateChanged));
    EXPECT_EQ(center.removals.value(stateChanged), 1);
}

TEST(CrossProcessNotificationManagerTest, UnknownTokensAndNamesChangeNothing)
{
    FakeCrossProcessNotificationCenter center;
    CrossProcessNotificationManager manager(center);
    manager.postNotification(QStringLiteral("nobody.listens"));
    const auto token = manager.startObserving(stateChanged, [] {});
    // Removal needs both halves to match: here the name is right and the token is new, on the next
    // line the token is real and the name is wrong.
    manager.stopObserving(stateChanged, {QUuid::createUuid()});
    manager.stopObserving(QStringLiteral("never.observed"), token);
    EXPECT_TRUE(center.isObserving(stateChanged));
    EXPECT_TRUE(center.removals.isEmpty());
}

TEST(CrossProcessNotificationManagerTest, CallbackRemovedAfterDeliveryStartedStillRunsOnce)
{
    FakeCrossProcessNotificationCenter center;
    CrossProcessNotificationManager manager(center);
    int runs = 0;
    const auto token = manager.startObserving(stateChanged, [&] { ++runs; });
    manager.postNotification(stateChanged); // the list is copied now
    manager.stopObserving(stateChanged, token);
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
    manager.postNotification(stateChanged);
    // Gives a callback queued by the second post its chance to run; without this the count would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}
