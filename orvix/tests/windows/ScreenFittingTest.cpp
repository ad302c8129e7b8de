/*
 * Puts real windows through keepWindowOnScreen and checks the limits and position they end up
 * with. One test starts with a window larger than the available area, then loosens its limits,
 * then places it over a corner; the other changes the work area itself with a temporary panel.
 * Limits are compared at once, while positions are polled because the window system applies them
 * later.
 */
#include "windows/ScreenFitting.h"

#include "DesktopWorkArea.h"
#include "TestSupport.h"

#include <QScreen>
#include <QWidget> // QWIDGETSIZE_MAX, a window's maximum when it has none
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QString screenFittingRect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST(ScreenFittingTest, WindowLargerThanTheAreaIsShrunkAndMovedInside)
{
    QWindow window;
    const QRect area = window.screen()->availableGeometry();
    // Exceeds the area by 100 across and 150 down; used as both minimum and maximum, it makes a
    // fixed size that cannot fit at any position.
    const QSize tooLarge = area.size() + QSize(100, 150);
    window.setMinimumSize(tooLarge);
    window.setMaximumSize(tooLarge);
    window.setGeometry(QRect(area.topLeft() + QPoint(40, 60), tooLarge));
    keepWindowOnScreen(window);
    // Not edge to edge: a panel that reserves no room would cover its bottom.
    const QSize roomLeft(fixedSizeRoomLeft, fixedSizeRoomLeft);
    EXPECT_EQ(window.minimumSize(), area.size() - roomLeft);
    EXPECT_EQ(window.maximumSize(), area.size() - roomLeft) << "a fixed size stays fixed";
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    EXPECT_TRUE(waitUntil([&] { return area.contains(window.frameGeometry()); }))
        << screenFittingRect(window.frameGeometry()).toStdString();

    // Limits that fit are taken as they come, one dimension at a time; an unlimited one stays unlimited.
    window.setMinimumSize(QSize(300, 200));
    window.setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(window.minimumSize(), QSize(300, 200));
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The maximum is unlimited here, so the size is not fixed and the height is cut to the full
    // area height, with no fixedSizeRoomLeft taken off.
    window.setMinimumHeight(area.height() + 80);
    EXPECT_EQ(window.minimumSize(), QSize(300, area.height()));

    // A window that reaches past the area's corner is moved back in when shown again.
    window.hide();
    window.setMinimumHeight(200);
    // Starting 100 inside the bottom right corner, a 400x300 window hangs about 300 over the right
    // edge and 200 over the bottom.
    window.setGeometry(QRect(area.bottomRight() - QPoint(100, 100), QSize(400, 300)));
    keepWindowOnScreen(window);
    window.show();
    EXPECT_TRUE(waitUntil([&] { return area.contains(window.frameGeometry()); }))
        << screenFittingRect(window.frameGeometry()).toStdString();
    EXPECT_EQ(window.size(), QSize(400, 300));
}

TEST(ScreenFittingTest, WindowFollowsTheAreaAsAPanelComesAndGoes)
{
    if (!test::ownsDesktop())
        GTEST_SKIP() << "changes the desktop's work area: runs in a desktop session of its own";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Fits with 10 pixels to spare while there is no panel; the 40 pixel panel below uses those up
    // and forces the height down by 30.
    const QSize asked(400, screen.height() - fixedSizeRoomLeft - 10);
    QWindow window;
    window.setMinimumSize(asked);
    window.setMaximumSize(asked);
    window.resize(asked);
    keepWindowOnScreen(window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
    EXPECT_EQ(window.minimumSize(), asked) << "fits as it is";

    {
        // Lives for this block alone: the checks after the block rely on its destruction giving
        // the room back.
        test::ScopedTopPanel panel(40);
        ASSERT_TRUE(panel.announced);
        const QRect area = screen.adjusted(0, 40, 0, 0);
        EXPECT_EQ(window.minimumSize(), QSize(400, area.height() - fixedSizeRoomLeft));
        EXPECT_EQ(window.maximumSize(), QSize(400, area.height() - fixedSizeRoomLeft));
        EXPECT_TRUE(waitUntil([&] { return area.contains(window.frameGeometry()); }))
            << screenFittingRect(window.frameGeometry()).toStdString();
    }
    EXPECT_EQ(window.minimumSize(), asked) << "the window's own limits come back once there is room";
    EXPECT_EQ(window.maximumSize(), asked);
}
