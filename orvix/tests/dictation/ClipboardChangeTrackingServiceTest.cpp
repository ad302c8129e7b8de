/*
 * Decides which clipboard text may count as the user's recent copy. The tracker polls while its
 * setting is on and notes a change with the time of the poll that saw it; recentClipboardText then
 * answers from that note if it is young enough. Text marked as the application's own write, or
 * taken in as a new baseline, is left out. The fixture moves clock and scheduler by hand, so each
 * test is a sequence of writes, passes of time and questions, without real waiting.
 */
#include "dictation/ClipboardChangeTrackingService.h"
#include "FakePlatform.h"
#include "Pasteboard.h"
#include "dictation/DelayScheduler.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// A tracker with the setting on, over a clipboard in memory; the test moves its clock and its polls.
struct TrackerFixture {
    test::FakePlatform fakes;
    FakePasteboard pasteboard;
    ManualDelayScheduler scheduler;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<ClipboardChangeTrackingService> tracker;

    explicit TrackerFixture(bool on = true)
    {
        fakes.settings.setValue(SettingsKeys::useClipboardContextMacOS, on);
        // The setting is written before the tracker is built, so it starts in the wanted state.
        // The lambda reads clock through this on every call, which ties the tracker to this very
        // fixture object.
        tracker = std::make_unique<ClipboardChangeTrackingService>(
            pasteboard, fakes.settings, scheduler, [this] { return clock; });
    }
    // Time passes a second at a time, and the polls due in it run with the clock at their time.
    void pass(std::chrono::milliseconds time)
    {
        while (time > 0ms) {
            const auto step = std::min<std::chrono::milliseconds>(time, 1s);
            // The clock moves before the scheduler, so a poll run by advance reads the time at the
            // end of the step. A pass of 2500 ms takes steps of 1000, 1000 and 500 ms.
            clock = clock.addMSecs(step.count());
            scheduler.advance(step);
            time -= step;
        }
    }
};

} // namespace

TEST(ClipboardChangeTrackingServiceTest, TheUsersRecentCopyIsContext)
{
    const struct {
        const char* name;
        std::chrono::milliseconds age; // since the poll that noted the copy
        std::optional<QString> expected;
    } cases[] = {
        {"3 s old", 3s, "a word"},
        {"exactly 10 s old", 10s, "a word"},
        {"12 s old", 12s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerFixture f;
        f.pass(2s);
        f.pasteboard.copyByUser("  a word\n");
        f.pass(1s); // the next poll notes the change at its own time
        // The copy is made at 2 s and noted at 3 s. An age of 10 s asks at 13 s and still gets the
        // text, so the limit is inclusive; 12 s asks at 15 s and gets none. The text returned has
        // lost its surrounding white space.
        f.pass(c.age);
        EXPECT_EQ(f.tracker->recentClipboardText(10), c.expected);
    }

    // A copy the loop has not seen yet has no known time: none, and it becomes the baseline.
    TrackerFixture f;
    f.pass(1s);
    f.pasteboard.copyByUser("just now");
    EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt);
    f.pass(1s);
    EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt) << "the baseline is no change";

    // Only white space: the change is recorded without text.
    f.pasteboard.copyByUser(" \n ");
    f.pass(1s);
    EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt);
}

TEST(ClipboardChangeTrackingServiceTest, TheApplicationsOwnWritesAreNoContext)
{
    {
        SCOPED_TRACE("marked before the loop saw the write");
        TrackerFixture f;
        f.pass(1s);
        f.pasteboard.writeText("pasted result");
        f.tracker->markSyntheticClipboardWrite("pasted result");
        f.pass(1s);
        EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt);
    }
    {
        SCOPED_TRACE("the loop saw the write first");
        TrackerFixture f;
        f.pass(1s);
        f.pasteboard.writeText("pasted result");
        f.pass(1s);
        // The poll has already noted this text as a change, so marking must also withdraw what was
        // recorded, not only guard the polls to come.
        f.tracker->markSyntheticClipboardWrite("pasted result");
        EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt);
    }
    {
        SCOPED_TRACE("a restore followed by a new baseline");
        TrackerFixture f;
        f.pass(1s);
        f.pasteboard.copyByUser("older copy");
        // The copy has not been polled yet; the reset takes it in as known, so the next poll finds
        // no change.
        f.tracker->resetClipboardBaseline();
        f.pass(1s);
        EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt);
    }
    {
        SCOPED_TRACE("31 s later the same text copied by the user is the user's");
        TrackerFixture f;
        f.pass(1s);
        f.pasteboard.writeText("same");
        f.tracker->markSyntheticClipboardWrite("same");
        // A mark does not last: if it still held after 31 s, the user's own copy of equal text
        // would be hidden.
        f.pass(31s);
        f.pasteboard.copyByUser("same");
        f.pass(1s);
        EXPECT_EQ(f.tracker->recentClipboardText(10), "same");
    }
}

TEST(ClipboardChangeTrackingServiceTest, TheSettingStartsAndStopsPolling)
{
    TrackerFixture f(false);
    EXPECT_FALSE(f.tracker->isPolling());
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    f.pasteboard.copyByUser("copied");
    f.pass(5s);
    EXPECT_EQ(f.tracker->recentClipboardText(10), std::nullopt) << "without polling no change gets a time";

    // Writing the setting is enough to start the loop; the test makes no call on the tracker.
    f.fakes.settings.setValue(SettingsKeys::useClipboardContextMacOS, true);
    EXPECT_TRUE(f.tracker->isPolling());
    f.pasteboard.copyByUser("copied again");
    f.pass(1s);
    EXPECT_EQ(f.tracker->recentClipboardText(10), "copied again");

    f.fakes.settings.setValue(SettingsKeys::useClipboardContextMacOS, false);
    EXPECT_FALSE(f.tracker->isPolling());
    // Gives a round that was already scheduled the time to come up. A loop still running would
    // have scheduled another and left one pending.
    f.pass(1s);
    EXPECT_EQ(f.scheduler.pendingCount(), 0) << "the loop's next round was dropped";
}
