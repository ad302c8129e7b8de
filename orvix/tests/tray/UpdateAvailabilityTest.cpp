#include "ApplicationUpdater.h"
#include "TestSupport.h"
#include "tray/UpdateAvailabilityManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

TEST(UpdateAvailabilityTest, FindingsSetAndResetTheProperties)
{
    FakeApplicationUpdater updater;
    UpdateAvailabilityManager manager(updater);
    QSignalSpy spy(&manager, &UpdateAvailabilityManager::isUpdateAvailableChanged);

    emit updater.foundValidUpdate("2.1.0");
    ASSERT_TRUE(waitUntil([&] { return manager.isUpdateAvailable(); }));
    EXPECT_EQ(manager.availableVersion(), QString("2.1.0"));
    emit updater.foundValidUpdate("2.1.0");
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);

    // A failed cycle keeps the last result.
    emit updater.finishedUpdateCycle("background", "offline");
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.isUpdateAvailable());

    emit updater.foundNoUpdate();
    ASSERT_TRUE(waitUntil([&] { return !manager.isUpdateAvailable(); }));
    EXPECT_EQ(manager.availableVersion(), std::nullopt);
}

TEST(UpdateAvailabilityTest, StartupCheckWaitsForReadinessAtMostTenTimes)
{
    struct Case {
        int readyAtAttempt; // 0: never
        int expectedAttempts;
        int expectedRequests;
    };
    for (const Case c : {Case{1, 1, 1}, Case{3, 3, 1}, Case{0, 10, 0}}) {
        FakeApplicationUpdater updater;
        StartupUpdateCheck check(updater, 1);
        QSignalSpy finished(&check, &StartupUpdateCheck::finished);
        if (c.readyAtAttempt == 1)
            updater.setReady(true);
        check.start();
        ASSERT_TRUE(waitUntil([&] {
            if (c.readyAtAttempt > 1 && check.attempts() == c.readyAtAttempt - 1)
                updater.setReady(true);
            return !finished.isEmpty();
        }));
        EXPECT_EQ(check.attempts(), c.expectedAttempts);
        EXPECT_EQ(updater.informationRequests, c.expectedRequests);
        EXPECT_EQ(finished.first().first().toBool(), c.expectedRequests == 1);
    }

    // Without an updater there is nothing to wait for: the check ends at once, without a try.
    NoApplicationUpdater none;
    StartupUpdateCheck check(none, 1);
    QSignalSpy finished(&check, &StartupUpdateCheck::finished);
    check.start();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(check.attempts(), 0);
}

TEST(UpdateAvailabilityTest, CheckViewModelFollowsReadiness)
{
    FakeApplicationUpdater updater;
    updater.ready = true;
    CheckForUpdatesViewModel ready(updater);
    EXPECT_TRUE(ready.canCheckForUpdates()); // enabled from the first frame
    updater.setReady(false);
    EXPECT_FALSE(ready.canCheckForUpdates());
    ready.checkForUpdates();
    EXPECT_EQ(updater.userChecks, 0);
}
