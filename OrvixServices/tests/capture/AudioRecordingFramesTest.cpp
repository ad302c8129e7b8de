/*
 * Publishes numbered frames into a hub and reads back what each subscriber's stream kept. The
 * streams are drained only after `finishAll`, so the tests also rely on buffered frames staying
 * readable once the hub has finished.
 */
#include "capture/AudioRecordingFrames.h"

#include "AudioLogCapture.h"
#include "TestSupport.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// One 16-bit sample made of two equal bytes, so the byte value identifies a frame when streams are
// compared.
AudioRecordingFrame frameHubFrame(AudioRecordingFrameSource source, char sample)
{
    return {.source = source, .pcm16Data = QByteArray(2, sample), .sampleRate = 16000};
}

// Collects frames until `next` yields an empty optional, so the stream has to be finished first or
// the task would wait on. The stream is held by reference and must outlive the task.
QCoro::Task<QList<AudioRecordingFrame>> drainFrameStream(AudioRecordingFrameStream& stream)
{
    QList<AudioRecordingFrame> frames;
    while (true) {
        QCoro::Task<std::optional<AudioRecordingFrame>> pending = stream.next();
        std::optional<AudioRecordingFrame> frame = co_await std::move(pending);
        if (!frame)
            co_return frames;
        frames.append(*frame);
    }
}

} // namespace

TEST(AudioRecordingFrameStreamHub, EverySubscriberGetsEveryFrameInOrderUntilTheHubFinishes)
{
    auto hub = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::mixed);
    hub->publish(frameHubFrame(AudioRecordingFrameSource::mixed, 0)); // nobody listens yet: discarded
    AudioRecordingFrameStream first = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
    AudioRecordingFrameStream second = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
    for (char i = 1; i <= 3; ++i)
        hub->publish(frameHubFrame(AudioRecordingFrameSource::mixed, i));
    hub->finishAll();
    EXPECT_EQ(hub->subscriberCount(), 0);
    // Published after the finish, this frame must appear in neither stream.
    hub->publish(frameHubFrame(AudioRecordingFrameSource::mixed, 9));

    const QList<AudioRecordingFrame> expected = {frameHubFrame(AudioRecordingFrameSource::mixed, 1),
        frameHubFrame(AudioRecordingFrameSource::mixed, 2), frameHubFrame(AudioRecordingFrameSource::mixed, 3)};
    EXPECT_EQ(test::await(drainFrameStream(first)), expected);
    EXPECT_EQ(test::await(drainFrameStream(second)), expected);
    // Frames 0 and 9 reached nobody, yet they do not count as dropped.
    EXPECT_EQ(hub->droppedFrameCount(), 0);
}

TEST(AudioRecordingFrameStreamHub, AFullSubscriberLosesFramesAloneAndTheDropsAreLoggedSparingly)
{
    auto hub = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::microphone);
    AudioRecordingFrameStream slow = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::bufferingNewest(2));
    AudioRecordingFrameStream reader = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
    test::AudioLogCapture log;
    // The slow stream holds 2 of the 202 frames, hence 200 drops, the first at the third publish.
    // Values above 127 may wrap in `char`, which is harmless because the expected frame is built
    // with the same conversion.
    for (int i = 0; i < 202; ++i)
        hub->publish(frameHubFrame(AudioRecordingFrameSource::microphone, char(i)));
    hub->finishAll();

    EXPECT_EQ(hub->droppedFrameCount(), 200);
    ASSERT_EQ(log.errors.size(), 3) << "the 1st, 100th and 200th drop";
    EXPECT_TRUE(log.errors[0].contains(QStringLiteral("Dropped 1 ")));
    EXPECT_TRUE(log.errors[2].contains(QStringLiteral("Dropped 200 ")));
    EXPECT_TRUE(log.errors[2].contains(QStringLiteral("microphone")));
    const QList<AudioRecordingFrame> kept = test::await(drainFrameStream(slow));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1].pcm16Data, QByteArray(2, char(201))) << "the newest frames stay";
    // The unbounded reader still has all 202, so its neighbour's full buffer cost it nothing.
    EXPECT_EQ(test::await(drainFrameStream(reader)).size(), 202);
}

TEST(AudioRecordingFrameStreamHub, ASubscriberThatGoesAwayIsRemoved)
{
    auto hub = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::system);
    {
        // The inner scope destroys the stream while the hub lives on, and that alone must end the
        // subscription.
        AudioRecordingFrameStream gone = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
        EXPECT_EQ(hub->subscriberCount(), 1);
    }
    EXPECT_EQ(hub->subscriberCount(), 0);
    hub->publish(frameHubFrame(AudioRecordingFrameSource::system, 1));
    EXPECT_EQ(hub->droppedFrameCount(), 0);
}
