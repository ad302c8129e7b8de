// Whether a compositing manager runs, on an X display of the test's own under openbox: none at first, then
// xcompmgr started and stopped twice, each change told once, and a second watch made while it runs reads it at
// once.
#include "X11CompositingManagerWatch.h"

#include "PrivateXDisplay.h"
#include "TestCompositingManager.h"
#include "TestSupport.h"
#include "TestWindowManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

TEST(X11CompositingManagerWatch, FollowsTheCompositorStartingAndStopping)
{
    ASSERT_TRUE(test::TestWindowManager::isInstalled()) << "needs openbox (scripts/setup)";
    ASSERT_TRUE(test::TestCompositingManager::isInstalled()) << "needs xcompmgr (scripts/setup)";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(display.name)) << windowManager.failure.toStdString();

    X11CompositingManagerWatch watch(display.name);
    QSignalSpy changes(&watch, &CompositingManagerWatch::runningChanged);
    EXPECT_FALSE(watch.isRunning()) << "a window manager alone composites nothing";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        test::TestCompositingManager compositor;
        ASSERT_TRUE(compositor.start(display.name));
        ASSERT_TRUE(waitUntil([&] { return watch.isRunning() || !compositor.isRunning(); }));
        ASSERT_TRUE(compositor.isRunning()) << compositor.output().toStdString();
        EXPECT_TRUE(watch.isRunning());
        {
            X11CompositingManagerWatch later(display.name);
            EXPECT_TRUE(later.isRunning()) << "read at start";
        }
        compositor.stop();
        ASSERT_TRUE(waitUntil([&] { return !watch.isRunning(); }));
        ASSERT_EQ(changes.size(), 2 * (round + 1));
        EXPECT_EQ(changes.at(2 * round).at(0), QVariant(true));
        EXPECT_EQ(changes.at(2 * round + 1).at(0), QVariant(false));
    }
}

TEST(X11CompositingManagerWatch, WithoutADisplayACompositorIsTakenAsRunning)
{
    X11CompositingManagerWatch watch(QStringLiteral(":999999"));
    EXPECT_TRUE(watch.isRunning());
}
