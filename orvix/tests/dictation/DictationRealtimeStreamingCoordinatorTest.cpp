/*
 * Drives a realtime transcription coordinator against a scripted client: how outgoing PCM is cut,
 * queued and committed, how incoming item events become ordered text, and how waits, failures and
 * stops end a session. A test builds a RealtimeCoordinatorFixture, calls make() or started(),
 * pushes audio in with appendAudio and plays server events through the client. Results are read on
 * two sides: the chunks and calls the client recorded, and the events and terminations the
 * fixture's callbacks collected. Time is the fixture's now, moved by the tests and by the injected
 * sleep, so a time-out of seconds costs only turns of the event loop.
 */
#include "dictation/DictationRealtimeStreamingCoordinator.h"
#include "TestSupport.h"
#include "dictation/ScriptedRealtimeClient.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
namespace rtEvent = DirectRealtimeTranscriptionEvent;

namespace {

const QDateTime realtimeEpoch = QDateTime(QDate(2026, 12, 15), QTime(18, 25, 21), Qt::UTC);

// A coordinator over a scripted client, a clock the waits move, and the events it publishes.
struct RealtimeCoordinatorFixture {
    std::shared_ptr<test::ScriptedRealtimeClient> client = std::make_shared<test::ScriptedRealtimeClient>();
    // Read through a lambda when the coordinator asks for its credential, so a test sets it before
    // start; no value and a blank value both make start return false.
    std::optional<QString> key = QStringLiteral("sk-live");
    QDateTime now = realtimeEpoch;
    // Handed over when make() builds the options, so an override has to be inserted before make()
    // or started() runs.
    QProcessEnvironment environment;
    QList<DictationStreamingEvent> events;
    int terminations = 0;
    // Declared after client, key, now and events, so it is destroyed before them and its
    // callbacks, which point back into the fixture, do not outlive what they use.
    std::unique_ptr<DictationRealtimeStreamingCoordinator> coordinator;
    // A borrowed pointer: ownership goes out with the factory's return value. It stays null unless
    // captureSentAudio was set before the factory ran.
    RealtimeStreamingDebugAudioCapture* capture = nullptr;
    bool captureSentAudio = false;

    DictationRealtimeStreamingCoordinator& make()
    {
        coordinator = std::make_unique<DictationRealtimeStreamingCoordinator>(
            client, [this] { return key; },
            [this]() -> std::unique_ptr<RealtimeStreamingDebugAudioCapture> {
                if (!captureSentAudio)
                    return nullptr;
                auto made = std::make_unique<RealtimeStreamingDebugAudioCapture>(
                    QStringLiteral("/nonexistent"), QStringLiteral("capture.wav"));
                capture = made.get();
                return made;
            },
            DictationRealtimeStreamingCoordinator::Options{.environment = environment,
                .now = [this] { return now; },
                .sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
                    // The clock jumps by the whole duration at once, then a zero-length timer
                    // gives the event loop one turn. Without that turn a polling wait could run
                    // through to its time-out before a played event got in.
                    now = now.addMSecs(duration.count());
                    QCoro::Task<void> turning = QCoro::sleepFor(0ms);
                    co_await std::move(turning);
                }});
        coordinator->onStreamingEvent = [this](const DictationStreamingEvent& event) { events.append(event); };
        coordinator->onStreamingTerminated = [this] { ++terminations; };
        return *coordinator;
    }
    // Started, with the client's start completed.
    DictationRealtimeStreamingCoordinator& started(bool labels = false)
    {
        DictationRealtimeStreamingCoordinator& c = make();
        EXPECT_TRUE(c.start(QStringLiteral("gpt-4o-transcribe"), QStringLiteral("en"), labels));
        // The start goes on after start() has returned, so the helper waits until the client has
        // been given its event handler and then lets the posted continuations run.
        EXPECT_TRUE(test::waitUntil([this] { return client->handler != nullptr; }));
        test::handlePostedEvents();
        return c;
    }
    // Needs a last event that is a snapshot: the list must not be empty and its last entry must
    // not be a failure.
    const DictationStreamingTranscriptSnapshot& lastSnapshot() const { return *events.constLast().snapshot(); }
    QStringList published() const
    {
        // Puts the history into comparable lines. Confirmed "Hello.", pending nothing, stable,
        // reads "[Hello.|] stable"; a failure reads "failed: " and its message.
        QStringList lines;
        for (const DictationStreamingEvent& event : events) {
            if (const auto* s = event.snapshot())
                lines.append(
                    QStringLiteral("[%1|%2]%3")
                        .arg(s->confirmedText, s->pendingText, s->isStable ? QStringLiteral(" stable") : QString()));
            else
                lines.append(
                    QStringLiteral("failed: ") + std::get<DictationStreamingEvent::Failed>(event.value).message);
        }
        return lines;
    }
};

// The size is in bytes and not in samples: at 16-bit mono and 16000 Hz, 3200 bytes are 1600
// samples or 100 ms.
QByteArray pcm(qsizetype bytes, char fill = '\1')
{
    return QByteArray(bytes, fill);
}

} // namespace

TEST(DictationRealtimeStreamingCoordinatorTest, OutboundChunkDurationOverride)
{
    // Text that does not parse as a whole gives the default of 100, while a number that parses is
    // held within 20 to 200: "5" becomes 20 and "500" becomes 200. Outer spaces are dropped, an
    // inner one spoils the number, and a value too large to parse gives the default and not the
    // upper bound.
    const QList<std::pair<QString, qint64>> cases = {{"", 100}, {"abc", 100}, {"5", 20}, {"500", 200}, {" 150 ", 150},
        {"+40", 40}, {"-10", 20}, {"1 5", 100}, {"99999999999999999999", 100}, {"٣٠", 100}};
    for (const auto& [value, expected] : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS"), value);
        EXPECT_EQ(DictationRealtimeStreamingCoordinator::outboundChunkDurationMs(environment), expected)
            << value.toStdString();
    }
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::outboundChunkDurationMs(QProcessEnvironment()), 100);
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::chunkSizeBytes(16000, 100), 3200);
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::chunkSizeBytes(16000, 20), 640);
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::chunkSizeBytes(16000, 200), 6400);
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::chunkSizeBytes(24000, 100), 4800);
    // One sample a second for 20 ms comes to 0.04 bytes, which is 0 in whole numbers. The result
    // is kept at 1 or more, since audio cannot be cut into chunks of no bytes.
    EXPECT_EQ(DictationRealtimeStreamingCoordinator::chunkSizeBytes(1, 20), 1);
}

TEST(DictationRealtimeStreamingCoordinatorTest, AudioIsCutIntoWholeChunksAndTheRestGoesOutWithTheFinalCommit)
{
    RealtimeCoordinatorFixture f;
    f.environment.insert(QStringLiteral("ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS"), QStringLiteral("100"));
    auto& c = f.started();
    c.appendAudio(pcm(3199), 16000);
    test::handlePostedEvents();
    EXPECT_TRUE(f.client->chunks.isEmpty());
    c.appendAudio(pcm(1), 16000);
    c.appendAudio(pcm(1000), 16000);
    // 3199 + 1 + 1000 bytes. The estimate covers the full chunk of 3200 that is ready to go as
    // well as the 1000 left over, because none of it has been committed.
    EXPECT_EQ(c.pendingAudioBytesEstimate(), 4200);
    ASSERT_TRUE(test::waitUntil([&] { return f.client->chunks.size() == 1; }));
    EXPECT_EQ(f.client->chunks.first().size(), 3200);

    // The flush and the commit are one ordered step: the client's log has the commit after 3200 +
    // 1000 bytes, so the tail belongs to the committed audio.
    test::await(c.requestFinalCommit());
    EXPECT_EQ(f.client->chunks.size(), 2);
    EXPECT_EQ(f.client->chunks.last().size(), 1000) << "the partial chunk goes out before the commit";
    EXPECT_TRUE(c.hasRequestedFinalCommit());
    EXPECT_EQ(f.client->calls.last(), "commit after 4200 bytes");
    test::await(c.requestFinalCommit());
    EXPECT_EQ(f.client->calls.filter("commit").size(), 1) << "a second final commit is refused";
}

TEST(DictationRealtimeStreamingCoordinatorTest, NoCommitOfAnEmptyBufferAndNoAudioWhileInactiveOrPaused)
{
    RealtimeCoordinatorFixture f;
    auto& c = f.make();
    c.appendAudio(pcm(6400), 16000);
    EXPECT_EQ(c.pendingAudioBytesEstimate(), 0) << "before start";
    ASSERT_TRUE(c.start(QStringLiteral("nova-3"), std::nullopt, false));
    ASSERT_TRUE(test::waitUntil([&] { return f.client->handler != nullptr; }));
    c.setPaused(true);
    c.appendAudio(pcm(6400), 16000);
    EXPECT_EQ(c.pendingAudioBytesEstimate(), 0) << "while paused";
    c.setPaused(false);
    c.appendAudio(pcm(3200), 16000);
    // The server's commit settles what was appended before it, so the estimate drops to 0. The
    // final commit then finds nothing to commit, sends none, and leaves hasRequestedFinalCommit
    // false, although the 3200 bytes themselves did go out.
    f.client->play(rtEvent::Committed{std::nullopt, std::nullopt});
    EXPECT_EQ(c.pendingAudioBytesEstimate(), 0);
    EXPECT_TRUE(f.events.isEmpty()) << "a commit without an item publishes nothing";
    test::await(c.requestFinalCommit());
    EXPECT_FALSE(c.hasRequestedFinalCommit());
    EXPECT_TRUE(f.client->calls.filter("commit").isEmpty());
    EXPECT_EQ(f.client->sentBytes(), 3200);
}

// The server cuts the speech at a pause and sends the first part's text while the user already speaks on: that
// text says nothing about the audio after the cut, which the stop must still commit and wait for, or the last
// words of the dictation are lost.
TEST(DictationRealtimeStreamingCoordinatorTest, SpeechAfterTheServersCutIsCommittedAtTheEndThoughTheCutPartCompleted)
{
    RealtimeCoordinatorFixture f;
    auto& c = f.started();
    c.appendAudio(pcm(3200), 16000);
    // This commit draws the line between the two parts: it settles the first 3200 bytes. The
    // completion of A arrives after the next 3200 were appended and must not settle those too.
    f.client->play(rtEvent::Committed{QStringLiteral("A"), std::nullopt});
    c.appendAudio(pcm(3200), 16000);
    f.client->play(rtEvent::Completed{"A", QStringLiteral("First sentence.")});
    EXPECT_EQ(c.pendingAudioBytesEstimate(), 3200) << "the audio after the cut is not committed yet";

    const QDateTime end = realtimeEpoch.addSecs(1);
    f.now = end;
    test::await(c.requestFinalCommit());
    EXPECT_TRUE(c.hasRequestedFinalCommit());
    EXPECT_EQ(f.client->calls.filter("commit").size(), 1);
    // A completed at the epoch, one second before end, so it cannot satisfy this wait. B is
    // stamped with the clock at its arrival, end plus one second, and that time is what the wait
    // returns.
    QCoro::Task<std::optional<QDateTime>> waiting = c.waitForStableTranscript(end, 6.0);
    f.now = end.addSecs(1);
    f.client->play(rtEvent::Committed{QStringLiteral("B"), QStringLiteral("A")});
    f.client->play(rtEvent::Completed{"B", QStringLiteral("Second sentence.")});
    EXPECT_EQ(test::await(std::move(waiting)), end.addSecs(1)) << "the wait ends with the last part's text";
    EXPECT_EQ(c.transcriptText(true, false, false), "First sentence. Second sentence.");

    // A provider that reports no cuts keeps counting from its last completion, as before.
    RealtimeCoordinatorFixture g;
    auto& d = g.started();
    d.appendAudio(pcm(3200), 16000);
    g.client->play(rtEvent::Completed{"A", QStringLiteral("Done.")});
    EXPECT_EQ(d.pendingAudioBytesEstimate(), 0);
}

TEST(DictationRealtimeStreamingCoordinatorTest, SlowSendsKeepTheirOrderWithOneInFlightAndTheCaptureHoldsWhatWasQueued)
{
    for (const qint64 duration : {20, 100, 200}) {
        RealtimeCoordinatorFixture f;
        f.environment.insert(QStringLiteral("ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS"), QString::number(duration));
        f.captureSentAudio = true;
        f.client->slowSends = true;
        f.client->holdStart = true;
        auto& c = f.make();
        ASSERT_TRUE(c.start(QStringLiteral("scribe_v1"), std::nullopt, false));
        QByteArray expected;
        // Frames of an odd size, so that chunks straddle them; the first ones arrive before the connection is up.
        for (int i = 0; i < 50; ++i) {
            // Each frame has a fill value of its own, so a lost, repeated or swapped chunk changes
            // the joined bytes and not just their number.
            const QByteArray frame = pcm(1234, char(i + 1));
            expected.append(frame);
            c.appendAudio(frame, 16000);
            if (i == 10)
                f.client->startReleased = true;
            test::handlePostedEvents();
        }
        test::await(c.requestFinalCommit());
        QByteArray sent;
        for (const QByteArray& chunk : f.client->chunks)
            sent.append(chunk);
        EXPECT_EQ(sent, expected) << duration << " ms";
        EXPECT_EQ(f.client->maxSendsInFlight, 1);
        // 16 samples a millisecond at 2 bytes each: 640, 3200 or 6400 bytes. The 50 frames make
        // 61700 bytes, which none of these divides, so each run also ends in a shorter chunk sent
        // by the final commit.
        EXPECT_EQ(f.client->chunks.first().size(), 2 * 16 * duration);
        ASSERT_NE(f.capture, nullptr);
        EXPECT_EQ(f.capture->pcm16Data(), expected);
    }
}

TEST(DictationRealtimeStreamingCoordinatorTest, ItemsFollowTheirLinksAndCompletedItemsAreJoinedBySpaces)
{
    RealtimeCoordinatorFixture f;
    auto& c = f.started();
    f.client->play(rtEvent::ItemCreated{"A", std::nullopt});
    EXPECT_TRUE(f.events.isEmpty());
    f.client->play(rtEvent::Delta{"A", "Hel"});
    f.client->play(rtEvent::Delta{"A", "lo"});
    f.client->play(rtEvent::Completed{"A", QStringLiteral("Hello.")});
    f.client->play(rtEvent::ItemCreated{"B", QStringLiteral("A")});
    f.client->play(rtEvent::Delta{"B", "How are you"});
    f.client->play(rtEvent::Transcript{"B", std::nullopt, "How are you?", true, std::nullopt});
    // A completion replaces the deltas gathered so far: "Hello" gives way to "Hello." and is not
    // joined to it. Creating B publishes nothing, as no text changed.
    EXPECT_EQ(f.published(),
        (QStringList{
            "[|Hel]", "[|Hello]", "[Hello.|] stable", "[Hello.|How are you]", "[Hello. How are you?|] stable"}));
    EXPECT_EQ(f.lastSnapshot().speakerSegments, std::nullopt);
    f.client->play(rtEvent::Delta{"B", " ignored"});
    EXPECT_EQ(f.events.size(), 5) << "a delta for a completed item is ignored";
    // "Hel", "lo" and "How are you"; the delta that came after B's completion is not counted.
    EXPECT_EQ(c.receivedDeltaCount(), 3);

    f.client->play(rtEvent::Transcript{"B", std::nullopt, "How are", false, std::nullopt});
    EXPECT_FALSE(f.lastSnapshot().isStable) << "a non-final transcript reopens the item";
    EXPECT_EQ(f.lastSnapshot().pendingText, "How are");

    // Registered out of order, then linked: C after B, D after C, arriving as D then C.
    f.client->play(rtEvent::Transcript{"D", QStringLiteral("C"), "four", true, std::nullopt});
    // D named C as its predecessor before C was known. The link is kept, so once C is placed after
    // B, D follows it.
    f.client->play(rtEvent::Committed{QStringLiteral("C"), QStringLiteral("B")});
    EXPECT_EQ(c.orderedTranscriptItemIDs(), (QStringList{"A", "B", "C", "D"}));
}

TEST(DictationRealtimeStreamingCoordinatorTest, ReorderingEndsOnCyclesAndLeavesSelfLinksInPlace)
{
    // Each link maps an item to the one it comes after. The list is rearranged in place and the
    // result says whether anything moved, so a second call on the sorted list returns false.
    QStringList ordered{"B", "A"};
    EXPECT_TRUE(DictationRealtimeStreamingCoordinator::reorder(ordered, {{"B", "A"}}));
    EXPECT_EQ(ordered, (QStringList{"A", "B"}));
    EXPECT_FALSE(DictationRealtimeStreamingCoordinator::reorder(ordered, {{"B", "A"}}));

    QStringList cycle{"A", "B", "C"};
    // A after B and B after A cannot both hold. What counts is that the call ends and loses no
    // item, so the size is checked and not the order.
    EXPECT_TRUE(DictationRealtimeStreamingCoordinator::reorder(cycle, {{"A", "B"}, {"B", "A"}}));
    EXPECT_EQ(cycle.size(), 3);

    QStringList self{"A", "B"};
    EXPECT_FALSE(DictationRealtimeStreamingCoordinator::reorder(self, {{"B", "B"}}));
    EXPECT_EQ(self, (QStringList{"A", "B"}));
    QStringList empty;
    EXPECT_FALSE(DictationRealtimeStreamingCoordinator::reorder(empty, {}));
}

TEST(DictationRealtimeStreamingCoordinatorTest, TextJoiningAndSpeakerSegments)
{
    RealtimeCoordinatorFixture f;
    auto& c = f.started(true);
    f.client->play(rtEvent::Transcript{"A", std::nullopt, "Hello ", true, std::nullopt});
    f.client->play(rtEvent::Transcript{"B", QStringLiteral("A"), "world", true, std::nullopt});
    EXPECT_EQ(c.transcriptText(true, false, false), "Hello world") << "no second space";
    f.client->play(rtEvent::Delta{"C", "Hel"});
    f.client->play(rtEvent::Delta{"D", "lo"});
    EXPECT_EQ(c.transcriptText(false, true, true), "Hello") << "pending texts carry their own spacing";

    const DirectSpeakerSegment ana{.speakerId = "0",
        .speakerName = QStringLiteral("Ana"),
        .text = " good ",
        .startTime = 0,
        .endTime = 1,
        .confidence = 0.9};
    const DirectSpeakerSegment blank{.speakerId = "1", .text = "  ", .startTime = 1, .endTime = 2};
    // E stays pending. Its segment text " good " is trimmed to "good", and the segment of two
    // spaces is dropped.
    f.client->play(rtEvent::Transcript{"E", std::nullopt, "good", false, QList<DirectSpeakerSegment>{ana, blank}});
    const auto segments = f.lastSnapshot().speakerSegments;
    ASSERT_TRUE(segments.has_value());
    ASSERT_EQ(segments->size(), 1) << "blank segments are dropped";
    EXPECT_EQ(segments->first().text, "good");
    EXPECT_EQ(segments->first().speakerName, "Ana");
    EXPECT_FALSE(c.transcriptText(false, true, true).contains("good"))
        << "a pending item with segments shows only through them";
    EXPECT_EQ(c.speakerSegments(true, false), std::nullopt) << "no completed item has segments";
}

TEST(DictationRealtimeStreamingCoordinatorTest, TheStableWaitReturnsACompletionAfterTheEndOrTimesOut)
{
    {
        SCOPED_TRACE("completion after the recording end: at once");
        RealtimeCoordinatorFixture f;
        auto& c = f.started();
        f.client->play(rtEvent::Completed{"A", QStringLiteral("Done.")});
        EXPECT_EQ(test::await(c.waitForStableTranscript(realtimeEpoch, 6.0)), realtimeEpoch);
    }
    {
        SCOPED_TRACE("a settled transcript from before the end counts without a final commit");
        RealtimeCoordinatorFixture f;
        auto& c = f.started();
        f.client->play(rtEvent::Completed{"A", QStringLiteral("Done.")});
        const QDateTime end = realtimeEpoch.addSecs(1);
        // The completion is a second older than the end, yet with nothing pending and no final
        // commit it is accepted, even with no time to wait.
        EXPECT_EQ(test::await(c.waitForStableTranscript(end, 0)), realtimeEpoch);
        c.appendAudio(pcm(100), 16000);
        test::await(c.requestFinalCommit());
        ASSERT_TRUE(c.hasRequestedFinalCommit());
        EXPECT_EQ(test::await(c.waitForStableTranscript(end, 6.0)), std::nullopt) << "after a final commit it does not";
        EXPECT_GE(f.now, realtimeEpoch.addSecs(6)) << "the whole time-out passed on the clock";
    }
    {
        SCOPED_TRACE("a completion during the wait ends it");
        RealtimeCoordinatorFixture f;
        auto& c = f.started();
        f.client->play(rtEvent::Delta{"A", "Do"});
        // The task runs up to its first sleep before control comes back here, so the completion
        // played below reaches a wait that is already under way.
        QCoro::Task<std::optional<QDateTime>> waiting = c.waitForStableTranscript(realtimeEpoch.addSecs(1), 6.0);
        f.now = realtimeEpoch.addSecs(2);
        f.client->play(rtEvent::Completed{"A", QStringLiteral("Done.")});
        EXPECT_EQ(test::await(std::move(waiting)), realtimeEpoch.addSecs(2));
    }
}

TEST(DictationRealtimeStreamingCoordinatorTest, FailuresReportOnceAndStop)
{
    struct Case {
        const char* name;
        rtEvent::Event event;
        QString message;
    };
    const QList<Case> cases = {
        {"closed without reason", rtEvent::SocketClosed{1000, QString()}, "Realtime websocket closed (closeCode=1000)"},
        {"closed with reason", rtEvent::SocketClosed{1011, QStringLiteral("overloaded")},
            "Realtime websocket closed (closeCode=1011, reason=overloaded)"},
        {"provider error", rtEvent::Error{"invalid_api_key"}, "invalid_api_key"},
    };
    for (const Case& c : cases) {
        RealtimeCoordinatorFixture f;
        auto& coordinator = f.started();
        // Recognised whatever its letter case. It publishes nothing either, as the later check
        // finds just the one failure.
        f.client->play(rtEvent::Error{"ERROR COMMITTING INPUT AUDIO BUFFER: BUFFER TOO SMALL"});
        EXPECT_TRUE(coordinator.isSessionActive()) << c.name << ": a too short commit is not fatal";
        f.client->play(c.event);
        EXPECT_EQ(f.published(), QStringList{"failed: " + c.message}) << c.name;
        EXPECT_EQ(f.terminations, 1) << c.name;
        EXPECT_FALSE(coordinator.isSessionActive()) << c.name;
        f.client->play(rtEvent::SocketClosed{1006, std::nullopt});
        EXPECT_EQ(f.terminations, 1) << c.name << ": a stopped session reports nothing more";
    }
    {
        RealtimeCoordinatorFixture f;
        f.client->failStart = true;
        auto& c = f.make();
        // A refused handshake does not show in the return value: start has succeeded by then, and
        // the failure arrives through the event and termination callbacks.
        EXPECT_TRUE(c.start(QStringLiteral("nova-3"), std::nullopt, false));
        ASSERT_TRUE(test::waitUntil([&] { return f.terminations == 1; }));
        EXPECT_EQ(f.published(), QStringList{"failed: Failed to start realtime streaming: handshake refused"});
        EXPECT_FALSE(c.isSessionActive());
    }
}

TEST(DictationRealtimeStreamingCoordinatorTest, AMissingCredentialRefusesTheStartAndASecondStartChangesNothing)
{
    for (const std::optional<QString>& key :
        {std::optional<QString>(), std::optional<QString>(QStringLiteral("   "))}) {
        RealtimeCoordinatorFixture f;
        f.key = key;
        auto& c = f.make();
        EXPECT_FALSE(c.start(QStringLiteral("nova-3"), std::nullopt, false));
        EXPECT_FALSE(c.isSessionActive());
        c.appendAudio(pcm(6400), 16000);
        EXPECT_EQ(c.pendingAudioBytesEstimate(), 0);
        test::handlePostedEvents();
        EXPECT_TRUE(f.client->calls.isEmpty());
    }
    RealtimeCoordinatorFixture f;
    auto& c = f.started();
    f.client->play(rtEvent::Delta{"A", "kept"});
    // Returns true because a session runs already. The single start in the client's log, still
    // with the first model, shows that the new arguments were dropped.
    EXPECT_TRUE(c.start(QStringLiteral("other"), std::nullopt, false));
    EXPECT_EQ(c.transcriptText(false, true, true), "kept");
    EXPECT_EQ(f.client->calls, QStringList{"start sk-live gpt-4o-transcribe en 16000"});
    c.stop();
    test::handlePostedEvents();
    EXPECT_FALSE(c.isSessionActive());
    EXPECT_EQ(c.transcriptText(false, true, true), "");
    EXPECT_EQ(f.client->calls.last(), "stop");
}
