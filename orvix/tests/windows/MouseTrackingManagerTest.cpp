#include "windows/MouseTrackingManager.h"

#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const DisplayInfo primary{1, "primary", QRectF(0, 0, 1000, 800)};
const DisplayInfo secondary{2, "secondary", QRectF(1000, 0, 800, 600)};

std::shared_ptr<FakeScreenProvider> twoScreens(QPointF pointer)
{
    auto screens = std::make_shared<FakeScreenProvider>();
    screens->screens = {primary, secondary};
    screens->main = primary;
    screens->pointer = pointer;
    return screens;
}

} // namespace

TEST(MouseTrackingManagerTest, AnnouncesEachChangeOfDisplayOnce)
{
    auto screens = twoScreens({10, 10});
    MouseTrackingManager manager(screens);
    // The first look announces the display under the pointer although it is already the current one.
    EXPECT_EQ(manager.lastKnownScreen(), primary);
    EXPECT_EQ(manager.currentScreen(), primary);

    QSignalSpy changes(&manager, &MouseTrackingManager::screenDidChange);
    QSignalSpy moves(&manager, &MouseTrackingManager::mouseLocationChanged);
    manager.updateCurrentScreen();
    EXPECT_EQ(moves.count(), 0) << "a pointer at rest notifies nobody";

    screens->pointer = {500, 400};
    manager.updateCurrentScreen();
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(changes.count(), 0) << "moving within one display sends nothing";

    screens->pointer = {1200, 100};
    manager.updateCurrentScreen();
    manager.updateCurrentScreen();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<DisplayInfo>(), secondary);
    EXPECT_EQ(manager.currentScreen(), secondary);
    EXPECT_EQ(manager.mouseLocation(), QPointF(1200, 100));
}

TEST(MouseTrackingManagerTest, EdgesOutsidePointersAndToasts)
{
    auto screens = twoScreens({1000, 100});
    MouseTrackingManager manager(screens);
    EXPECT_EQ(manager.screenUnderMouse(), secondary) << "the right edge belongs to the neighbour";
    screens->pointer = {999.5, 799.5};
    EXPECT_EQ(manager.screenUnderMouse(), primary);
    screens->pointer = {500, 800};
    EXPECT_EQ(manager.screenUnderMouse(), primary) << "outside every frame: the main display";
    screens->pointer = {1500, 300};
    EXPECT_EQ(manager.screenUnderMouse(), secondary);
    EXPECT_EQ(manager.screenForToast(), primary) << "toasts follow the key window, not the pointer";

    screens->main.reset();
    EXPECT_EQ(manager.screenForToast(), primary) << "then the first display";
    screens->screens.clear();
    EXPECT_EQ(manager.screenForToast(), std::nullopt);
    screens->pointer = {5000, 5000};
    manager.updateCurrentScreen();
    EXPECT_EQ(manager.mouseLocation(), QPointF(5000, 5000)) << "the location is kept even without a display";
}

TEST(MouseTrackingManagerTest, TrackingPollsUntilStopped)
{
    auto screens = twoScreens({10, 10});
    MouseTrackingManager manager(screens);
    manager.stopTracking(); // never tracked: nothing to do
    EXPECT_FALSE(manager.hasTimer());

    manager.startTracking();
    manager.startTracking();
    EXPECT_TRUE(manager.isTracking());
    EXPECT_TRUE(manager.hasTimer());

    QSignalSpy changes(&manager, &MouseTrackingManager::screenDidChange);
    screens->pointer = {1100, 10};
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() == 1; }));

    manager.stopTracking();
    EXPECT_FALSE(manager.isTracking());
    EXPECT_FALSE(manager.hasTimer());
    screens->pointer = {10, 10};
    // The timer went with the tracking: nothing is left to look at the pointer again.
    test::handlePostedEvents();
    EXPECT_EQ(changes.count(), 1);
}

TEST(MouseTrackingManagerTest, ScreenPositionNames)
{
    EXPECT_EQ(ScreenPosition{ScreenPosition::Kind::bottomCenter}.name(), "bottomCenter");
    const ScreenPosition custom = ScreenPosition::custom({3, 4});
    EXPECT_EQ(custom.name(), "custom");
    EXPECT_EQ(custom.point, QPointF(3, 4));
}
