/*
 * Checks how one streaming session is spread over two source services and how their answers are
 * merged back. Each source is a fake, and the test drives it: audio and control calls go down from
 * the service under test to the fakes, which record them, and snapshots or errors sent through a
 * fake travel up by the handler it was given in start() into the event log. A fake therefore has
 * to be started before it can send. The fixture ties these together and fixes the clock, so
 * completion times can be compared exactly. The tests cover routing, ordering of speakers, merging
 * of plain text, the result of a stop, and failed starts.
 */
#include "localstreaming/SourceSeparatedLocalStreamingTranscriptionService.h"

#include "AwaitWithin.h"
#include "FakeStreamingEngine.h"
#include "TestSupport.h"

#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using Separated = SourceSeparatedLocalStreamingTranscriptionService;
using Source = LocalStreamingAudioSource;

namespace {

// A source service the test drives: it records what it is asked and sends the snapshots the test gives it.
class FakeSourceService : public LocalStreamingTranscriptionServicing {
public:
    // The two flags a source service was started with. They can differ from what the caller
    // passed, so the tests compare them for each source.
    struct Start {
        bool enableSpeakerLabels = false;
        bool enableSourceSeparation = false;
    };

    // The call is recorded and the handler kept before a failure is raised, so a failed start
    // still counts in starts. The exception travels in the task and comes out where the caller
    // awaits it.
    QCoro::Task<void> start(LocalTranscriptionModelId, std::optional<QString>, bool enableSpeakerLabels,
        bool enableSourceSeparation, EventHandler eventHandler) override
    {
        QMutexLocker lock(&m_mutex);
        starts.append({enableSpeakerLabels, enableSourceSeparation});
        m_handler = std::move(eventHandler);
        if (failStart)
            throw OnDeviceEngineError(*failStart);
        co_return;
    }
    QCoro::Task<void> prewarm(LocalTranscriptionModelId) override
    {
        prewarms += 1;
        co_return;
    }
    // Keeps the size and source of a chunk, not its bytes: the tests ask where audio went, not
    // what was in it.
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray chunk, int, LocalStreamingAudioSource source) override
    {
        QMutexLocker lock(&m_mutex);
        chunks.append({chunk.size(), source});
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        pauses += 1;
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        resumes += 1;
        co_return;
    }
    // Hands out the same stopResult on every call until the test resets it. A null one stands for
    // a source that has no final result.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override
    {
        stops += 1;
        co_return stopResult;
    }

    // Plays the part of a source that has news. The handler comes from start(), so a send before
    // that has nothing to call; it is kept after stop().
    QCoro::Task<void> send(LocalStreamingTranscriptionEvent event)
    {
        // The copy lives in this coroutine's frame until the await is over, so a handler that is
        // itself a coroutine keeps its captures even if a new start() replaces m_handler
        // meanwhile.
        EventHandler handler;
        {
            // The lock covers the copy alone. QMutex is not recursive, so holding it while the
            // handler runs would deadlock as soon as the handler led back into this fake.
            QMutexLocker lock(&m_mutex);
            handler = m_handler;
        }
        QCoro::Task<void> sending = handler(std::move(event));
        co_await std::move(sending);
    }

    QList<Start> starts;
    QList<std::pair<qsizetype, LocalStreamingAudioSource>> chunks;
    // When set, start() throws with this text; reset() lets the next start succeed.
    std::optional<QString> failStart;
    std::optional<LocalStreamingFinalizationResult> stopResult;
    int prewarms = 0;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;

private:
    QMutex m_mutex;
    EventHandler m_handler;
};

LocalStreamingSpeakerSegment separatedSegment(
    const QString& speakerId, const QString& speakerName, const QString& text, double start, QUuid id = {})
{
    // A segment lasts one second, so a start of 0.5 ends at 1.5, and a start that is not a number
    // gives such an end too. Without an id, two calls with the same words yield two different
    // segments.
    return {id.isNull() ? QUuid::createUuid() : id, speakerId, speakerName, text, start, start + 1, std::nullopt};
}

LocalStreamingTranscriptSnapshot separatedSnapshot(
    QList<LocalStreamingSpeakerSegment> segments, const QString& pending = {}, bool stable = true)
{
    LocalStreamingTranscriptSnapshot snapshot;
    QStringList texts;
    for (const LocalStreamingSpeakerSegment& segment : segments)
        texts.append(segment.text);
    // The confirmed text follows from the segments: "Hello there." and "Fine." give "Hello there.
    // Fine.". With no segments it is empty, and a test that wants text without speakers sets it
    // afterwards.
    snapshot.confirmedText = texts.join(u' ');
    snapshot.pendingText = pending;
    snapshot.fullText = Separated::joinedTrimmedTexts({snapshot.confirmedText, pending});
    snapshot.isStable = stable;
    // No segments leaves the field unset instead of holding an empty list, which is how a source
    // without speaker labels looks here.
    if (!segments.isEmpty())
        snapshot.speakerSegments = segments;
    return snapshot;
}

// The fakes are declared before the service because its initializer uses them, and members are
// built in order of declaration. The tests keep access to both fakes to send snapshots and read
// the counters.
struct SeparatedFixture {
    std::shared_ptr<FakeSourceService> microphone = std::make_shared<FakeSourceService>();
    std::shared_ptr<FakeSourceService> system = std::make_shared<FakeSourceService>();
    test::StreamingEventLog events;
    // The fixed clock makes the completion time predictable when no source supplies one.
    Separated service{microphone, system, [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC); }};

    void start(bool speakerLabels = true)
    {
        // An exception from a failed start passes through here to the test. Source separation is
        // requested on every start, yet the fakes are expected to see it switched off.
        test::awaitWithin(service.start(
            LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, speakerLabels, true, events.handler()));
    }
    void send(FakeSourceService& source, const LocalStreamingTranscriptSnapshot& snapshot)
    {
        // The snapshot takes the whole way: fake, the handler the service gave it, the merge, then
        // the event log. Once this returns, last() can be read.
        test::awaitWithin(source.send(LocalStreamingTranscriptionEvent::partial(snapshot)));
    }
    // 320 bytes are 160 samples of 16 bits, or 10 ms at 16000 Hz.
    void append(Source source) { test::awaitWithin(service.appendPCM16AudioChunk(QByteArray(320, 0), 16000, source)); }
    LocalStreamingTranscriptSnapshot last()
    {
        const QList<LocalStreamingTranscriptSnapshot> snapshots = events.snapshots();
        // Before the first event this is an empty snapshot, so a comparison fails normally instead
        // of reading past an empty list.
        return snapshots.isEmpty() ? LocalStreamingTranscriptSnapshot{} : snapshots.last();
    }
};

QStringList separatedSpeakers(const LocalStreamingTranscriptSnapshot& snapshot)
{
    // Gives one "name: text" entry per segment, so one comparison covers speaker, words and order.
    // A missing name shows as "?", and a snapshot without segments gives an empty list.
    QStringList speakers;
    for (const LocalStreamingSpeakerSegment& segment :
        snapshot.speakerSegments.value_or(QList<LocalStreamingSpeakerSegment>()))
        speakers.append(segment.speakerName.value_or("?") + ": " + segment.text);
    return speakers;
}

} // namespace

TEST(SourceSeparatedStreamingTest, AudioGoesToTheServiceOfItsSourceOnlyDuringASession)
{
    SeparatedFixture fixture;
    // There is no session yet, so this chunk must be dropped. The check further down, which finds
    // a single microphone chunk, would find two if it had been passed on.
    fixture.append(Source::microphone);
    fixture.start(false);
    ASSERT_EQ(fixture.microphone->starts.size(), 1);
    EXPECT_TRUE(fixture.microphone->starts[0].enableSpeakerLabels); // the microphone is always labelled
    EXPECT_FALSE(fixture.microphone->starts[0].enableSourceSeparation);
    EXPECT_FALSE(fixture.system->starts[0].enableSpeakerLabels); // the caller's choice
    EXPECT_FALSE(fixture.system->starts[0].enableSourceSeparation);

    fixture.append(Source::microphone);
    fixture.append(Source::system);
    // Mixed audio has no service of its own: it goes to the system's and keeps its label on the
    // way.
    fixture.append(Source::mixed);
    EXPECT_EQ(fixture.microphone->chunks, (QList<std::pair<qsizetype, Source>>{{320, Source::microphone}}));
    EXPECT_EQ(
        fixture.system->chunks, (QList<std::pair<qsizetype, Source>>{{320, Source::system}, {320, Source::mixed}}));

    test::awaitWithin(fixture.service.pause());
    test::awaitWithin(fixture.service.resume());
    test::awaitWithin(fixture.service.prewarm(LocalTranscriptionModelId::pocketSphinxEnglish));
    // Three calls, each reaching both sources once, make 3 x 2 = 6.
    EXPECT_EQ(fixture.microphone->pauses + fixture.system->pauses + fixture.microphone->resumes
            + fixture.system->resumes + fixture.microphone->prewarms + fixture.system->prewarms,
        6);

    EXPECT_EQ(test::awaitWithin(fixture.service.stop()), std::nullopt); // nothing was said
    // The session is over, so the system's chunk count stays at the 2 from before.
    fixture.append(Source::system);
    EXPECT_EQ(fixture.system->chunks.size(), 2);
    EXPECT_EQ(test::awaitWithin(fixture.service.stop()), std::nullopt);
    // The second stop finds no session and must not reach the source services again.
    EXPECT_EQ(fixture.system->stops, 1);
}

TEST(SourceSeparatedStreamingTest, SpeakersOfBothSourcesInterleaveInTheOrderTheyWereHeard)
{
    SeparatedFixture fixture;
    fixture.start();
    const LocalStreamingSpeakerSegment me = separatedSegment("microphone", "Me", "Hello there.", 0.5);
    const LocalStreamingSpeakerSegment other = separatedSegment("0", "Speaker 0", "Hi, how are you?", 0.2);
    fixture.send(*fixture.microphone, separatedSnapshot({me}));
    EXPECT_EQ(separatedSpeakers(fixture.last()), QStringList{"Me: Hello there."});
    // The system's speaker started earlier but was heard later: it comes after.
    fixture.send(*fixture.system, separatedSnapshot({other}));
    EXPECT_EQ(separatedSpeakers(fixture.last()), (QStringList{"Me: Hello there.", "Speaker 0: Hi, how are you?"}));
    EXPECT_EQ(fixture.last().confirmedText, "Hello there. Hi, how are you?");

    // The microphone again: a new segment of the same speaker after the system's.
    const LocalStreamingSpeakerSegment again = separatedSegment("microphone", "Me", "Fine.", 3.0);
    // A source sends its whole list each time, not just what is new. "me" is known by its id and
    // keeps its place; only "again" is added at the end.
    fixture.send(*fixture.microphone, separatedSnapshot({me, again}));
    EXPECT_EQ(separatedSpeakers(fixture.last()),
        (QStringList{"Me: Hello there.", "Speaker 0: Hi, how are you?", "Me: Fine."}));

    // A segment sent again under a new id with the same words keeps its place; a change of confidence alone is
    // no news, but is still forwarded.
    const qsizetype before = fixture.events.snapshots().size();
    // The copy keeps speaker, words and times, so the id and the confidence are all that differ.
    LocalStreamingSpeakerSegment renamed = other;
    renamed.id = QUuid::createUuid();
    renamed.confidence = 0.5;
    fixture.send(*fixture.system, separatedSnapshot({renamed}));
    EXPECT_EQ(fixture.events.snapshots().size(), before + 1);
    EXPECT_EQ(separatedSpeakers(fixture.last()),
        (QStringList{"Me: Hello there.", "Speaker 0: Hi, how are you?", "Me: Fine."}));

    // Neighbours of one speaker become one segment: the first id, the outer times, the mean confidence.
    const QList<LocalStreamingSpeakerSegment> joined = Separated::joinAdjacentSameSpeakerSegments({
        {QUuid::createUuid(), " 1 ", std::nullopt, "first", 1.0, 2.0, 0.4},
        {QUuid::createUuid(), "1", "Speaker 1", " second ", 0.5, 3.0, std::nullopt},
        {QUuid::createUuid(), "", std::nullopt, "third", 4.0, 5.0, 0.8},
        {QUuid::createUuid(), std::nullopt, std::nullopt, "fourth", 5.0, 6.0, 0.6},
    });
    // Speaker ids are compared without outer blanks, and an empty id equals a missing one. So " 1
    // " joins "1", and the two segments without a speaker join each other: four become two.
    ASSERT_EQ(joined.size(), 2);
    // The id stays as the first segment wrote it, blanks included, while a name missing there is
    // taken from the later one.
    EXPECT_EQ(joined[0].speakerId, " 1 ");
    EXPECT_EQ(joined[0].speakerName, "Speaker 1");
    EXPECT_EQ(joined[0].text, "first second");
    // The earliest start and the latest end count, whichever segment they come from: 0.5 is from
    // the second, although the first starts at 1.0.
    EXPECT_EQ(joined[0].startTime, 0.5);
    EXPECT_EQ(joined[0].endTime, 3.0);
    // A missing confidence is left out of the mean. Counted as zero, it would give 0.2 here.
    EXPECT_EQ(joined[0].confidence, 0.4);
    EXPECT_EQ(joined[1].text, "third fourth");
    // (0.8 + 0.6) / 2 = 0.7, compared with a tolerance for rounding.
    EXPECT_DOUBLE_EQ(*joined[1].confidence, 0.7);
}

TEST(SourceSeparatedStreamingTest, TextsWithoutSpeakersAndPendingTextsMergeBySourceAndRecency)
{
    SeparatedFixture fixture;
    fixture.start(false);
    LocalStreamingTranscriptSnapshot system = separatedSnapshot({}, "system words", false);
    // Outer blanks go in the merge, but the double blank inside must survive: the text is trimmed,
    // not normalized.
    system.confirmedText = " Earlier  system. ";
    LocalStreamingTranscriptSnapshot microphone = separatedSnapshot({}, "mic words", false);
    microphone.confirmedText = "Earlier mic.";
    fixture.send(*fixture.microphone, microphone);
    // The system sends second, yet its confirmed text is expected first. Pending text goes the
    // other way, with the latest change at the end.
    fixture.send(*fixture.system, system);
    // The system changed last: the microphone's pending words come first.
    EXPECT_EQ(fixture.last().confirmedText, "Earlier  system. Earlier mic.");
    EXPECT_EQ(fixture.last().pendingText, "mic words system words");
    EXPECT_EQ(fixture.last().speakerSegments, std::nullopt);
    EXPECT_FALSE(fixture.last().isStable);
    // Only the pending words change, which is enough to make the microphone the latest source and
    // move its words to the end.
    microphone.pendingText = "mic words again";
    fixture.send(*fixture.microphone, microphone);
    EXPECT_EQ(fixture.last().pendingText, "system words mic words again");

    // An error of either source reaches the caller and the session goes on.
    test::awaitWithin(fixture.system->send(LocalStreamingTranscriptionEvent::error("system failed")));
    EXPECT_EQ(fixture.events.errors(), QStringList{"system failed"});
    fixture.append(Source::microphone);
    // The chunk arrives, so the other source's error did not close the session.
    EXPECT_EQ(fixture.microphone->chunks.size(), 1);
}

TEST(SourceSeparatedStreamingTest, StopMergesTheFinalResultsOrTheLastSnapshots)
{
    SeparatedFixture fixture;
    fixture.start();
    // These live segments must not show up in the result: a final snapshot replaces what its
    // source sent before.
    fixture.send(*fixture.microphone, separatedSnapshot({separatedSegment("microphone", "Me", "live mine", 0)}));
    fixture.send(*fixture.system, separatedSnapshot({separatedSegment("0", "Speaker 0", "live theirs", 1)}));

    // Both results: their snapshots, the later completion time; speakers never heard before sort by time, and
    // a start time that is not a number sorts last.
    LocalStreamingFinalizationResult microphone;
    microphone.snapshot = separatedSnapshot({separatedSegment("microphone", "Me", "final mine", 2)});
    microphone.completedAt = QDateTime(QDate(2026, 1, 1), QTime(1, 0), Qt::UTC);
    microphone.authoritativeSource = LocalStreamingFinalizationAuthoritativeSource::fullBatch;
    LocalStreamingFinalizationResult system;
    system.snapshot
        = separatedSnapshot({separatedSegment("1", "Speaker 1", "nan start", std::numeric_limits<double>::quiet_NaN()),
            separatedSegment("0", "Speaker 0", "final theirs", 1)});
    system.completedAt = QDateTime(QDate(2026, 1, 1), QTime(2, 0), Qt::UTC);
    system.lowConfidenceReasons = {LocalStreamingLowConfidenceReason::prefixDrift};
    fixture.microphone->stopResult = microphone;
    fixture.system->stopResult = system;
    std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(fixture.service.stop());
    ASSERT_TRUE(result);
    // Starts of 1, 2 and not-a-number give this order. A plain "less than" is false both ways for
    // such a number, so the sort has to treat it separately to stay consistent.
    EXPECT_EQ(separatedSpeakers(result->snapshot),
        (QStringList{"Speaker 0: final theirs", "Me: final mine", "Speaker 1: nan start"}));
    EXPECT_EQ(result->completedAt, system.completedAt);
    // One source finished by a full batch and the other did not say so; the merged result is
    // reported as live, and the system's low-confidence reason is not carried over.
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::live);
    EXPECT_TRUE(result->lowConfidenceReasons.isEmpty());
    // The fakes would still hand out their results, so a null here shows that the service itself
    // knows the session is over.
    EXPECT_EQ(test::awaitWithin(fixture.service.stop()), std::nullopt);

    // Neither source has a result: the last snapshots stand, and the session ends now.
    fixture.microphone->stopResult.reset();
    fixture.system->stopResult.reset();
    fixture.start();
    fixture.send(*fixture.microphone, separatedSnapshot({separatedSegment("microphone", "Me", "only me", 0)}));
    result = test::awaitWithin(fixture.service.stop());
    ASSERT_TRUE(result);
    EXPECT_EQ(separatedSpeakers(result->snapshot), QStringList{"Me: only me"});
    EXPECT_EQ(result->completedAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC));
    // Nothing of that session is left for the next.
    fixture.start();
    // Had "only me" survived from the session before, this stop would return it.
    EXPECT_EQ(test::awaitWithin(fixture.service.stop()), std::nullopt);
}

TEST(SourceSeparatedStreamingTest, AFailedStartReportsTheMicrophoneFirst)
{
    SeparatedFixture fixture;
    fixture.microphone->failStart = "microphone failed";
    fixture.system->failStart = "system failed";
    try {
        fixture.start();
        // FAIL() returns from the test instead of throwing, so the catch below cannot mistake it
        // for the expected error.
        FAIL() << "the start should fail";
    } catch (const OnDeviceEngineError& error) {
        EXPECT_EQ(error.errorDescription(), "microphone failed");
    }
    // The system service was started although the microphone's start failed: one failure does not
    // keep the other source from being tried.
    EXPECT_EQ(fixture.system->starts.size(), 1);
    // With the microphone working again, the system's failure is the only one left to report.
    fixture.microphone->failStart.reset();
    try {
        fixture.start();
        FAIL() << "the start should fail";
    } catch (const OnDeviceEngineError& error) {
        EXPECT_EQ(error.errorDescription(), "system failed");
    }
    // The failed session is still open: the caller ends it with stop, which stops both.
    test::awaitWithin(fixture.service.stop());
    // The test calls stop() once, so the other of the two stops came from within the start()
    // calls.
    EXPECT_EQ(fixture.microphone->stops, 2);
}
