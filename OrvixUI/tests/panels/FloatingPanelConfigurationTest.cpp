/*
 * Checks the rules of a floating panel as plain values: window flags, origin, fitted size, key and
 * click handling, and the rectangles for showing, updating and writing back. These are free
 * functions given a configuration or geometry, so no panel window is shown. The frame reporter is
 * the part with state: it delays its callback to the event loop, so its tests change a frame,
 * announce the change and then run the posted events before looking at the result.
 */
#include "panels/FloatingPanelConfiguration.h"
#include "panels/FloatingPanelFrameReporter.h"

#include "TestSupport.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace orvix;

namespace {

using PanelMode = FloatingPanelConfiguration::PositioningMode;

// Starts from the defaults and applies one change; null leaves them as they are. The parameter is
// a plain function pointer, so the lambdas in the cases cannot capture anything.
FloatingPanelConfiguration panelConfigWith(void (*change)(FloatingPanelConfiguration&))
{
    FloatingPanelConfiguration configuration;
    if (change)
        change(configuration);
    return configuration;
}

} // namespace

// Flags are compared as a whole set, so an extra flag fails a case just as a lost one does.
TEST(FloatingPanelConfigurationTest, ConfigurationGivesItsWindowFlags)
{
    struct FlagsCase {
        const char* what;
        void (*change)(FloatingPanelConfiguration&);
        Qt::WindowFlags expected;
    };
    // Shared by all cases. The stay-on-top hint is already in here, which is why alwaysOnTop adds
    // nothing.
    const Qt::WindowFlags floating = Qt::Tool | Qt::WindowStaysOnTopHint;
    // A title bar replaces the frameless hint with the customize and title hints, and the close
    // and minimize buttons come only with showsWindowControls. The no-focus flag needs a panel
    // that is non-activating and may not become key; changing either one drops it.
    const FlagsCase cases[] = {
        {"defaults: frameless, never focused", nullptr,
            floating | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus},
        {"always on top changes no flag", [](FloatingPanelConfiguration& c) { c.alwaysOnTop = true; },
            floating | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus},
        {"title bar", [](FloatingPanelConfiguration& c) { c.hasTitleBar = true; },
            floating | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowDoesNotAcceptFocus},
        {"title bar with controls",
            [](FloatingPanelConfiguration& c) {
                c.hasTitleBar = true;
                c.showsWindowControls = true;
            },
            floating | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                | Qt::WindowMinimizeButtonHint | Qt::WindowDoesNotAcceptFocus},
        {"activating takes focus", [](FloatingPanelConfiguration& c) { c.isNonActivating = false; },
            floating | Qt::FramelessWindowHint},
        {"non-activating that may become key", [](FloatingPanelConfiguration& c) { c.canBecomeKeyWindow = true; },
            floating | Qt::FramelessWindowHint},
        {"clicks pass through", [](FloatingPanelConfiguration& c) { c.ignoresMouseEvents = true; },
            floating | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(floatingPanelWindowFlags(panelConfigWith(c.change)), c.expected);
    }
}

// A second screen to the right of the first and lower, so that an origin taken from the wrong screen or
// measured from the wrong edge shows.
TEST(FloatingPanelConfigurationTest, FiveModesPlaceThePanelOnAnOffsetScreen)
{
    const QRectF screen(1920, 100, 1280, 800);
    const QSizeF size(200, 60);
    const QPointF pointer(2000, 300);
    struct PlacementCase {
        const char* what;
        PanelMode mode;
        QPointF expected;
    };
    // The screen spans x 1920 to 3200 and y 100 to 900. Centred, x is 2560 - 100 = 2460. The
    // bottom case gives 900 - 40 - 60 = 800, the top case 100 + 40 = 140 and the centre 500 - 30 =
    // 470. Around the pointer the origin is (2000 - 100, 300 - 30), and its x of 1900 lies left of
    // the screen, which shows that nothing clamps it.
    const PlacementCase cases[] = {
        {"bottom centre measures up from the bottom", PanelMode::bottomCenter(40), {2460, 800}},
        {"top centre", PanelMode::topCenter(40), {2460, 140}},
        {"custom is taken as given", PanelMode::custom({5, -7}), {5, -7}},
        {"centre", PanelMode::center(), {2460, 470}},
        {"follows the pointer, not clamped", PanelMode::followMouse(), {1900, 270}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPointF> origin = floatingPanelOrigin(c.mode, screen, size, pointer);
        ASSERT_TRUE(origin);
        EXPECT_EQ(*origin, c.expected);
    }
    EXPECT_FALSE(floatingPanelOrigin(PanelMode::center(), std::nullopt, size, pointer)) << "no screen keeps the origin";
}

// A side has to differ by more than 0.5 to count. Both sides are off by exactly 0.5 in the first
// check and give nothing, while 0.6 on one side is enough. A zero side is refused however large
// the difference.
TEST(FloatingPanelConfigurationTest, HuggingFollowsOnlyARealFittingSize)
{
    const QSizeF current(300, 200);
    EXPECT_FALSE(huggedContentSize({300.5, 199.5}, current)) << "half a point";
    EXPECT_EQ(huggedContentSize({300.6, 200}, current), QSizeF(300.6, 200));
    EXPECT_EQ(huggedContentSize({300, 120}, current), QSizeF(300, 120));
    EXPECT_FALSE(huggedContentSize({0, 120}, current)) << "no width";
    EXPECT_FALSE(huggedContentSize({120, 0}, current)) << "no height";
}

// The result tells whether the key is used up. onKeyDown is asked first and ends the matter by
// returning true; otherwise Escape runs its callback and is used up, and other keys are passed on.
TEST(FloatingPanelConfigurationTest, OnKeyDownComesFirstAndEscapeIsAlwaysSwallowed)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));

    int escapes = 0;
    FloatingPanelConfiguration handled;
    handled.onKeyDown = [](const QKeyEvent&) { return true; };
    handled.onEscapeKey = [&] { ++escapes; };
    EXPECT_TRUE(floatingPanelConsumesKey(handled, escape));
    EXPECT_EQ(escapes, 0) << "a handled key never reaches the Escape callback";

    // The copy keeps the Escape callback and with it the same counter, which therefore goes from 0
    // to 1 below.
    FloatingPanelConfiguration declined = handled;
    declined.onKeyDown = [](const QKeyEvent&) { return false; };
    EXPECT_TRUE(floatingPanelConsumesKey(declined, escape));
    EXPECT_EQ(escapes, 1);
    EXPECT_FALSE(floatingPanelConsumesKey(declined, letter));

    // Neither callback is set here, so both have to be checked before they are called.
    const FloatingPanelConfiguration bare;
    EXPECT_TRUE(floatingPanelConsumesKey(bare, escape)) << "Escape without callbacks goes no further";
    EXPECT_FALSE(floatingPanelConsumesKey(bare, letter));
}

// The two flags are shown and presented, in that order, and both must be true for a press to close
// the panel.
TEST(FloatingPanelConfigurationTest, OnlyAPressOutsideAShownPresentedPanelClosesIt)
{
    const QRectF frame(100, 100, 200, 100);
    FloatingPanelConfiguration configuration;
    EXPECT_FALSE(clickClosesFloatingPanel(configuration, true, true, frame, {150, 150})) << "inside";
    EXPECT_TRUE(clickClosesFloatingPanel(configuration, true, true, frame, {50, 50})) << "outside";
    EXPECT_FALSE(clickClosesFloatingPanel(configuration, false, true, frame, {50, 50})) << "hidden";
    EXPECT_FALSE(clickClosesFloatingPanel(configuration, true, false, frame, {50, 50})) << "not presented";
    // The exemption can only keep the panel open. The press at x 50 is below 60 and exempt; the
    // one at 70 is not, and still lies left of the frame's edge at 100.
    configuration.shouldIgnoreClickOutside = [](QPointF point) { return point.x() < 60; };
    EXPECT_FALSE(clickClosesFloatingPanel(configuration, true, true, frame, {50, 50})) << "exempted";
    EXPECT_TRUE(clickClosesFloatingPanel(configuration, true, true, frame, {70, 50}));
}

TEST(FloatingPanelFrameReporterTest, ReportsAreFilteredAndComeOncePerTurn)
{
    QRectF frame(10, 10, 300, 200);
    // The reporter asks for the frame through this function, so the test moves the panel by
    // changing the variable.
    FloatingPanelFrameReporter reporter([&] { return frame; });
    std::vector<QRectF> reports;

    reporter.handleFrameChange();
    test::handlePostedEvents();
    // An event without a callback must not be remembered as a report, or the unchanged frame
    // announced next would be filtered out.
    EXPECT_TRUE(reports.empty()) << "no callback, nothing reported";
    EXPECT_FALSE(reporter.lastReportedFrame());

    reporter.onFrameChange = [&](const QRectF& reported) { reports.push_back(reported); };
    reporter.handleFrameChange();
    test::handlePostedEvents();
    ASSERT_EQ(reports.size(), 1u) << "the first event is reported without a change";

    frame.translate(0.4, 0);
    reporter.handleFrameChange();
    test::handlePostedEvents();
    EXPECT_EQ(reports.size(), 1u) << "0.4 points";

    // The frame is now at 10.6 and the last report was at 10. Measured from the previous event the
    // step would be just 0.2, and a slow drag would never be reported.
    frame.translate(0.2, 0);
    reporter.handleFrameChange();
    test::handlePostedEvents();
    ASSERT_EQ(reports.size(), 2u) << "0.6 points from the last report";

    for (int move = 0; move < 3; ++move) {
        frame.translate(5, 3);
        reporter.handleFrameChange();
    }
    // Changed without an announcement: the pending report reads the frame when it is delivered, so
    // it carries this width too.
    frame.setWidth(320);
    test::handlePostedEvents();
    ASSERT_EQ(reports.size(), 3u) << "three moves in one turn, one call";
    EXPECT_EQ(reports.back(), frame) << "carrying the frame when it is made";
}

// The frame and the counter are declared outside the block because the lambdas hold references to
// them and the events run after the reporter is gone.
TEST(FloatingPanelFrameReporterTest, ACancelledOrDestroyedReporterCallsNothing)
{
    QRectF frame(0, 0, 10, 10);
    int calls = 0;
    {
        FloatingPanelFrameReporter reporter([&] { return frame; });
        reporter.onFrameChange = [&](const QRectF&) { ++calls; };
        reporter.handleFrameChange();
        // Drops the report that is already waiting for the event loop.
        reporter.cancel();
        test::handlePostedEvents();
        EXPECT_EQ(calls, 0);
        frame.translate(10, 0);
        // Still waiting when the block ends, so a delivery after the destructor would show in the
        // counter.
        reporter.handleFrameChange();
    }
    test::handlePostedEvents();
    EXPECT_EQ(calls, 0);
}

TEST(FloatingPanelPresentationTest, RectanglesFollowTheirThresholds)
{
    // With both sides zero the default of 100 by 50 at the origin is used and the given position
    // is dropped too. One side above zero is enough to take the rectangle as it is.
    EXPECT_EQ(floatingPanelInitialRect({}), QRectF(0, 0, 100, 50));
    EXPECT_EQ(floatingPanelInitialRect({30, 40, 0, 0}), QRectF(0, 0, 100, 50));
    EXPECT_EQ(floatingPanelInitialRect({30, 40, 0, 20}), QRectF(30, 40, 0, 20));

    const QRectF frame(100, 100, 200, 100);
    // An update ignores a move of 0.8 and follows one of 1.5, a coarser step than the write-back
    // below, which ignores 0.5 and follows 0.6.
    EXPECT_FALSE(floatingPanelUpdateTarget(frame, frame.translated(0.8, 0), false)) << "0.8 points";
    EXPECT_EQ(floatingPanelUpdateTarget(frame, frame.translated(0, 1.5), false), frame.translated(0, 1.5));
    EXPECT_FALSE(floatingPanelUpdateTarget(frame, QRectF(100, 100, 400, 20), true)) << "a hugging panel keeps its size";
    // The move of 50 is taken, but the requested 400 by 20 gives way to the panel's own 200 by
    // 100.
    EXPECT_EQ(floatingPanelUpdateTarget(frame, QRectF(150, 100, 400, 20), true), QRectF(150, 100, 200, 100));

    EXPECT_FALSE(floatingPanelWriteBack(frame.translated(0.5, 0), frame));
    EXPECT_EQ(floatingPanelWriteBack(frame.translated(0.6, 0), frame), frame.translated(0.6, 0));
}
