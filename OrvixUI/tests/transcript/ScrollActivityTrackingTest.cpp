// The transcript's following rules and the scroll reports, fed as a scroll area would feed them.
#include "transcript/ScrollActivityTracking.h"

#include <QList>

#include <gtest/gtest.h>

#include <variant>

using namespace orvix;

namespace {

using ScrollFlags = TranscriptScrollTracking::Flags;

// One step of a scroll area's life: its geometry (content height, offset, viewport height) or a new phase.
struct ScrollGeometryStep {
    // The three values give the distance to the end: content height − offset − viewport height.
    // For 1000, 840 and 100 that is 60. Content shorter than the viewport gives a negative
    // distance, 50 − 0 − 100 = −50, which still counts as near.
    double contentHeight;
    double offset;
    double viewportHeight;
};
using ScrollStep = std::variant<ScrollGeometryStep, ScrollPhase::Value>;

// Each case runs on a fresh tracker, and its first geometry is only a baseline. That is why 1000,
// 0, 100 on its own leaves the near flag on although the end is 900 away.
struct ScrollTrackingCase {
    const char* name;
    QList<ScrollStep> steps;
    // In the order near the bottom, following new text, user dragging. These are the flags after
    // the last step; the ones in between are not compared.
    ScrollFlags expected;
    // One entry per callback, in order: true for scrolling by the user, false for the end of a
    // gesture or a programmatic scroll. An extra or missing report fails the case as much as a
    // wrong value does.
    QList<bool> expectedReports;
};

} // namespace

// Two cases traced. The fling that ends near the bottom reports true for tracking, true for
// decelerating, true for the move to 880 and false for idle; 880 is 20 from the end, so idle turns
// following back on. The programmatic scroll after a drag reports true, true for the move to 500,
// then false for idle and false for animating. Its own move to 900 is silent, yet it restores
// following because it reaches the end.
TEST(ScrollActivityTrackingTest, TheFlagsAndReportsFollowTheGeometryAndPhases)
{
    // A viewport of 100 over content of 1000: the end is at offset 900, "near" from offset 840 on.
    const QList<ScrollTrackingCase> cases{
        {"the first geometry only sets where the rules start", {ScrollGeometryStep{1000, 0, 100}}, {true, true, false},
            {}},
        {"a distance equal to the threshold is near the bottom",
            {ScrollGeometryStep{1000, 900, 100}, ScrollGeometryStep{1000, 500, 100},
                ScrollGeometryStep{1000, 840, 100}},
            {true, true, false}, {}},
        {"just past the threshold is away from it",
            {ScrollGeometryStep{1000, 900, 100}, ScrollGeometryStep{1000, 839, 100}}, {false, true, false}, {}},
        {"content shorter than the viewport is near",
            {ScrollGeometryStep{100, 0, 100}, ScrollGeometryStep{1000, 0, 100}, ScrollGeometryStep{50, 0, 100}},
            {true, true, false}, {}},
        {"text growing below the viewport without a drag keeps following",
            {ScrollGeometryStep{100, 0, 100}, ScrollGeometryStep{400, 0, 100}}, {false, true, false}, {}},
        {"a drag stops following at its start, before any move",
            {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::tracking}, {true, false, true}, {true}},
        {"a drag away from the end reports each move and stays off",
            {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::tracking, ScrollGeometryStep{1000, 700, 100},
                ScrollGeometryStep{1000, 600, 100}},
            {false, false, true}, {true, true, true}},
        {"moves of half a point or less report nothing",
            {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::tracking, ScrollGeometryStep{1000, 899.5, 100},
                ScrollGeometryStep{1000, 899.0, 100}, ScrollGeometryStep{1000, 898.4, 100}},
            {true, false, true}, {true, true}},
        {"moves while no gesture is under way report nothing",
            {ScrollGeometryStep{1000, 900, 100}, ScrollGeometryStep{1000, 500, 100}}, {false, true, false}, {}},
        {"a fling that ends near the bottom resumes following",
            {ScrollGeometryStep{1000, 500, 100}, ScrollPhase::tracking, ScrollPhase::decelerating,
                ScrollGeometryStep{1000, 880, 100}, ScrollPhase::idle},
            {true, true, false}, {true, true, true, false}},
        {"a fling that ends away from it leaves following off",
            {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::tracking, ScrollGeometryStep{1000, 600, 100},
                ScrollPhase::decelerating, ScrollGeometryStep{1000, 400, 100}, ScrollPhase::idle},
            {false, false, false}, {true, true, true, true, false}},
        {"decelerating keeps following as it was", {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::decelerating},
            {true, true, true}, {true}},
        {"the wheel is an interaction like a drag", {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::interacting},
            {true, false, true}, {true}},
        {"a programmatic scroll is never a drag and reports the end",
            {ScrollGeometryStep{1000, 500, 100}, ScrollPhase::animating, ScrollGeometryStep{1000, 900, 100}},
            {true, true, false}, {false}},
        {"reaching the end by a programmatic scroll after a drag resumes following",
            {ScrollGeometryStep{1000, 900, 100}, ScrollPhase::tracking, ScrollGeometryStep{1000, 500, 100},
                ScrollPhase::idle, ScrollPhase::animating, ScrollGeometryStep{1000, 900, 100}},
            {true, true, false}, {true, true, false, false}},
    };
    for (const ScrollTrackingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the tracker, whose callback appends to it by reference, so the list
        // outlives the object that writes to it.
        QList<bool> reports;
        // 60 is the distance from the end that still counts as near; a distance of exactly 60 is
        // included, and 61 is not.
        TranscriptScrollTracking tracking(60, [&](bool active) { reports.append(active); });
        for (const ScrollStep& step : c.steps) {
            // get_if gives null when the step holds a phase, so the std::get in the other branch
            // cannot throw.
            if (const auto* geometry = std::get_if<ScrollGeometryStep>(&step))
                tracking.geometryChanged(geometry->contentHeight, geometry->offset, geometry->viewportHeight);
            else
                tracking.phaseChanged(std::get<ScrollPhase::Value>(step));
        }
        EXPECT_EQ(tracking.flags().isNearBottom, c.expected.isNearBottom);
        EXPECT_EQ(tracking.flags().autoFollowStreaming, c.expected.autoFollowStreaming);
        EXPECT_EQ(tracking.flags().userIsDraggingScroll, c.expected.userIsDraggingScroll);
        EXPECT_EQ(reports, c.expectedReports);
    }
}

TEST(ScrollActivityTrackingTest, TheChatReportsOnlyItsUsersScrolling)
{
    QList<bool> reports;
    // The chat's tracker has no near or following flags to check, only reports. It is fed offsets
    // without heights.
    PanelScrollIndicatorTracking chat([&](bool active) { reports.append(active); });
    chat.offsetChanged(0);
    // No gesture is under way, so this large move reports nothing; the first false comes from the
    // animating phase after it.
    chat.offsetChanged(200); // a programmatic jump to the end
    chat.phaseChanged(ScrollPhase::animating);
    chat.phaseChanged(ScrollPhase::tracking);
    chat.offsetChanged(180);
    // A move of 0.4 is too small to report. The move of 20 before it and the one to 150 during the
    // deceleration each report true.
    chat.offsetChanged(179.6);
    chat.phaseChanged(ScrollPhase::decelerating);
    chat.offsetChanged(150);
    chat.phaseChanged(ScrollPhase::idle);
    // The gesture ended with idle, so this move is silent although it is 50 long.
    chat.offsetChanged(100);
    // In order: animating, tracking, the move to 180, decelerating, the move to 150, idle.
    EXPECT_EQ(reports, (QList<bool>{false, true, true, true, true, false}));
}

TEST(ScrollActivityTrackingTest, AFlickablesStateGivesItsPhase)
{
    // Several states can hold at once, so the rows also fix which one wins. A drag wins over the
    // movement it causes and over a programmatic scroll, and the wheel wins over movement.
    // Movement with neither behind it is the tail of a fling.
    struct FlickablePhaseCase {
        bool dragging, wheeling, moving, programmatic;
        ScrollPhase::Value expected;
    };
    for (const FlickablePhaseCase& c : QList<FlickablePhaseCase>{
             {false, false, false, false, ScrollPhase::idle},
             {true, false, true, false, ScrollPhase::tracking},
             {false, true, false, false, ScrollPhase::interacting},
             {false, true, true, false, ScrollPhase::interacting},
             {false, false, true, false, ScrollPhase::decelerating},
             {false, false, false, true, ScrollPhase::animating},
             // A drag over the programmatic scroll is the user's.
             {true, false, true, true, ScrollPhase::tracking},
         }) {
        // The four inputs are printed with a failure because the rows have no names to tell them
        // apart.
        EXPECT_EQ(FlickableScrollPhase::phaseFor(c.dragging, c.wheeling, c.moving, c.programmatic), c.expected)
            << c.dragging << c.wheeling << c.moving << c.programmatic;
    }
}
