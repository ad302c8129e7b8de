/*
 * Tests how captured audio travels to a local streaming service: first through the append queue
 * alone, then through the coordinator that owns such a queue. Audio arriving before the service is
 * ready waits in a start-up buffer, and is handed over in order once the service is marked ready.
 * A drain on the main thread's event loop then delivers later chunks, so the tests have to spin
 * that loop before looking at the fake service. Sessions are told apart by a UUID, and audio or
 * events of another session are ignored. The coordinator tests also record callbacks and
 * preparation steps as strings, to check their order.
 */
#include "dictation/DictationLocalStreamingCoordinator.h"
#include "TestSupport.h"
#include "dictation/FakeLocalStreamingService.h"

#include <thread>

#include <gtest/gtest.h>

using namespace orvix;
using test::FakeLocalStreamingService;

namespace {

// All 320 bytes are the same, so the first byte is enough to identify a chunk later.
QByteArray localChunk(char value)
{
    return QByteArray(320, value);
}

// A coordinator over two fake services, with the preparations and the events it reports.
struct LocalCoordinatorFixture {
    // Both services are declared before the coordinator, which keeps using them, so they are
    // destroyed after it.
    FakeLocalStreamingService single;
    FakeLocalStreamingService separated;
    QStringList preparations;
    QList<DictationStreamingEvent> events;
    // Callbacks of both kinds go into one list, since separate lists could not show that "failed"
    // comes before "terminated".
    QStringList order;
    // The lambdas capture the fixture's address, so the fixture must stay where it was built and
    // not be copied or moved.
    DictationLocalStreamingCoordinator coordinator{single, separated,
        DictationLocalStreamingCoordinator::Preparations{.beginStreamingStartup
            =
                [this](LocalTranscriptionModelId id, const QString& reason) {
                    preparations.append(QStringLiteral("begin %1 %2").arg(id.rawValue(), reason));
                    return QUuid::createUuid();
                },
            .finish = [this](const QUuid&) { preparations.append(QStringLiteral("finish")); },
            .fail = [this](const QUuid&,
                        const QString& message) { preparations.append(QStringLiteral("fail ") + message); }}};
    // start() and append() read this at each call; a test begins a new session by assigning a
    // fresh id.
    QUuid session = QUuid::createUuid();

    LocalCoordinatorFixture()
    {
        coordinator.onStreamingEvent = [this](const DictationStreamingEvent& event) {
            events.append(event);
            // An event without a snapshot is taken as a failure, which holds for the two kinds of
            // event these tests produce.
            order.append(event.snapshot() ? QStringLiteral("update") : QStringLiteral("failed"));
        };
        coordinator.onStreamingTerminated = [this] { order.append(QStringLiteral("terminated")); };
    }
    // The one flag fills both separation arguments of the coordinator, so a test here never sets
    // them apart.
    bool start(bool separation = false)
    {
        return coordinator.start(
            LocalTranscriptionModelId::pocketSphinxEnglish, QStringLiteral("en"), separation, separation, session);
    }
    void append(char value, LocalStreamingAudioSource source = LocalStreamingAudioSource::microphone)
    {
        coordinator.appendAudio(localChunk(value), 16000, source, session);
    }
    // Reduces each chunk to its first byte: chunks made from 'a', 'b' and 'c' give "abc". This
    // checks content, order and count in one comparison, but needs non-empty chunks.
    static QByteArray joined(const QList<QByteArray>& chunks)
    {
        QByteArray all;
        for (const QByteArray& chunk : chunks)
            all.append(chunk.at(0));
        return all;
    }
    // Sessions end asynchronously, so the loop has to run until the coordinator reports idle.
    bool waitForIdle()
    {
        return test::waitUntil([this] { return !coordinator.isSessionActive(); });
    }
};

LocalStreamingFinalizationResult localResult(QString text)
{
    LocalStreamingFinalizationResult result;
    result.snapshot.fullText = std::move(text);
    // A fixed time keeps the result independent of the real clock.
    result.completedAt = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    return result;
}

} // namespace

// Follows one queue through closed, buffering, stopping and ready, then through a second session
// on the same queue.
TEST(LocalStreamingAudioAppendQueueTest, StartupAudioIsHandedOverFirstAndStoppingRefusesOnlyNewAudio)
{
    FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    queue->enqueue(localChunk('x'), 16000, LocalStreamingAudioSource::microphone, session);
    EXPECT_EQ(queue->startupBufferCount(), 0) << "a closed queue drops audio";
    EXPECT_FALSE(queue->markServiceReady(session));

    queue->beginSession(session, &service);
    for (const char c : {'a', 'b', 'c'})
        queue->enqueue(localChunk(c), 16000, LocalStreamingAudioSource::system, session);
    // The chunk carries a session id that is not the current one, so the count below stays at 3.
    queue->enqueue(localChunk('z'), 16000, LocalStreamingAudioSource::microphone, other);
    EXPECT_EQ(queue->startupBufferCount(), 3);
    test::await(queue->waitUntilDrained(session));
    EXPECT_TRUE(service.chunks.isEmpty()) << "only the start-up buffer holds audio: the wait ends at once";
    EXPECT_FALSE(queue->markServiceReady(other));

    // Stopping is marked before the service is ready on purpose: 'd' arrives too late and is
    // refused, yet "abc", accepted earlier, must still be delivered.
    queue->markStopping(session);
    queue->enqueue(localChunk('d'), 16000, LocalStreamingAudioSource::microphone, session);
    EXPECT_TRUE(queue->markServiceReady(session)) << "the buffer is flushed while stopping too";
    test::await(queue->waitUntilDrained(session));
    EXPECT_EQ(LocalCoordinatorFixture::joined(service.chunks), "abc");
    EXPECT_EQ(service.sources.first(), LocalStreamingAudioSource::system);
    // Marking a ready session again is harmless and still returns true.
    EXPECT_TRUE(queue->markServiceReady(session));
    // Waiting for a session that is not the current one must return at once; otherwise this await
    // would hang.
    test::await(queue->waitUntilDrained(other));

    // Beginning a session clears the stopping mark of the one before, so new audio is accepted
    // again.
    queue->beginSession(other, &service);
    ASSERT_TRUE(queue->markServiceReady(other));
    queue->enqueue(localChunk('e'), 16000, LocalStreamingAudioSource::microphone, other);
    queue->enqueue(localChunk('f'), 16000, LocalStreamingAudioSource::microphone, other);
    test::await(queue->waitUntilDrained(other));
    // The fake keeps the chunks of both sessions, hence "abc" from the first followed by "ef".
    EXPECT_EQ(LocalCoordinatorFixture::joined(service.chunks), "abcef");
}

TEST(LocalStreamingAudioAppendQueueTest, EndingTheSessionReleasesWaitersAndDropsPendingAudio)
{
    FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    queue->beginSession(session, &service);
    queue->markServiceReady(session);
    for (int i = 0; i < 5; ++i)
        queue->enqueue(localChunk(char('a' + i)), 16000, LocalStreamingAudioSource::microphone, session);
    // The drain has been posted but has not run: the wait is held, and released by the end of the session.
    QCoro::Task<void> waiting = queue->waitUntilDrained(session);
    // A QCoro task runs as soon as it is called, so the wait is already pending here and has to be
    // released from outside.
    queue->endSession(session);
    test::await(std::move(waiting));
    // The bound is loose because the exact number handed over before the end does not matter, as
    // long as the rest is dropped.
    EXPECT_LT(service.chunks.size(), 5);
    EXPECT_FALSE(queue->isDraining());
    EXPECT_EQ(queue->appendQueueCount(), 0);
}

// Taking a chunk advances a read index instead of shifting the list. The used front part is cut
// off once the index passes half the length, which keeps a long backlog from being moved at each
// step.
TEST(LocalStreamingAudioAppendQueueTest, ALongQueueIsCompactedOnceMoreThanHalfIsHandedOver)
{
    FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    QList<std::pair<qsizetype, qsizetype>> seen; // read index and queue length at each hand-over
    // Runs inside the service's append call, when the index has already moved past the chunk being
    // delivered.
    service.onAppend = [&] { seen.append({queue->appendQueueReadIndex(), queue->appendQueueCount()}); };
    queue->beginSession(session, &service);
    for (int i = 0; i < 3000; ++i)
        queue->enqueue(QByteArray(2, char(i % 100)), 16000, LocalStreamingAudioSource::microphone, session);
    ASSERT_TRUE(queue->markServiceReady(session));
    test::await(queue->waitUntilDrained(session));
    ASSERT_EQ(seen.size(), 3000);
    // Delivering position 1499 leaves the index at 1500, exactly half of 3000, which is not yet
    // more than half.
    EXPECT_EQ(seen.at(1499), (std::pair<qsizetype, qsizetype>{1500, 3000})) << "no compaction up to position 1499";
    // The next delivery moves the index to 1501, above half. Those 1501 entries are removed, so
    // 3000 - 1501 = 1499 remain and the index restarts at 0.
    EXPECT_EQ(seen.at(1500), (std::pair<qsizetype, qsizetype>{0, 1499})) << "taking 1500 drops the first 1501";
    EXPECT_EQ(queue->appendQueueCount(), 0);
}

TEST(LocalStreamingAudioAppendQueueTest, AppendingFromAnotherThreadNeverWaitsForTheMainThread)
{
    FakeLocalStreamingService service;
    auto queue = LocalStreamingAudioAppendQueue::make();
    const QUuid session = QUuid::createUuid();
    queue->beginSession(session, &service);
    queue->markServiceReady(session);
    // The main thread is busy (not running its loop) while the audio thread appends.
    std::thread audio([&] {
        for (int i = 0; i < 200; ++i)
            queue->enqueue(QByteArray(3200, char(i)), 16000, LocalStreamingAudioSource::microphone, session);
    });
    // The main thread blocks here without running its event loop. If enqueue waited for that loop,
    // the join would never return.
    audio.join();
    // The loop runs from here on, so the chunks queued by the other thread can now be delivered.
    test::await(queue->waitUntilDrained(session));
    ASSERT_EQ(service.chunks.size(), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(service.chunks.at(i).at(0), char(i)) << "in arrival order";
}

// The service's start is held back, so the first chunks have to go through the start-up buffer and
// 'd' through the normal queue.
TEST(DictationLocalStreamingCoordinatorTest, AudioOfASlowStartIsHandedOverInOrderAndStopReturnsTheResult)
{
    LocalCoordinatorFixture f;
    f.single.holdStart = true;
    f.single.result = localResult(QStringLiteral("hello there"));
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.preparations, QStringList{"begin cmusphinx/pocketsphinx-en-us recording-start"});
    for (const char c : {'a', 'b', 'c'})
        f.append(c);
    // An empty chunk is ignored: the stop below counts 4 chunks, not 5.
    f.coordinator.appendAudio(QByteArray(), 16000, LocalStreamingAudioSource::microphone, f.session);
    // Gives a premature delivery the chance to happen, so the empty list below means something.
    test::handlePostedEvents();
    EXPECT_TRUE(f.single.chunks.isEmpty());
    EXPECT_FALSE(f.coordinator.isStreamingServiceReady());
    f.single.startReleased = true;
    ASSERT_TRUE(test::waitUntil([&] { return f.coordinator.isStreamingServiceReady(); }));
    f.append('d');
    const auto result = test::await(f.coordinator.stop());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->snapshot.fullText, "hello there");
    EXPECT_EQ(LocalCoordinatorFixture::joined(f.single.chunks), "abcd");
    // The fake notes the chunk count when it is stopped, which proves that the queue was drained
    // before the service's stop.
    EXPECT_EQ(f.single.calls, (QStringList{"start cmusphinx/pocketsphinx-en-us en", "stop after 4 chunks"}));
    EXPECT_EQ(f.preparations.size(), 2);
    EXPECT_EQ(f.preparations.last(), "finish");
    EXPECT_FALSE(f.coordinator.isSessionActive());
    EXPECT_EQ(f.coordinator.activeStreamingService(), nullptr);
    EXPECT_TRUE(f.order.isEmpty()) << "a normal stop reports nothing through the callbacks";
}

TEST(DictationLocalStreamingCoordinatorTest, AStopDuringTheStartWaitsForItAndASecondStopReturnsNone)
{
    LocalCoordinatorFixture f;
    f.single.holdStart = true;
    f.single.result = localResult(QStringLiteral("late"));
    ASSERT_TRUE(f.start());
    f.append('a');
    // The call runs up to its first suspension, so isStopping() is already true on return although
    // the start is still held.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = f.coordinator.stop();
    EXPECT_TRUE(f.coordinator.isStopping());
    // The second caller gets nullopt straight away, while the first still receives the result.
    EXPECT_EQ(test::await(f.coordinator.stop()), std::nullopt);
    f.append('b');
    f.single.startReleased = true;
    const auto result = test::await(std::move(stopping));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(LocalCoordinatorFixture::joined(f.single.chunks), "a") << "audio after the stop began is dropped";
    EXPECT_FALSE(f.coordinator.isSessionActive());
}

// Runs the failure twice, with and without a pending stop, because both paths have to end in the
// same callbacks and the same empty state.
TEST(DictationLocalStreamingCoordinatorTest, AFailedStartReportsFailedThenTerminatedAndEndsIdle)
{
    for (const bool stopDuringStart : {false, true}) {
        SCOPED_TRACE(stopDuringStart ? "stopped during the start" : "left to fail");
        LocalCoordinatorFixture f;
        f.single.holdStart = true;
        f.single.startFailure = QStringLiteral("model files missing");
        ASSERT_TRUE(f.start());
        f.append('a');
        // Optional because the stop task exists in just one of the two runs.
        std::optional<QCoro::Task<std::optional<LocalStreamingFinalizationResult>>> stopping;
        if (stopDuringStart)
            stopping.emplace(f.coordinator.stop());
        f.single.startReleased = true;
        if (stopping)
            test::await(std::move(*stopping));
        ASSERT_TRUE(f.waitForIdle());
        EXPECT_EQ(f.order, (QStringList{"failed", "terminated"}));
        EXPECT_EQ(std::get<DictationStreamingEvent::Failed>(f.events.first().value).message, "model files missing");
        // The failed preparation is required only when the start is left to fail; with a stop
        // pending the check accepts either outcome.
        EXPECT_TRUE(f.preparations.contains("fail model files missing") || stopDuringStart);
        EXPECT_EQ(f.coordinator.localModelPreparationID(), std::nullopt);
        EXPECT_EQ(f.coordinator.audioAppendQueue().startupBufferCount(), 0);
        // The buffered 'a' is discarded with the failed start and never reaches the service.
        EXPECT_TRUE(f.single.chunks.isEmpty());
    }
}

TEST(DictationLocalStreamingCoordinatorTest, EventsReachTheCurrentSessionOnlyAndAnErrorStopsIt)
{
    LocalCoordinatorFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(test::waitUntil([&] { return f.coordinator.isStreamingServiceReady(); }));
    LocalStreamingTranscriptSnapshot snapshot;
    snapshot.confirmedText = QStringLiteral("one");
    snapshot.pendingText = QStringLiteral("two");
    f.single.send(LocalStreamingTranscriptionEvent::partial(snapshot));
    // From here the segments are present but empty, unlike the first event, where they are absent.
    // The conversion has to keep that difference.
    snapshot.speakerSegments = QList<LocalStreamingSpeakerSegment>{};
    f.single.send(LocalStreamingTranscriptionEvent::partial(snapshot));
    ASSERT_TRUE(test::waitUntil([&] { return f.events.size() == 2; }));
    EXPECT_EQ(f.events.at(0).snapshot()->speakerSegments, std::nullopt);
    EXPECT_EQ(f.events.at(1).snapshot()->speakerSegments, QList<DictationStreamingSpeakerSegment>{})
        << "an empty list stays empty";
    EXPECT_EQ(f.events.at(0).snapshot()->pendingText, "two");

    // Copied before the session ends, so that it can still be called after the next start has
    // given the service a new handler.
    const auto staleHandler = f.single.handler;
    f.single.send(LocalStreamingTranscriptionEvent::error(QStringLiteral("decoder crashed")));
    ASSERT_TRUE(f.waitForIdle());
    EXPECT_EQ(f.order, (QStringList{"update", "update", "failed", "terminated"}));
    // An error from the service does not just end the session; the service itself is stopped too.
    EXPECT_TRUE(f.single.calls.last().startsWith("stop"));

    // A new session; the old session's handler is stale and its events are dropped.
    f.session = QUuid::createUuid();
    ASSERT_TRUE(f.start());
    test::await(staleHandler(LocalStreamingTranscriptionEvent::partial(snapshot)));
    test::handlePostedEvents();
    // Three events are the two updates and the failure of the first session; the stale partial
    // would have made four.
    EXPECT_EQ(f.events.size(), 3);
}

// Covers the refusal of a second session, the choice of the separated service, and a cancel that
// ends without callbacks.
TEST(DictationLocalStreamingCoordinatorTest, ASecondStartIsRefusedForAnotherSessionAndCancelGoesQuietlyIdle)
{
    LocalCoordinatorFixture f;
    ASSERT_TRUE(f.start(true));
    EXPECT_EQ(f.coordinator.activeStreamingService(), &f.separated) << "speaker labels stream the sources apart";
    EXPECT_TRUE(f.start(true)) << "the same session";
    EXPECT_FALSE(f.coordinator.start(
        LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, QUuid::createUuid()));
    ASSERT_TRUE(test::waitUntil([&] { return f.coordinator.isStreamingServiceReady(); }));
    f.append('m', LocalStreamingAudioSource::microphone);
    f.append('s', LocalStreamingAudioSource::system);
    // These calls follow the two appends without running the loop, so audio, pause, resume and
    // cancel are all pending together.
    f.coordinator.pause();
    f.coordinator.resume();
    f.coordinator.cancel();
    // An error arriving after the cancel must not turn into "failed" or "terminated", which the
    // empty order list checks.
    f.separated.send(LocalStreamingTranscriptionEvent::error(QStringLiteral("late")));
    ASSERT_TRUE(f.waitForIdle());
    EXPECT_TRUE(f.order.isEmpty());
    // Both chunks still arrive, each with its own source, although the cancel came right after
    // them.
    EXPECT_EQ(f.separated.sources,
        (QList<LocalStreamingAudioSource>{LocalStreamingAudioSource::microphone, LocalStreamingAudioSource::system}));
    EXPECT_TRUE(f.separated.calls.contains("pause"));
    EXPECT_TRUE(f.single.calls.isEmpty());
    f.coordinator.pause();
    test::handlePostedEvents();
    // The one recorded pause is the one made during the session.
    EXPECT_EQ(f.separated.calls.filter("pause").size(), 1) << "no pause without a session";
}
