/*
 * Checks where a tooltip is placed, when it appears and how long a copy confirmation stays up. The
 * placement tests pass plain rectangles to tooltipFrame and compare the result. The timer tests
 * run on a fake clock installed in the shared TooltipStateManager, so time moves when a test
 * advances it and a pending show or hide falls due at an exact moment. The last dismissal time
 * kept in that manager links otherwise separate tooltips, which is why it is cleared around each
 * test.
 */
#include "panels/TooltipPlacement.h"
#include "panels/TooltipStateManager.h"

#include <gtest/gtest.h>

using namespace orvix;

struct TooltipClockFixture : ::testing::Test {
    FakeTooltipClock clock;
    void SetUp() override
    {
        TooltipStateManager::shared().setClock(&clock);
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
    }
    void TearDown() override
    {
        // The manager outlives the fixture, so it must let go of the clock here, before the
        // fixture's member is destroyed.
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
        TooltipStateManager::shared().setClock(nullptr);
    }
};

// A screen at (0, 0) of 1000 × 800 and a window at (100, 10); sources are in window coordinates.
TEST(TooltipPlacementTest, TooltipsStayCentredAndOnTheScreen)
{
    const QRectF screen(0, 0, 1000, 800);
    const QRectF window(100, 10, 600, 700);
    struct PlacementCase {
        const char* what;
        QRectF source;
        QSizeF size;
        TooltipPosition::Value position;
        QRectF expected;
    };
    // Traced for the first case: the source lies at (200, 110) on the screen, its centre is x 220,
    // less half of 80 gives 180, and its bottom 130 plus the gap of 8 gives 138. Above it is 110 -
    // 8 - 30 = 72. Off the right edge, 860 would end at 1060, so x becomes 1000 - 10 - 200 = 790.
    // A tooltip wider than the screen keeps the left margin of 10 instead.
    const PlacementCase cases[] = {
        {"below, centred", {100, 100, 40, 20}, {80, 30}, TooltipPosition::Below, {180, 138, 80, 30}},
        {"above", {100, 100, 40, 20}, {80, 30}, TooltipPosition::Above, {180, 72, 80, 30}},
        {"wider than the screen overflows on the right", {500, 100, 40, 20}, {1200, 30}, TooltipPosition::Below,
            {10, 138, 1200, 30}},
        {"off the right edge moves in by 10", {850, 100, 20, 20}, {200, 30}, TooltipPosition::Below,
            {790, 138, 200, 30}},
        {"below at the bottom flips above", {100, 760, 40, 20}, {80, 30}, TooltipPosition::Below, {180, 732, 80, 30}},
        {"above at the top goes below", {100, 0, 40, 20}, {80, 30}, TooltipPosition::Above, {180, 38, 80, 30}},
        {"fits neither: below", {100, 0, 40, 770}, {80, 30}, TooltipPosition::Below, {180, 788, 80, 30}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tooltipFrame(window, c.source, c.size, c.position, 8, screen, 800.0), c.expected);
    }
}

TEST(TooltipPlacementTest, AutomaticSideComparesTheMidpointWithHalfTheMainScreen)
{
    const QRectF screen(0, 0, 1000, 800);
    const QRectF window(0, 0, 1000, 800);
    const QSizeF size(80, 30);
    // Midpoint 400 of an 800-high main screen: exactly half, so below.
    EXPECT_EQ(tooltipFrame(window, {100, 390, 40, 20}, size, TooltipPosition::Auto, 12, screen, 800.0).y(), 422);
    // One point lower the midpoint is 401, past half of 800, so the tooltip goes above: 391 - 12 -
    // 30 = 349.
    EXPECT_EQ(tooltipFrame(window, {100, 391, 40, 20}, size, TooltipPosition::Auto, 12, screen, 800.0).y(), 349);
    EXPECT_EQ(tooltipFrame(window, {100, 391, 40, 20}, size, TooltipPosition::Auto, 12, screen, std::nullopt).y(), 423)
        << "no main screen: below";

    EXPECT_EQ(tooltipPlacementForEdge(Qt::BottomEdge).position, TooltipPosition::Below);
    EXPECT_EQ(tooltipPlacementForEdge(Qt::TopEdge).offset, 8);
    EXPECT_EQ(tooltipPlacementForEdge(Qt::LeftEdge).position, TooltipPosition::Auto);
    EXPECT_EQ(tooltipPlacementForEdge(Qt::RightEdge).offset, 12);
}

using HoverTooltipTest = TooltipClockFixture;

TEST_F(HoverTooltipTest, LeavingBeforeTheDelayShowsNothingAndRecordsNothing)
{
    HoverTooltipTimer tooltip;
    tooltip.handleHover(true);
    clock.advance(0.75);
    tooltip.handleHover(false);
    // Long enough for a show left over from the first hover to fire, had leaving not cancelled it.
    clock.advance(2);
    EXPECT_FALSE(tooltip.isVisible());
    EXPECT_FALSE(TooltipStateManager::shared().lastDismissalTime());

    tooltip.handleHover(true);
    // The delay starts afresh: if the first hover's 0.75 s still counted, the tooltip would
    // already be up here.
    clock.advance(0.5);
    EXPECT_FALSE(tooltip.isVisible());
    clock.advance(0.5);
    EXPECT_TRUE(tooltip.isVisible());
}

TEST_F(HoverTooltipTest, TheWarmWindowIsSharedForHalfASecond)
{
    struct WarmCase {
        double gap;
        bool immediate;
    };
    // The window's end is exclusive: 0.49 s after a dismissal is still warm, exactly 0.5 s is not.
    for (const WarmCase c : {WarmCase{0.49, true}, WarmCase{0.5, false}}) {
        SCOPED_TRACE(c.gap);
        // A clock of its own per case keeps the times exact.
        FakeTooltipClock caseClock;
        TooltipStateManager::shared().setClock(&caseClock);
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
        HoverTooltipTimer first;
        HoverTooltipTimer second;
        first.handleHover(true);
        caseClock.advance(1);
        ASSERT_TRUE(first.isVisible());
        first.handleHover(false);
        EXPECT_EQ(TooltipStateManager::shared().lastDismissalTime(), caseClock.now());
        caseClock.advance(c.gap);
        second.handleHover(true);
        // Moves no time but runs what is due now, which is how a show without a delay gets its
        // turn.
        caseClock.advance(0);
        EXPECT_EQ(second.isVisible(), c.immediate);
        caseClock.advance(1);
        EXPECT_TRUE(second.isVisible());
        second.dismiss(false);
    }
    // The manager still points at the last case's clock, which ended with the loop body, so the
    // fixture's clock goes back in before anything reads the time.
    TooltipStateManager::shared().setClock(&clock);
}

TEST_F(HoverTooltipTest, AClickHidesUntilThePointerComesBack)
{
    HoverTooltipTimer tooltip;
    tooltip.handleHover(true);
    clock.advance(1);
    ASSERT_TRUE(tooltip.isVisible());
    tooltip.dismiss(true);
    EXPECT_FALSE(tooltip.isVisible());
    EXPECT_EQ(TooltipStateManager::shared().lastDismissalTime(), clock.now());
    // Far longer than the delay, so a show restarted under the resting pointer would be seen.
    clock.advance(3);
    EXPECT_FALSE(tooltip.isVisible()) << "the pointer stayed on the item";

    tooltip.handleHover(false);
    tooltip.handleHover(true);
    clock.advance(1);
    EXPECT_TRUE(tooltip.isVisible());

    const double before = clock.now();
    tooltip.dismiss(false);
    EXPECT_FALSE(tooltip.isVisible());
    // The stored time is still that of the click, 3 + 1 s earlier.
    EXPECT_LT(*TooltipStateManager::shared().lastDismissalTime(), before) << "disappearance starts no warm window";
}

TEST_F(HoverTooltipTest, NoDelayShowsOnTheNextTurn)
{
    HoverTooltipTimer tooltip;
    tooltip.setDelay(0);
    tooltip.handleHover(true);
    EXPECT_FALSE(tooltip.isVisible());
    clock.advance(0);
    EXPECT_TRUE(tooltip.isVisible());
}

using CopyConfirmationTest = TooltipClockFixture;

TEST_F(CopyConfirmationTest, TheFirstClickEndsTheConfirmation)
{
    CopyConfirmationTimer button;
    button.copied();
    EXPECT_TRUE(button.showConfirmation());
    clock.advance(1);
    button.copied();
    clock.advance(0.25);
    EXPECT_TRUE(button.showConfirmation());
    clock.advance(0.25);
    EXPECT_FALSE(button.showConfirmation()) << "1.5 s after the first click, not extended";
    // Had the second click started a timer of its own, it would end here, 2.5 s after the first.
    // The empty queue below shows that none was left.
    clock.advance(1);
    EXPECT_FALSE(button.showConfirmation());
    EXPECT_EQ(clock.pendingCount(), 0);
}
