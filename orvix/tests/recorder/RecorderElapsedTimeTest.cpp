#include "recorder/RecorderElapsedTime.h"

#include "dictation/DelayScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// A recorder whose clock the test moves: its duration counts recording time only.
struct ElapsedRecorder {
    ManualDelayScheduler scheduler;
    AudioRecorderState state = AudioRecorderState::recording;
    double duration = 0;
    RecorderElapsedTime elapsed{RecorderElapsedTime::Dependencies{.scheduler = &scheduler,
        .currentRecordingDuration = [this] { return duration; },
        .recorderState = [this] { return state; }}};

    // Time passes on the wall clock; the recorder counts it unless paused or stopped.
    void pass(std::chrono::milliseconds time)
    {
        for (auto left = time; left > 0ms; left -= 100ms) {
            if (state == AudioRecorderState::recording)
                duration += 0.1;
            scheduler.advance(std::min(left, 100ms));
        }
    }
};

} // namespace

TEST(RecorderElapsedTimeTest, TicksWithTheRecordingAndStandsStillWhilePaused)
{
    ElapsedRecorder r;
    r.duration = 59.9;
    r.elapsed.appeared();
    // The recorder's whole seconds at once, never a fraction rounded up.
    EXPECT_EQ(r.elapsed.text(), "00:59");
    EXPECT_TRUE(r.elapsed.isRunning());

    r.pass(1000ms);
    EXPECT_EQ(r.elapsed.text(), "01:00");
    r.pass(2000ms);
    EXPECT_EQ(r.elapsed.text(), "01:02");

    // Paused: the recorder's time stands, and so does the text; resumed, it goes on from there.
    r.state = AudioRecorderState::paused;
    r.pass(5000ms);
    EXPECT_EQ(r.elapsed.text(), "01:02");
    r.state = AudioRecorderState::recording;
    r.pass(1000ms);
    EXPECT_EQ(r.elapsed.text(), "01:03");

    // Stopped (ready or idle): the text keeps what it showed even if the recorder's figure moves on.
    for (AudioRecorderState state : {AudioRecorderState::ready, AudioRecorderState::idle}) {
        r.state = state;
        r.duration = 500;
        r.pass(2000ms);
        EXPECT_EQ(r.elapsed.text(), "01:03");
    }
}

TEST(RecorderElapsedTimeTest, AViewShownAgainStartsFromTheRecordersTimeAndAHiddenOneStops)
{
    ElapsedRecorder r;
    r.duration = 12.4;
    r.elapsed.appeared();
    r.pass(1000ms);
    EXPECT_EQ(r.elapsed.text(), "00:13");

    r.elapsed.disappeared();
    EXPECT_FALSE(r.elapsed.isRunning());
    EXPECT_EQ(r.elapsed.text(), "00:00");
    // A stopped timer's ticks change nothing, however long the recording goes on.
    QSignalSpy changes(&r.elapsed, &RecorderElapsedTime::changed);
    r.pass(3000ms);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(r.elapsed.text(), "00:00");

    // Shown again: the recorder's current whole seconds straight away, and one timer ticking, not two.
    r.duration = 75 * 60 + 3.7;
    r.elapsed.appeared();
    EXPECT_EQ(r.elapsed.text(), "75:03");
    r.elapsed.appeared();
    changes.clear();
    r.pass(1000ms);
    EXPECT_EQ(r.elapsed.text(), "75:04");
    EXPECT_EQ(changes.count(), 1);
}
