#include "MicrophoneAccess.h"
#include "TestSupport.h"

#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace orvix;
using orvix::test::waitUntil;
using Permission = MicrophoneAccess::RecordPermission;

TEST(CaptureMicrophoneAccessTest, CaptureResultsDecideThePermission)
{
    CaptureMicrophoneAccess access;
    EXPECT_EQ(access.recordPermission(), Permission::undetermined);

    // Nothing refuses in advance without a probe.
    std::optional<bool> answer;
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(access.recordPermission(), Permission::granted);

    // A capture that fails to open turns it to denied; the probe asks the source itself.
    access.noteCaptureResult(false);
    EXPECT_EQ(access.recordPermission(), Permission::denied);
    std::atomic<int> probes = 0;
    access.setProbe([&] {
        ++probes;
        return true;
    });
    std::atomic<int> answers = 0;
    std::atomic<bool> granted = false;
    access.requestRecordPermission([&](bool value) {
        granted = value;
        ++answers;
    });
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_TRUE(granted);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(access.recordPermission(), Permission::granted);
}

TEST(CaptureMicrophoneAccessTest, ASoundServerThatNeverAnswersCostsTheMainThreadNothing)
{
    CaptureMicrophoneAccess access(std::chrono::milliseconds(200));
    access.noteCaptureResult(false);
    // The probe is stuck in the sound server until the test lets it go.
    QSemaphore release;
    std::atomic<bool> probing = false;
    access.setProbe([&] {
        probing = true;
        release.acquire();
        return true;
    });
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);

    std::atomic<int> answers = 0;
    std::atomic<bool> granted = true;
    access.requestRecordPermission([&](bool value) {
        granted = value;
        ++answers;
    });
    // The request returned while the probe waits; the main thread goes on turning until the deadline answers.
    const int ticksAtRequest = ticks;
    ASSERT_TRUE(waitUntil([&] { return probing && ticks > ticksAtRequest; }));
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_FALSE(granted) << "a probe that has not answered is no grant";
    EXPECT_EQ(access.recordPermission(), Permission::denied) << "the state waits for the probe";

    // Its late answer still tells the state, and the completion is not called again.
    release.release();
    ASSERT_TRUE(waitUntil([&] { return access.recordPermission() == Permission::granted; }));
    test::handlePostedEvents();
    EXPECT_EQ(answers, 1);
}
