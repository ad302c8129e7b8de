/*
 * Drives the on-device streaming service with scripted recognisers and checks what it commits,
 * publishes and returns. A typical test prepares an engine's cues, starts a session on a service
 * built from the fixture's configuration and appends PCM chunks, then reads the inspected session
 * state, the event log and the result of stop(). Engines, batch recogniser, labeler and clock
 * belong to the fixture, so services built from one fixture share them and what one session leaves
 * there can reach the next. Cues must be set before the audio that reaches them. The first two
 * tests call the static audio steps without a session.
 */
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include "AwaitWithin.h"
#include "FakeStreamingEngine.h"
#include "StreamingServiceFixture.h"
#include "TestSupport.h"
#include "local/OnDeviceTranscriptionService.h"
#include "providers/LocalModelPaths.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>
#include <tuple>

using namespace orvix;
using Reason = LocalStreamingLowConfidenceReason;

using namespace orvix::test;

TEST(OnDeviceStreamingServiceTest, PureStepsConvertAndMeasureAudio)
{
    // Two little-endian bytes make one sample, divided by 32767: 00 80 is -32768 and lands just
    // below -1, ff 7f gives exactly 1. The fifth byte has no partner and is dropped.
    const QList<float> samples = Service::pcm16ToFloatSamples(QByteArray("\x00\x80\xff\x7f\x01", 5));
    ASSERT_EQ(samples.size(), 2);
    EXPECT_FLOAT_EQ(samples[0], float(-32768.0 / 32767.0));
    EXPECT_FLOAT_EQ(samples[1], 1.0f);
    EXPECT_TRUE(Service::pcm16ToFloatSamples(QByteArray("\x01", 1)).isEmpty());

    // RMS 0.01 and peak 0.03: speech for committing, silence for the preview.
    QList<float> quiet(100, 0.0f);
    // The squares add up to 0.0009 for the first sample and about 0.0093 for the other 99, so the
    // RMS is about 0.0101. The two checks must disagree on this buffer: audio too quiet to move
    // the preview can still be speech that holds off a commit.
    for (int i = 0; i < 100; ++i)
        quiet[i] = i == 0 ? 0.03f : (i % 2 ? 0.0097f : -0.0097f);
    EXPECT_FALSE(Service::isCommitSilence(quiet));
    EXPECT_TRUE(Service::isPreviewSilence(quiet));
    EXPECT_FALSE(Service::isCommitSilence({0.025f}));
    EXPECT_TRUE(Service::isCommitSilence({}));

    // The two numbers before the last are the token's start and end in seconds.
    LocalStreamingTokenTiming marker{QStringLiteral("\u2581"), 3, 1.3, 1.4, 1};
    LocalStreamingTokenTiming stop{QStringLiteral("."), 2, 1.25, 1.3, 1};
    LocalStreamingTokenTiming word{QStringLiteral("\u2581home"), 1, 1.0, 1.25, 1};
    // The boundary is the end of the last token that carries a word: 1.25 s * 16000 = 20000. Going
    // by the last token of any kind would give 22400 from the bare marker, or 20800 from the full
    // stop.
    EXPECT_EQ(Service::tokenTimedBoundarySampleCount("go home", {word, stop, marker}), 20000);
    // With no word in the text, or no timings, the answer is nullopt and not 0, which would read
    // as a cut before the first sample.
    EXPECT_EQ(Service::tokenTimedBoundarySampleCount("...", {word}), std::nullopt);
    EXPECT_EQ(Service::tokenTimedBoundarySampleCount("go", {}), std::nullopt);
}

TEST(OnDeviceStreamingServiceTest, SilenceTrimmingKeepsContextAndPadsShortRequests)
{
    // 100 samples: untouched, padded with 7,900 zeros.
    const PreparedRefinementAudio shortAudio = Service::prepareRefinementAudio(QList<float>(100, 0.5f), 8000);
    EXPECT_EQ(shortAudio.samples.size(), 8000);
    EXPECT_EQ(shortAudio.paddingSampleCount, 7900);
    EXPECT_EQ(shortAudio.leadingTrimmedSampleCount, 0);
    EXPECT_EQ(shortAudio.samples[99], 0.5f);
    EXPECT_EQ(shortAudio.samples[100], 0.0f);

    // Speech in frames 100 to 149 of 3 s: frames 70 to 199 are kept.
    QList<float> threeSeconds(48000, 0.0f);
    for (qsizetype i = 100 * 160; i < 150 * 160; ++i)
        threeSeconds[i] = 0.1f;
    const PreparedRefinementAudio trimmed = Service::prepareRefinementAudio(threeSeconds, 8000);
    // Thirty frames of context stay before the speech and fifty after it. The kept part starts at
    // 70 * 160 = 11200 and ends before frame 200, which leaves 100 * 160 = 16000 behind it. The
    // 130 frames between are 20800 samples, above the minimum of 8000, so nothing is padded.
    EXPECT_EQ(trimmed.leadingTrimmedSampleCount, 11200);
    EXPECT_EQ(trimmed.trailingTrimmedSampleCount, 16000);
    EXPECT_EQ(trimmed.samples.size(), 20800);
    EXPECT_EQ(trimmed.paddingSampleCount, 0);

    // One speech frame is not enough; speech at the start keeps sample 0.
    QList<float> single(48000, 0.0f);
    // Sample 500 lies in frame 3, the one loud frame. The audio comes back at full length, so a
    // single click does not decide where to cut.
    single[500] = 0.5f;
    EXPECT_EQ(Service::trimSilence(single).samples.size(), 48000);
    QList<float> early(48000, 0.0f);
    for (qsizetype i = 0; i < 3200; ++i)
        early[i] = 0.1f;
    // Speech fills frames 0 to 19. Thirty frames of context would begin before the recording, so
    // the start is held at 0.
    EXPECT_EQ(Service::trimSilence(early).leadingTrimmedSampleCount, 0);

    // Leading silence before speech keeps 30 frames of it.
    QList<float> late(16000, 0.0f);
    for (qsizetype i = 50 * 160; i < 16000; ++i)
        late[i] = 0.01f;
    const TrimmedStreamingAudio lead = Service::trimLeadingSilence(late);
    // Speech begins at frame 50, so 50 - 30 = 20 frames go, 20 * 160 = 3200 samples. The constant
    // 0.01 is quiet but still counts as speech.
    EXPECT_EQ(lead.leadingTrimmedSampleCount, 3200);
    EXPECT_EQ(lead.samples.size(), 16000 - 3200);
}

TEST(OnDeviceStreamingServiceTest, StartChoosesAndReusesEnginesAndFailsClearly)
{
    StreamingServiceFixture fixture;
    {
        Service unsupported(fixture.configuration({false, false}));
        try {
            fixture.start(unsupported);
            FAIL() << "start succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.errorDescription(), PlatformHardware::onDeviceSpeechRequirementDescription());
        }
        // The refusal comes before the factory is asked for an engine and before a session opens,
        // so there is nothing to stop afterwards.
        EXPECT_FALSE(fixture.inspect(unsupported).isSessionActive);
        EXPECT_TRUE(fixture.factoryCalls.isEmpty());
    }

    Service service(fixture.configuration({true, true}));
    fixture.start(service);
    const QUuid first = fixture.inspect(service).activeSessionID;
    // Starting again during a session opens a new one with its own id but keeps the engine: one
    // factory call and one load serve both.
    fixture.start(service);
    EXPECT_NE(fixture.inspect(service).activeSessionID, first);
    ASSERT_EQ(fixture.factoryCalls, (QList<EouChunkSize>{EouChunkSize::chunk320ms}));
    EXPECT_EQ(fixture.engines[0]->loads, 1); // the same folder is loaded once
    EXPECT_EQ(fixture.labeler->prepares, 0);

    // Speaker labels call for the 1280 ms chunk size, so the 320 ms engine no longer fits. It is
    // not kept for later either: going back to a start without labels makes a third factory call.
    fixture.start(service, true);
    EXPECT_EQ(fixture.factoryCalls.last(), EouChunkSize::chunk1280ms);
    EXPECT_EQ(fixture.labeler->prepares, 1);
    EXPECT_TRUE(fixture.inspect(service).speakerLabelingEnabled);
    fixture.start(service);
    EXPECT_EQ(fixture.factoryCalls.size(), 3);

    // A failed start keeps the session's fields; audio appended then goes to the stored engine unharmed.
    fixture.labeler->failPrepare = true;
    EXPECT_THROW(fixture.start(service, true), OnDeviceEngineError);
    const Service::SessionInspection failed = fixture.inspect(service);
    EXPECT_TRUE(failed.isSessionActive);
    fixture.append(service, speechChunk());
    EXPECT_EQ(fixture.inspect(service).sessionSampleCount, 1600);
    fixture.labeler->failPrepare = false;
    fixture.failResolve = true;
    EXPECT_THROW(fixture.start(service), OnDeviceEngineError);
}

TEST(OnDeviceStreamingServiceTest, PrewarmUsesItsOwnEngineAndNeverDuringASession)
{
    StreamingServiceFixture fixture;
    Service service(fixture.configuration());
    // Outside a session the prewarm builds an engine, feeds it and resets it. That engine is not
    // stored as the service's own, so hasEngine stays false and the session below builds another.
    test::awaitWithin(service.prewarm(LocalTranscriptionModelId::whisperBase));
    ASSERT_EQ(fixture.engines.size(), 1);
    EXPECT_EQ(fixture.engines[0]->fed, 10080);
    EXPECT_EQ(fixture.engines[0]->resets, 1);
    EXPECT_FALSE(fixture.inspect(service).hasEngine);

    fixture.start(service);
    // With a session running the call returns without building an engine, so no second model is
    // loaded beside the one that hears live audio.
    test::awaitWithin(service.prewarm(LocalTranscriptionModelId::pocketSphinxEnglish));
    EXPECT_EQ(fixture.engines.size(), 2); // the session's, no other

    Service unsupported(fixture.configuration({false, false}));
    EXPECT_THROW(
        test::awaitWithin(unsupported.prewarm(LocalTranscriptionModelId::pocketSphinxEnglish)), LocalRecognitionError);
}

TEST(OnDeviceStreamingServiceTest, ChunksAreTakenOnlyWhileListening)
{
    StreamingServiceFixture fixture;
    Service service(fixture.configuration());
    // The chunk is dropped, not kept for the next start, as the count of 0 below shows.
    fixture.append(service, speechChunk()); // no session
    fixture.start(service);
    // One byte holds no whole 16-bit sample. Such a chunk leaves the counts alone and reports no
    // error.
    fixture.append(service, QByteArray("\x01", 1));
    fixture.append(service, QByteArray());
    EXPECT_EQ(fixture.inspect(service).sessionSampleCount, 0);

    // Audio that comes during a pause is not caught up on after the resume, so session offsets
    // measure audio taken and not time passed.
    test::awaitWithin(service.pause());
    fixture.append(service, speechChunk());
    EXPECT_EQ(fixture.inspect(service).sessionSampleCount, 0);
    test::awaitWithin(service.resume());
    // The chunk's own rate is handed on to the engine, while the session counts its 1600 samples
    // as they came, without converting them to 16 kHz.
    fixture.append(service, speechChunk(), 48000);
    EXPECT_EQ(fixture.engines[0]->lastSampleRate, 48000);

    // No buffer can be built for a rate of 0. The samples are counted all the same, 1600 + 1600 =
    // 3200, and the failure goes to the error handler.
    fixture.append(service, speechChunk(), 0);
    const Service::SessionInspection state = fixture.inspect(service);
    EXPECT_EQ(state.sessionSampleCount, 3200);
    EXPECT_EQ(state.currentSegmentSampleCount, 3200);
    EXPECT_EQ(fixture.events.errors(), QStringList{"Failed to construct a PCM buffer for on-device streaming."});
    EXPECT_TRUE(fixture.events.snapshots().isEmpty());

    fixture.engines[0]->failProcess = true;
    fixture.append(service, speechChunk());
    EXPECT_EQ(fixture.events.errors().last(), "decoder failed");
}

TEST(OnDeviceStreamingServiceTest, EndOfSpeechCommitsTheStretchAndPublishesIt)
{
    StreamingServiceFixture fixture;
    const auto engine = fixture.nextEngine();
    // A cue is a sample position, an end-of-speech flag and the transcript at that point.
    // Positions count what the engine has heard since it was made and do not restart at a reset,
    // so with 1600 samples per chunk the five cues fall on the five chunks.
    engine->cues
        = {{1600, false, "we went"}, {3200, false, "we went to the store"}, {4800, true, "we went to the store"},
            {6400, false, "to the store and then"}, {8000, true, "store and then home"}};
    Service service(fixture.configuration());
    fixture.start(service);
    for (int i = 0; i < 5; ++i)
        fixture.append(service, speechChunk());
    const Service::SessionInspection state = fixture.inspect(service);

    ASSERT_EQ(state.displaySegments.size(), 2);
    EXPECT_EQ(state.displaySegments[0].draftText, "we went to the store");
    EXPECT_EQ(state.displaySegments[0].sampleCount, 4800);
    EXPECT_EQ(state.displaySegments[0].boundaryHint, SegmentBoundaryHint::soft);
    // The repeated words of the first stretch are not committed again.
    EXPECT_EQ(state.displaySegments[1].draftText, "and then home");
    // The fifth transcript, "store and then home", begins with the word that ended the first
    // stretch; without it "and then home" is left. The stretch covers samples 4800 to 8000, chunks
    // four and five.
    EXPECT_EQ(state.displaySegments[1].startSampleOffset, 4800);
    EXPECT_EQ(state.currentSegmentStartSampleOffset, 8000);
    EXPECT_EQ(state.currentSegmentSampleCount, 0);
    EXPECT_EQ(state.currentSegmentRevision, 2);
    EXPECT_TRUE(state.currentEngineCommittedText.isEmpty()); // the recogniser was reset after each commit
    EXPECT_EQ(engine->resets, 2);
    // Both commits came without token timings, yet the reason stands in the list once.
    EXPECT_EQ(state.lowConfidenceReasons, QList<LocalStreamingLowConfidenceReason>{Reason::missingTokenTimedBoundary});
    EXPECT_EQ(fixture.committedAudio, (QList<qsizetype>{4800, 3200}));

    const QList<LocalStreamingTranscriptSnapshot> snapshots = fixture.events.snapshots();
    ASSERT_FALSE(snapshots.isEmpty());
    // Snapshots carry text for display, with the first letter raised; the drafts in the session
    // state keep the recogniser's own case.
    EXPECT_EQ(snapshots.first().pendingText, "We went");
    EXPECT_FALSE(snapshots.first().isStable);
    EXPECT_EQ(snapshots.last().confirmedText, "We went to the store and then home");
    EXPECT_TRUE(snapshots.last().isStable);
    EXPECT_EQ(snapshots.last().speakerSegments, std::nullopt);
    // The partial that repeats the committed stretch shows only its new words.
    const auto overlap = std::find_if(snapshots.begin(), snapshots.end(),
        [](const LocalStreamingTranscriptSnapshot& s) { return s.pendingText.contains("then"); });
    ASSERT_NE(overlap, snapshots.end());
    // The fourth transcript, "to the store and then", repeats three committed words, so "and then"
    // is left as pending. Joined on without that step, the full text would say "to the store"
    // twice.
    EXPECT_EQ(overlap->fullText, "We went to the store and then");
}

TEST(OnDeviceStreamingServiceTest, SilenceCommitsPendingTextAfterEightTenthsOfASecond)
{
    StreamingServiceFixture fixture;
    const auto engine = fixture.nextEngine();
    // No end of speech is scripted, so a commit can come from silence alone. Position 29000 lies
    // in the later speech chunk, which runs from 27200 to 29200.
    engine->cues = {{1600, false, "see you tomorrow"}, {29000, false, "and more"}};
    Service service(fixture.configuration());
    fixture.start(service);
    fixture.append(service, speechChunk());
    // The limit of 0.8 s is 12800 samples or 80 frames. 12799 samples make 79 whole frames, 79 *
    // 160 = 12640, one sample short of the cut.
    fixture.append(service, silenceChunk(12799));
    Service::SessionInspection state = fixture.inspect(service);
    // Silence is counted in whole frames: the last 159 samples wait for the rest of theirs.
    EXPECT_EQ(state.trailingSilenceSamples, 12640);
    EXPECT_TRUE(state.displaySegments.isEmpty());

    fixture.append(service, silenceChunk(1));
    state = fixture.inspect(service);
    ASSERT_EQ(state.displaySegments.size(), 1);
    EXPECT_EQ(state.displaySegments[0].draftText, "see you tomorrow");
    // The commit sets the count back to 0, so the same pause has to last another 80 frames before
    // it reaches the limit again.
    EXPECT_EQ(state.trailingSilenceSamples, 0);

    // A second fallback records its reason once; without pending text nothing is promoted.
    fixture.append(service, silenceChunk(12800));
    EXPECT_EQ(fixture.inspect(service).displaySegments.size(), 1);
    // Speech that ends inside a frame makes that frame speech: 0.8 s of silence after it is counted from the
    // next frame on.
    fixture.append(service, speechChunk(2000));
    fixture.append(service, silenceChunk(12800));
    EXPECT_EQ(fixture.inspect(service).displaySegments.size(), 1);
    fixture.append(service, silenceChunk(160));
    state = fixture.inspect(service);
    ASSERT_EQ(state.displaySegments.size(), 2);
    EXPECT_EQ(state.lowConfidenceReasons,
        (QList<LocalStreamingLowConfidenceReason>{Reason::silenceFallbackCommit, Reason::missingTokenTimedBoundary}));
}

namespace {

// Tone bursts (0.2 of full scale) with the silences between them, 16 kHz.
QList<float> toneAndSilence(const QList<std::pair<bool, qsizetype>>& parts)
{
    QList<float> samples;
    for (const auto& [tone, count] : parts) {
        // The sine's phase comes from the index in the whole recording, so it runs on across the
        // silences. At 0.2 the RMS is about 0.14, well above the 0.01 that already counts as
        // speech.
        for (qsizetype i = 0; i < count; ++i)
            samples.append(tone ? float(0.2 * std::sin(2.0 * M_PI * 220.0 * double(samples.size()) / 16000.0)) : 0.0f);
    }
    return samples;
}

// What a run leaves behind that must not depend on the chunk sizes. A field added here joins the
// comparison through the defaulted operator, so a value made new in each session, such as a
// segment id, must stay out.
struct ChunkedSessionOutcome {
    QList<std::tuple<QString, qint64, qint64>> segments; // draft, start, samples
    qint64 sessionSampleCount = 0;
    QString finalText;
    QList<LocalStreamingLowConfidenceReason> reasons;
    bool operator==(const ChunkedSessionOutcome&) const = default;
};

// GoogleTest finds this function through the struct's namespace and uses it when a comparison
// fails, so the two must stay in the same namespace.
void PrintTo(const ChunkedSessionOutcome& outcome, std::ostream* out)
{
    for (const auto& [draft, start, count] : outcome.segments)
        *out << '[' << draft.toStdString() << ' ' << start << '+' << count << "] ";
    *out << outcome.sessionSampleCount << " samples, final: " << outcome.finalText.toStdString();
}

} // namespace

// The capture pieces the same audio differently from run to run (its chunks follow the load): the stretches,
// their audio and the text are the audio's alone. The recogniser's cues are placed by the samples it has heard;
// the second stretch has no end of speech of its own and is cut by the silence after it.
TEST(OnDeviceStreamingServiceTest, TheSameAudioGivesTheSameStretchesAndTextHoweverItIsChunked)
{
    // In all 50001 samples, with tone edges such as 9000 and 18000 that fall inside a 160-sample
    // frame. The pause of 14000 passes the 12800 needed for a cut; those of 2000 and 4000 do not.
    const QList<float> audio = toneAndSilence(
        {{true, 9000}, {false, 2000}, {true, 7000}, {false, 14000}, {true, 11000}, {false, 4000}, {true, 3001}});
    // Sizes are used in turn and start over at the end of the list. The uneven list mixes single
    // samples with long pieces, so frames and cues are split in different places.
    const QList<std::pair<QString, QList<qsizetype>>> chunkings{
        {"10 ms", {160}}, {"37 ms", {592}}, {"uneven", {97, 4000, 1, 331, 2500, 13, 3999}}, {"whole seconds", {16000}}};
    std::optional<ChunkedSessionOutcome> first;
    for (const auto& [name, sizes] : chunkings) {
        SCOPED_TRACE(name.toStdString());
        StreamingServiceFixture fixture;
        const auto engine = fixture.nextEngine();
        // Position 44321 is one sample past the end of a 10 ms piece (277 * 160 = 44320). The cut
        // therefore has to follow the cue's position, not the end of the chunk that contains it.
        engine->cues = {{4000, false, "first words"}, {12050, true, "first words here"}, {20000, false, "second"},
            {25000, false, "second part"}, {40000, false, "third"}, {44321, true, "third stretch"},
            {45000, false, "and"}};
        engine->finalText = "and the end";
        Service::Configuration configuration = fixture.configuration();
        // Background refinement and the full batch at stop are both turned off, so the compared
        // text comes from the cues and the flush and not from batch answers.
        configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
        configuration.finalizeWithFullBatch = false;
        Service service(configuration);
        fixture.start(service);
        qsizetype at = 0;
        for (qsizetype piece = 0; at < audio.size(); ++piece) {
            // The last piece is cut to what is left, so the position ends exactly on the length of
            // the audio.
            const qsizetype size = std::min(sizes[piece % sizes.size()], audio.size() - at);
            fixture.append(service, streamingPcm(audio.mid(at, size)));
            at += size;
        }
        ChunkedSessionOutcome outcome;
        // Read before the stop, while the session is open: the flushed words belong to the final
        // text and not to the three stretches.
        const Service::SessionInspection live = fixture.inspect(service);
        for (const CommittedTranscriptSegment& segment : live.displaySegments)
            outcome.segments.append({segment.draftText, segment.startSampleOffset, segment.sampleCount});
        outcome.reasons = live.lowConfidenceReasons;
        const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
        ASSERT_TRUE(result);
        outcome.finalText = result->snapshot.fullText;
        outcome.sessionSampleCount = live.sessionSampleCount;
        // The first chunking is checked against fixed values and becomes the reference for the
        // others. Without those checks, runs that all committed nothing would agree too.
        if (!first) {
            first = outcome;
            // The fixture shows what it is meant to: an end of speech and a cut by silence, then the stop.
            ASSERT_EQ(outcome.segments.size(), 3);
            EXPECT_TRUE(outcome.reasons.contains(Reason::silenceFallbackCommit));
            // The partial "and" from 45000 is still pending at the stop. The flush text "and the
            // end" takes its place, so the word is not written twice.
            EXPECT_EQ(outcome.finalText, "First words here second part third stretch and the end");
            continue;
        }
        EXPECT_EQ(outcome, *first);
    }
}

TEST(OnDeviceStreamingServiceTest, ARewrittenStretchReplacesTheLastSegment)
{
    StreamingServiceFixture fixture;
    const auto engine = fixture.nextEngine();
    // The third transcript holds the whole first stretch and then a corrected second one, with
    // "were" for "are". The fourth says "hi" for "hello", so it does not match the first stretch.
    engine->cues = {{1600, true, "hello there."}, {3200, true, "we are going to the park"},
        {4800, true, "hello there. we were going to the park"}, {6400, true, "hi there we were going to the park"}};
    Service service(fixture.configuration());
    fixture.start(service);
    fixture.append(service, speechChunk());
    fixture.append(service, speechChunk());
    const QUuid replaced = fixture.inspect(service).displaySegments.last().id;
    fixture.append(service, speechChunk());
    Service::SessionInspection state = fixture.inspect(service);
    ASSERT_EQ(state.displaySegments.size(), 2);
    EXPECT_NE(state.displaySegments[1].id, replaced);
    // The new draft holds only the rewritten stretch, not the earlier one again.
    EXPECT_EQ(state.displaySegments[1].draftText, "we were going to the park");
    // The replacement starts where the replaced segment did and takes in the third chunk as well:
    // 1600 + 1600 = 3200 samples, so no audio falls between segments.
    EXPECT_EQ(state.displaySegments[1].startSampleOffset, 1600);
    EXPECT_EQ(state.displaySegments[1].sampleCount, 3200);
    EXPECT_TRUE(state.lowConfidenceReasons.contains(Reason::prefixDrift));

    // A transcript that does not start with the earlier stretch exactly is appended instead.
    fixture.append(service, speechChunk());
    state = fixture.inspect(service);
    EXPECT_EQ(state.displaySegments.size(), 3);
}

TEST(OnDeviceStreamingServiceTest, SnapshotsAreSentOnceAndThePreviewHoldsStillInSilence)
{
    StreamingServiceFixture fixture;
    const auto engine = fixture.nextEngine();
    // The third cue repeats the second and gives nothing new to send, hence one snapshot for two
    // chunks. The fourth falls in silent audio, the fifth in speech.
    engine->cues = {{1600, false, "um"}, {3200, false, "good morning"}, {4800, false, "good morning"},
        {6400, false, "good morning every"}, {8000, false, "good morning everyone"}};
    Service service(fixture.configuration());
    fixture.start(service);
    fixture.append(service, speechChunk());
    fixture.inspect(service);
    EXPECT_TRUE(fixture.events.snapshots().isEmpty()); // a filler alone shows nothing
    fixture.append(service, speechChunk());
    fixture.append(service, speechChunk());
    fixture.inspect(service);
    ASSERT_EQ(fixture.events.snapshots().size(), 1);
    // Silent audio: new partial text does not move the preview until speech resumes.
    fixture.append(service, silenceChunk());
    fixture.inspect(service);
    EXPECT_EQ(fixture.events.snapshots().size(), 1);
    fixture.append(service, speechChunk());
    fixture.inspect(service);
    const LocalStreamingTranscriptSnapshot last = fixture.events.snapshots().last();
    EXPECT_EQ(last.pendingText, "Good morning everyone");
    EXPECT_FALSE(last.isStable);
    EXPECT_EQ(last.confidence, std::nullopt);
}

TEST(OnDeviceStreamingServiceTest, CommittedStretchesAreRefinedInTheBackgroundForTheirSessionOnly)
{
    StreamingServiceFixture fixture;
    const auto engine = fixture.nextEngine();
    engine->cues = {{1600, true, "first part"}, {3200, true, "second part"}, {4800, true, "third part"}};
    // Neighbouring stretches are refined together too; those answers say nothing here.
    int segmentCalls = 0;
    // Answers go by a counter of their own and not by the call number, since the requests for
    // neighbouring stretches come in between and shift it.
    fixture.batch->answer = [&](int call, const QList<float>&) {
        if (fixture.isDictationBlockRequest(call))
            return test::ScriptedBatchTranscriber::text("");
        const int segment = segmentCalls++;
        // A failed refinement leaves the stretch's draft in place, and the later stretches are
        // still refined.
        if (segment == 0)
            throw LocalRecognitionError(QStringLiteral("busy"));
        // The second answer joins the running text as "second Part": outer and doubled spaces go,
        // the first letter is lowered, the inner capital stays.
        return test::ScriptedBatchTranscriber::text(segment == 1 ? "  Second   Part " : "the THIRD part");
    };
    Service service(fixture.configuration());
    fixture.start(service);
    for (int i = 0; i < 3; ++i)
        fixture.append(service, speechChunk());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto snapshots = fixture.events.snapshots();
        return !snapshots.isEmpty() && snapshots.last().confirmedText == "First part second Part the THIRD part";
    })) << fixture.events.snapshots().last().confirmedText.toStdString();
    EXPECT_EQ(segmentCalls, 3);
    EXPECT_EQ(fixture.batch->requests[0].sampleCount, 8000);
    EXPECT_EQ(fixture.batch->requests[0].sampleRate, 16000);
    const QList<LocalStreamingBatchRefinementObservation> segments = fixture.segmentObservations();
    ASSERT_EQ(segments.size(), 3);
    // Offsets refer to the session's audio before padding. Stretch two has 1600 samples from 1600
    // on, 6400 zeros fill the request up to 8000, and the range gives start and end, not start and
    // count.
    EXPECT_EQ(segments[1].rawStartSampleOffset, 1600);
    EXPECT_EQ(segments[1].rawSampleCount, 1600);
    EXPECT_EQ(segments[1].paddingSampleCount, 6400);
    EXPECT_EQ(segments[1].requestSampleCount, 8000);
    EXPECT_EQ(segments[1].segmentSampleRanges, (QList<LocalStreamingSampleRange>{{1600, 3200}}));
    // The second service uses the same batch recogniser. The first one's queue must be empty
    // before answers are held, or a request of its own could be taken for the held one.
    ASSERT_TRUE(test::waitUntil([&] {
        const Service::SessionInspection now = fixture.inspect(service);
        return now.pendingRefinementJobCount == 0 && !now.refinementProcessorRunning;
    }));

    // An answer that arrives after its session ended is dropped.
    fixture.batch->holdAnswers = true;
    fixture.batch->answer = [](int, const QList<float>&) { return test::ScriptedBatchTranscriber::text("late"); };
    fixture.nextEngine()->cues = {{1600, true, "new session"}};
    Service second(fixture.configuration());
    fixture.start(second);
    fixture.append(second, speechChunk());
    ASSERT_TRUE(test::waitUntil([&] { return fixture.batch->held.size() == 1; }));
    // Requests made from here on are answered at once, so the stop's full batch can finish while
    // the earlier refinement stays held.
    fixture.batch->holdAnswers = false;
    const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(second.stop());
    fixture.batch->releaseAll();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->snapshot.confirmedText, "Late"); // the full batch at stop
    fixture.start(second);
    fixture.inspect(second);
    EXPECT_TRUE(fixture.inspect(second).displaySegments.isEmpty());
}

// A caller that recognises the whole recording again itself: the stop recognises the session's audio in batch
// no more and hands back the live text with the recogniser's last words; by default the full batch's text rules.
TEST(OnDeviceStreamingServiceTest, AStopLeftToItsCallerKeepsTheLiveTextAndRecognisesTheSessionNoMore)
{
    const struct {
        bool finalizeWithFullBatch;
        LocalStreamingFinalizationAuthoritativeSource source;
        QString text;
    } cases[] = {{true, LocalStreamingFinalizationAuthoritativeSource::fullBatch, "Batch words."},
        {false, LocalStreamingFinalizationAuthoritativeSource::live, "Live words and the end"}};
    QList<qsizetype> wholeSessionRequests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalizeWithFullBatch ? "the stop's full batch" : "the caller's batch");
        StreamingServiceFixture fixture;
        fixture.nextEngine()->cues = {{1600, true, "live words"}};
        // Requests are told apart by length. A committed stretch of 1600 samples is padded to
        // 8000, while the six chunks make 9600 and need no padding. With fewer than six chunks the
        // whole session would be padded to 8000 as well.
        fixture.batch->answer = [](int, const QList<float>& samples) {
            return test::ScriptedBatchTranscriber::text(samples.size() == 6 * 1600 ? "Batch words." : "");
        };
        Service::Configuration configuration = fixture.configuration();
        configuration.finalizeWithFullBatch = c.finalizeWithFullBatch;
        Service service(configuration);
        fixture.start(service);
        for (int chunk = 0; chunk < 6; ++chunk)
            fixture.append(service, speechChunk());
        fixture.engines[0]->finalText = "and the end";
        const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->authoritativeSource, c.source);
        EXPECT_EQ(result->snapshot.confirmedText, c.text);
        EXPECT_TRUE(result->snapshot.isStable);
        EXPECT_FALSE(fixture.inspect(service).isSessionActive);
        // The whole session's six chunks: longer than any stretch the recogniser committed.
        wholeSessionRequests.append(std::count_if(fixture.batch->requests.begin(), fixture.batch->requests.end(),
            [](const test::ScriptedBatchTranscriber::Request& request) { return request.sampleCount == 6 * 1600; }));
    }
    EXPECT_EQ(wholeSessionRequests, (QList<qsizetype>{1, 0}));
}

TEST(OnDeviceStreamingServiceTest, StopReplacesTheTextWithTheFullBatchOrKeepsTheLiveText)
{
    StreamingServiceFixture fixture;
    fixture.nextEngine()->cues = {{1600, true, "live words"}};
    // A single chunk is padded to 8000 both as a stretch and as the whole session, so either
    // request gets this text.
    fixture.batch->answer = [](int, const QList<float>& samples) {
        return test::ScriptedBatchTranscriber::text(samples.size() == 8000 ? "Batch words." : "");
    };
    fixture.configuration(); // keeps the order of engines simple
    Service service(fixture.configuration());
    fixture.start(service);
    fixture.append(service, speechChunk());
    std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::fullBatch);
    EXPECT_EQ(result->snapshot.confirmedText, "Batch words.");
    EXPECT_EQ(result->snapshot.pendingText, "");
    EXPECT_TRUE(result->snapshot.isStable);
    EXPECT_EQ(result->completedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    EXPECT_EQ(fixture.batch->requests.last().sampleCount, 8000); // 1,600 samples padded to half a second
    EXPECT_EQ(
        result->lowConfidenceReasons, QList<LocalStreamingLowConfidenceReason>{Reason::missingTokenTimedBoundary});
    EXPECT_FALSE(fixture.inspect(service).isSessionActive);
    // The first stop closed the session; a second one gives nullopt and not the earlier result
    // again.
    EXPECT_EQ(test::awaitWithin(service.stop()), std::nullopt);

    // The full batch fails: the live text and the final flush stand.
    fixture.batch->answer = [](int call, const QList<float>&) -> DirectTranscriptionResult {
        if (call > 0)
            throw LocalRecognitionError(QStringLiteral("no"));
        return {};
    };
    fixture.batch->requests.clear();
    // The engine is reused and its count of heard samples runs on, so the cue is placed 1600 past
    // that count. A plain 1600 would lie in audio already heard.
    fixture.engines[0]->cues = {{fixture.engines[0]->fed + 1600, true, "kept text"}};
    fixture.engines[0]->finalText = "and the end";
    fixture.start(service);
    fixture.append(service, speechChunk());
    result = test::awaitWithin(service.stop());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::live);
    EXPECT_EQ(result->snapshot.confirmedText, "Kept text and the end");
    // The second reason is there because "and the end" came from the final flush and not from a
    // cue during listening.
    EXPECT_EQ(result->lowConfidenceReasons,
        (QList<LocalStreamingLowConfidenceReason>{Reason::missingTokenTimedBoundary, Reason::finishOnlyFinalization}));

    // Nothing said: no result. A failed flush is reported once.
    fixture.start(service);
    // No audio was appended and the flush fails, so there is no text to return. The failure goes
    // to the error handler and the stop still returns normally.
    fixture.engines[0]->failFinish = true;
    EXPECT_EQ(test::awaitWithin(service.stop()), std::nullopt);
    EXPECT_EQ(fixture.events.errors(), QStringList{"flush failed"});

    // A service that never had an engine stops with nothing.
    Service idle(fixture.configuration());
    EXPECT_EQ(test::awaitWithin(idle.stop()), std::nullopt);
}

TEST(OnDeviceStreamingServiceTest, StartFinalizesTheRunningSessionFirst)
{
    StreamingServiceFixture fixture;
    fixture.nextEngine()->cues = {{1600, true, "old session"}};
    Service service(fixture.configuration({true, true}));
    // The old session reports to a log of its own, which shows which session a snapshot belongs
    // to.
    test::StreamingEventLog oldEvents;
    test::awaitWithin(
        service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false, oldEvents.handler()));
    fixture.append(service, speechChunk());
    fixture.start(service, true);
    // The running engine is flushed even though the new session, with its labels, needs an engine
    // of another chunk size.
    EXPECT_EQ(fixture.engines[0]->finishes, 1);
    EXPECT_EQ(oldEvents.snapshots().last().confirmedText, "Old session");
    // The old session is finalized as it ran, without the new one's speaker labels.
    EXPECT_EQ(oldEvents.snapshots().last().speakerSegments, std::nullopt);
    EXPECT_TRUE(fixture.events.snapshots().isEmpty());
    EXPECT_EQ(fixture.inspect(service).sessionSampleCount, 0);
}

// With speaker labels on the fast path, the stop refines the tail in a race against a 180 ms timer.
TEST(OnDeviceStreamingServiceTest, TheTailRaceIsWonByTheRecogniserOrTheTimer)
{
    StreamingServiceFixture fixture;
    Service::Configuration configuration = fixture.configuration({true, true});
    configuration.useFastSpeakerLabelingPath = true;
    Service service(configuration);
    // No cue is scripted, so at the stop the whole chunk is still uncommitted tail. The sessions
    // ask for the same chunk size, so they share the first engine.
    const auto session = [&](const QString& finalText) {
        fixture.start(service, true);
        fixture.engines[0]->finalText = finalText;
        fixture.append(service, speechChunk());
    };

    // Won by the recogniser; the full batch then fails and the refined tail stays.
    fixture.batch->answer = [](int call, const QList<float>&) -> DirectTranscriptionResult {
        if (call > 0)
            throw LocalRecognitionError(QStringLiteral("no"));
        return test::ScriptedBatchTranscriber::text("refined tail");
    };
    session("streamed tail");
    std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->snapshot.fullText, "Refined tail");
    ASSERT_EQ(result->snapshot.speakerSegments.has_value(), true);
    EXPECT_EQ(result->lowConfidenceReasons, QList<LocalStreamingLowConfidenceReason>{}); // labels on: none
    EXPECT_EQ(fixture.clock.sleeperCount(), 0); // the timer was cancelled

    // Won by the timer: the answer comes after 180 ms have passed.
    fixture.batch->requests.clear();
    fixture.batch->holdAnswers = true;
    session("streamed tail");
    // The stop is started but not awaited yet: the answer is held and the test's clock stands
    // still, so it could not finish.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service.stop();
    // Both racers must be in place before the clock moves; time passed before the timer sleeps
    // would wake nothing.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.clock.sleeperCount() == 1 && fixture.batch->held.size() == 1; }));
    EXPECT_EQ(fixture.clock.lastDuration(), std::chrono::milliseconds(180));
    // The order decides the race: the time passes first, and the held answer is released too late
    // to count. Holding ends in between so that a request made after the race is answered at once.
    fixture.clock.elapseAll();
    fixture.batch->holdAnswers = false;
    fixture.batch->releaseAll();
    result = test::awaitWithin(std::move(stopping));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->snapshot.fullText, "Streamed tail");

    // Failed: the streamed tail stays.
    fixture.batch->requests.clear();
    // The tail's refinement and the full batch both fail here, so the flush text stands and the
    // source is live.
    fixture.batch->answer = [](int, const QList<float>&) -> DirectTranscriptionResult {
        throw LocalRecognitionError(QStringLiteral("no"));
    };
    session("streamed again");
    result = test::awaitWithin(service.stop());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->snapshot.fullText, "Streamed again");
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::live);
}

// A refinement the stop does not wait for may still be running when the service goes: the service waits for it,
// handling the batch recogniser's events meanwhile, instead of leaving it to come back to a service gone.
TEST(OnDeviceStreamingServiceTest, DestroyingTheServiceWaitsForARefinementStillRunning)
{
    StreamingServiceFixture fixture;
    fixture.nextEngine()->cues = {{1600, true, "held words"}};
    fixture.batch->answer = [](int, const QList<float>&) { return test::ScriptedBatchTranscriber::text("batch"); };
    {
        Service service(fixture.configuration());
        fixture.start(service);
        // Held before the chunk arrives, so that its refinement is caught. Holding ends before the
        // stop, whose full batch needs its answer.
        fixture.batch->holdAnswers = true;
        fixture.append(service, speechChunk());
        ASSERT_TRUE(test::waitUntil([&] { return fixture.batch->held.size() == 1; }));
        fixture.batch->holdAnswers = false;
        ASSERT_TRUE(test::awaitWithin(service.stop())); // the held refinement runs on
        EXPECT_EQ(fixture.batch->held.size(), 1);
        // The timer fires when this thread next handles events, which happens in the service's
        // destructor at the end of the scope. A destructor that waited without handling events
        // would block the very release it waits for.
        QTimer::singleShot(0, [&fixture] { fixture.batch->releaseAll(); });
    }
    EXPECT_TRUE(fixture.batch->held.isEmpty());
}
