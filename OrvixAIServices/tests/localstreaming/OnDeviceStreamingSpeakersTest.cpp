#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include "StreamingServiceFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// Speaker labels, speaker blocks, the live refinement of the stretch being spoken and the refinement of
// neighbouring stretches together, over the scripted recogniser, batch recogniser and labeler.

using namespace orvix;
using namespace orvix::test;

namespace {

LocalStreamingSpeakerLabel speakersLabel(const QString& id, qint64 start = 0, qint64 count = 1600)
{
    const QString name = QStringLiteral("Speaker ") + id;
    return {id, name, QList<LocalStreamingSpeakerSpan>{{QUuid::createUuid(), id, name, start, count}}};
}

QStringList speakersOf(const LocalStreamingTranscriptSnapshot& snapshot)
{
    QStringList lines;
    for (const LocalStreamingSpeakerSegment& segment :
        snapshot.speakerSegments.value_or(QList<LocalStreamingSpeakerSegment>()))
        lines.append(segment.speakerId.value_or("-") + ": " + segment.text);
    return lines;
}

// Streamed words only: the full batch fails, so the labels are the labeler's alone.
Service::Configuration streamingOnlyWithoutBatch(StreamingServiceFixture& fixture)
{
    fixture.batch->answer = [](int, const QList<float>&) -> DirectTranscriptionResult {
        throw LocalRecognitionError(QStringLiteral("no batch"));
    };
    Service::Configuration configuration = fixture.configuration({true, true});
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
    return configuration;
}

// Three chunks of speech spoken, their labels awaited: the segments shown.
QList<CommittedTranscriptSegment> speakersOfThreeChunks(StreamingServiceFixture& fixture, Service& service)
{
    fixture.start(service, true);
    for (int i = 0; i < 3; ++i)
        fixture.append(service, speechChunk());
    EXPECT_TRUE(test::waitUntil([&] { return fixture.inspect(service).speakerLabelTaskCount == 0; }));
    return fixture.inspect(service).displaySegments;
}

} // namespace

TEST(OnDeviceStreamingSpeakersTest, LabelsAreInheritedWhenMissingAndAwaitedByTheStop)
{
    StreamingServiceFixture fixture;
    fixture.nextEngine()->cues
        = {{1600, true, "first words"}, {3200, true, "second words"}, {4800, true, "third words"}};
    // First labelled, second without a label (it inherits), third failing (it stays unlabelled).
    fixture.labeler->setAnswer(
        [](int call, const FakeSpeakerLabeler::Request& request) -> std::optional<LocalStreamingSpeakerLabel> {
            if (call == 0)
                return speakersLabel("1", request.startSampleOffset, request.sampleCount);
            if (call == 2)
                throw OnDeviceEngineError(QStringLiteral("labeler broke"));
            return std::nullopt;
        });
    Service service(streamingOnlyWithoutBatch(fixture));
    const QList<CommittedTranscriptSegment> segments = speakersOfThreeChunks(fixture, service);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].speakerId, "1");
    EXPECT_EQ(segments[1].speakerId, "1");
    EXPECT_EQ(segments[1].speakerName, "Speaker 1");
    EXPECT_EQ(segments[1].speakerSpans, std::nullopt);
    EXPECT_EQ(segments[2].speakerId, std::nullopt);
    EXPECT_EQ(fixture.labeler->requests()[1].startSampleOffset, 1600);
    EXPECT_EQ(fixture.labeler->requests()[1].sampleCount, 1600);

    // A label still on its way when the stop comes is applied before the final text.
    fixture.labeler->hold(true);
    fixture.labeler->setAnswer(
        [](int, const FakeSpeakerLabeler::Request&) -> std::optional<LocalStreamingSpeakerLabel> {
            return speakersLabel("2");
        });
    fixture.engines[0]->finalText = "third words and the end";
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service.stop();
    ASSERT_TRUE(test::waitUntil([&] { return fixture.labeler->heldCount() == 1; }));
    fixture.labeler->releaseAll();
    const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(std::move(stopping));
    ASSERT_TRUE(result);
    EXPECT_EQ(speakersOf(result->snapshot).last(), "2: and the end");
    EXPECT_EQ(fixture.labeler->resets, 1);
}

// A label of a new voice without a name leaves it unnamed; the voice carried on keeps its name.
TEST(OnDeviceStreamingSpeakersTest, AnUnnamedNewVoiceDoesNotTakeThePreviousSpeakersName)
{
    StreamingServiceFixture fixture;
    fixture.nextEngine()->cues
        = {{1600, true, "first words"}, {3200, true, "second words"}, {4800, true, "third words"}};
    fixture.labeler->setAnswer(
        [](int call, const FakeSpeakerLabeler::Request&) -> std::optional<LocalStreamingSpeakerLabel> {
            if (call == 0)
                return LocalStreamingSpeakerLabel{QStringLiteral("0"), QStringLiteral("Me"), std::nullopt};
            if (call == 1)
                return LocalStreamingSpeakerLabel{QStringLiteral("1"), std::nullopt, std::nullopt};
            return LocalStreamingSpeakerLabel{QStringLiteral("1"), QStringLiteral(" "), std::nullopt};
        });
    Service service(streamingOnlyWithoutBatch(fixture));
    const QList<CommittedTranscriptSegment> segments = speakersOfThreeChunks(fixture, service);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].speakerName, "Me");
    EXPECT_EQ(segments[1].speakerId, "1");
    EXPECT_EQ(segments[1].speakerName, std::nullopt);
    EXPECT_EQ(segments[2].speakerId, "1");
    EXPECT_EQ(segments[2].speakerName, std::nullopt);
}

TEST(OnDeviceStreamingSpeakersTest, ALabelArrivingAfterItsSessionEndedChangesNothing)
{
    StreamingServiceFixture fixture;
    // Counted over the engine's life, which the second session shares.
    fixture.nextEngine()->cues = {{1600, true, "first words"}, {4800, true, "late words"}, {8000, true, "new words"}};
    fixture.labeler->setAnswer(
        [](int call, const FakeSpeakerLabeler::Request& request) -> std::optional<LocalStreamingSpeakerLabel> {
            return speakersLabel(QString::number(call + 1), request.startSampleOffset, request.sampleCount);
        });
    Service::Configuration configuration = fixture.configuration({true, true});
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
    std::optional<Service> service(std::in_place, configuration);
    fixture.start(*service, true);
    fixture.append(*service, speechChunk());
    ASSERT_TRUE(test::waitUntil([&] { return fixture.inspect(*service).speakerLabelTaskCount == 0; }));

    // Words committed while the stop waits for its full batch are labelled after the stop took the labels it
    // waits for: that label is still on its way when the session ends.
    fixture.batch->holdAnswers = true;
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service->stop();
    ASSERT_TRUE(test::waitUntil([&] { return fixture.batch->held.size() == 1; }));
    fixture.labeler->hold(true);
    fixture.append(*service, speechChunk());
    fixture.append(*service, speechChunk());
    ASSERT_TRUE(test::waitUntil([&] { return fixture.labeler->heldCount() == 1; }));
    fixture.batch->holdAnswers = false;
    fixture.batch->releaseAll();
    ASSERT_TRUE(test::awaitWithin(std::move(stopping)));

    // The next session labels its own words.
    fixture.labeler->hold(false);
    fixture.start(*service, true);
    fixture.append(*service, speechChunk());
    fixture.append(*service, speechChunk());
    ASSERT_TRUE(test::waitUntil([&] {
        const Service::SessionInspection now = fixture.inspect(*service);
        return now.speakerLabelTaskCount == 0 && now.displaySegments.size() == 1
            && now.displaySegments[0].speakerId == "3";
    }));
    ASSERT_EQ(fixture.engines.size(), 1);
    ASSERT_EQ(fixture.labeler->requests().size(), 3);
    const qsizetype snapshots = fixture.events.snapshots().size();

    // The old label arrives: nothing is published to the new session. The service waits for the label's work
    // to end when it goes.
    fixture.labeler->releaseAll();
    service.reset();
    EXPECT_EQ(fixture.events.snapshots().size(), snapshots);
}

TEST(OnDeviceStreamingSpeakersTest, SpanSpeakersAreCarriedFromBeforeThem)
{
    const auto span = [](std::optional<QString> id, std::optional<QString> name, qint64 start) {
        return LocalStreamingSpeakerSpan{QUuid::createUuid(), std::move(id), std::move(name), start, 8000};
    };
    // Blank spans after a known speaker are that speaker, under its name: once they were named after the id,
    // so that the user's words showed as "Me" and "Speaker microphone". Without a name carried, one is built
    // from the id.
    std::optional<QList<LocalStreamingSpeakerSpan>> resolved = Service::resolveSpanSpeakers(
        QList<LocalStreamingSpeakerSpan>{span("  ", std::nullopt, 0), span(std::nullopt, std::nullopt, 8000)},
        QStringLiteral("microphone"), QStringLiteral("Me"));
    ASSERT_TRUE(resolved);
    for (const LocalStreamingSpeakerSpan& s : *resolved) {
        EXPECT_EQ(s.speakerId, "microphone");
        EXPECT_EQ(s.speakerName, "Me");
    }
    resolved = Service::resolveSpanSpeakers(
        QList<LocalStreamingSpeakerSpan>{span(std::nullopt, std::nullopt, 0)}, QStringLiteral("2"), std::nullopt);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->first().speakerId, "2");
    EXPECT_EQ(resolved->first().speakerName, "Speaker 2");
    // Without anyone before them they stay without a speaker; a later span carries its own id on.
    resolved = Service::resolveSpanSpeakers(QList<LocalStreamingSpeakerSpan>{span(std::nullopt, std::nullopt, 0),
                                                span(" 3 ", "Speaker", 8000), span("", std::nullopt, 16000)},
        std::nullopt, std::nullopt);
    ASSERT_TRUE(resolved);
    EXPECT_EQ((*resolved)[0].speakerId, std::nullopt);
    EXPECT_EQ((*resolved)[0].speakerName, std::nullopt);
    EXPECT_EQ((*resolved)[1].speakerId, "3");
    EXPECT_EQ((*resolved)[1].speakerName, "Speaker");
    EXPECT_EQ((*resolved)[2].speakerId, "3");
    EXPECT_EQ((*resolved)[2].speakerName, "Speaker"); // the carried speaker's
    EXPECT_EQ(Service::resolveSpanSpeakers(QList<LocalStreamingSpeakerSpan>{}, "1", "Speaker 1"), std::nullopt);
}

TEST(OnDeviceStreamingSpeakersTest, FinishedSpeakerBlocksAreRefinedOnceAndTheLastOneAtStopUnlessTheFullBatchRules)
{
    // At stop the full batch comes first: when its text is empty the live blocks stay and the last one is
    // refined, once; when it gives the final text the last block is not recognised again.
    const struct {
        const char* name;
        QString fullBatchText;
        int requestsAtStop;
        QString lastLine;
    } cases[] = {{"empty full batch", QString(), 2, "1: last block"},
        {"full batch text", QStringLiteral("the whole conversation"), 1, "-: the whole conversation"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingServiceFixture fixture;
        fixture.nextEngine()->cues
            = {{1600, true, "alpha words"}, {33600, true, "beta words"}, {65600, true, "gamma words"}};
        // Speakers 1, 2, 1 with long pauses: three blocks.
        fixture.labeler->setAnswer(
            [](int call, const FakeSpeakerLabeler::Request& request) -> std::optional<LocalStreamingSpeakerLabel> {
                return speakersLabel(call == 1 ? "2" : "1", request.startSampleOffset, request.sampleCount);
            });
        std::atomic<int> blockRequests = 0;
        fixture.batch->answer = [&](int call, const QList<float>& samples) -> DirectTranscriptionResult {
            EXPECT_GE(samples.size(), 8000);
            blockRequests += 1;
            return test::ScriptedBatchTranscriber::text(QStringLiteral("refined %1").arg(call));
        };
        Service service(fixture.configuration({true, true}));
        fixture.start(service, true);
        fixture.append(service, speechChunk());
        fixture.append(service, silenceChunk(30400));
        fixture.append(service, speechChunk());
        fixture.append(service, silenceChunk(30400));
        fixture.append(service, speechChunk());
        ASSERT_TRUE(test::waitUntil([&] {
            const Service::SessionInspection now = fixture.inspect(service);
            return now.speakerLabelTaskCount == 0 && now.speakerBlockRefinementTaskCount == 0 && blockRequests == 2;
        }));
        // The first two blocks ended with a change of speaker; the third is still being spoken.
        const QStringList live = speakersOf(fixture.events.snapshots().last());
        ASSERT_EQ(live.size(), 3);
        EXPECT_TRUE(live[0].toLower().startsWith("1: refined")) << live[0].toStdString();
        EXPECT_TRUE(live[1].toLower().startsWith("2: refined")) << live[1].toStdString();
        EXPECT_EQ(live[2].toLower(), "1: gamma words");

        QList<qsizetype> stopRequests;
        fixture.batch->answer = [&](int, const QList<float>& samples) -> DirectTranscriptionResult {
            stopRequests.append(samples.size());
            return test::ScriptedBatchTranscriber::text(
                samples.size() > 64000 ? c.fullBatchText : QStringLiteral("last block"));
        };
        const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
        ASSERT_TRUE(result);
        ASSERT_EQ(stopRequests.size(), c.requestsAtStop);
        EXPECT_GT(stopRequests[0], 64000) << "the full batch first";
        EXPECT_EQ(speakersOf(result->snapshot).last().toLower(), c.lastLine);
    }
}

TEST(OnDeviceStreamingSpeakersTest, TheStretchBeingSpokenIsRefinedEveryFourThousandEightHundredSamples)
{
    StreamingServiceFixture fixture;
    fixture.batch->answer
        = [](int, const QList<float>&) { return test::ScriptedBatchTranscriber::text("  hello   world "); };
    Service::Configuration configuration = fixture.configuration({true, true});
    configuration.useFastSpeakerLabelingPath = true;
    Service service(configuration);
    fixture.start(service, true);
    const auto speak = [&](int chunks) {
        for (int i = 0; i < chunks; ++i)
            fixture.append(service, speechChunk());
    };

    speak(4); // 6,400 samples: too short
    EXPECT_TRUE(fixture.batch->requests.isEmpty());
    speak(1); // 8,000
    ASSERT_TRUE(test::waitUntil([&] { return fixture.inspect(service).preparedCurrentSegmentRefinement.has_value(); }));
    EXPECT_EQ(fixture.inspect(service).preparedCurrentSegmentRefinement,
        (PreparedCurrentSegmentRefinement{"hello world", 8000}));
    EXPECT_EQ(fixture.events.snapshots().last().fullText, "Hello world");
    EXPECT_EQ(fixture.batch->requests.size(), 1);
    speak(2); // 11,200: less than 4,800 new samples
    fixture.inspect(service);
    EXPECT_EQ(fixture.batch->requests.size(), 1);
    speak(1); // 12,800
    ASSERT_TRUE(test::waitUntil([&] {
        const auto prepared = fixture.inspect(service).preparedCurrentSegmentRefinement;
        return prepared && prepared->sampleCount == 12800;
    }));

    // A result that comes back after a commit belongs to a stretch that is gone: it is dropped.
    fixture.batch->holdAnswers = true;
    speak(3); // 17,600
    ASSERT_TRUE(test::waitUntil([&] { return fixture.batch->held.size() == 1; }));
    fixture.engines[0]->cues = {{fixture.engines[0]->fed + 1, true, "hello world again"}};
    fixture.batch->holdAnswers = false;
    speak(1);
    EXPECT_EQ(fixture.inspect(service).preparedCurrentSegmentRefinement, std::nullopt);
    fixture.batch->releaseAll();
    ASSERT_TRUE(test::waitUntil([&] { return fixture.batch->requests.size() >= 3; }));
    EXPECT_EQ(fixture.inspect(service).preparedCurrentSegmentRefinement, std::nullopt);
    EXPECT_EQ(fixture.inspect(service).displaySegments.size(), 1);
}

TEST(OnDeviceStreamingSpeakersTest, APreparedTextEndsTheDictationWhenLittleIsLeftUncovered)
{
    struct Case {
        int extraChunks;
        const char* expected;
    };
    // 6,400 samples left uncovered: the prepared text; 8,000: the tail is refined in the race at stop.
    for (const Case& c : {Case{4, "Prepared WORDS and more"}, Case{5, "Tail text"}}) {
        StreamingServiceFixture fixture;
        fixture.batch->answer = [&fixture](int call, const QList<float>&) -> DirectTranscriptionResult {
            if (fixture.batch->requests[call].enableDiarization)
                throw LocalRecognitionError(QStringLiteral("the full batch keeps out of this"));
            return test::ScriptedBatchTranscriber::text(call == 0 ? "prepared WORDS" : "tail text");
        };
        Service::Configuration configuration = fixture.configuration({true, true});
        configuration.useFastSpeakerLabelingPath = true;
        // One live refinement only: at 9,600 samples, the next would need 19,200.
        configuration.liveRefinementTriggerSamples = 9600;
        Service service(configuration);
        fixture.start(service, true);
        for (int i = 0; i < 6; ++i)
            fixture.append(service, speechChunk());
        ASSERT_TRUE(
            test::waitUntil([&] { return fixture.inspect(service).preparedCurrentSegmentRefinement.has_value(); }));
        for (int i = 0; i < c.extraChunks; ++i)
            fixture.append(service, speechChunk());
        fixture.engines[0]->finalText = "prepared words and more";
        const std::optional<LocalStreamingFinalizationResult> result = test::awaitWithin(service.stop());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->snapshot.fullText, c.expected) << c.extraChunks;
    }
}

TEST(OnDeviceStreamingSpeakersTest, NeighbouringStretchesAreRefinedTogetherOnceUnlessTooManyWordsAreLost)
{
    struct Case {
        const char* name;
        QString left;
        QString right;
        DirectTranscriptionResult block;
        QStringList expected; // the two segments' texts afterwards
    };
    // No word agrees with the left draft from its start, so only the word times can split the block.
    DirectTranscriptionResult timed = test::ScriptedBatchTranscriber::text("wee wanted go home then");
    timed.words = QList<DirectTranscriptionWord>{
        {"wee", 0.0, 0.05}, {"wanted", 0.05, 0.09}, {"go", 0.1, 0.2}, {"home", 0.11, 0.12}, {"then", 0.15, 0.19}};
    const QList<Case> cases{
        {"text split", "i want to go hom", "and then",
            test::ScriptedBatchTranscriber::text("I want to go home and then"), {"I want to go", "home and then"}},
        {"no shared first word", "hello there", "friend", test::ScriptedBatchTranscriber::text("goodbye all"),
            {"hello there", "friend"}},
        {"four words dropped: rejected", "one two three four", "five six",
            test::ScriptedBatchTranscriber::text("one five"), {"one two three four", "five six"}},
        {"three words dropped: applied", "one two three four", "five six",
            test::ScriptedBatchTranscriber::text("one five six"), {"one", "five six"}},
        {"timed split by word times", "we want", "go home then", timed, {"wee wanted", "go home then"}},
    };
    for (const Case& c : cases) {
        StreamingServiceFixture fixture;
        fixture.nextEngine()->cues = {{1600, true, c.left}, {3200, true, c.left + " " + c.right}};
        int blockCalls = 0;
        fixture.batch->answer = [&](int call, const QList<float>&) {
            if (!fixture.isDictationBlockRequest(call))
                return test::ScriptedBatchTranscriber::text("");
            blockCalls += 1;
            return c.block;
        };
        Service service(fixture.configuration());
        fixture.start(service);
        fixture.append(service, speechChunk());
        fixture.append(service, speechChunk());
        ASSERT_TRUE(test::waitUntil([&] {
            const Service::SessionInspection now = fixture.inspect(service);
            return now.pendingRefinementJobCount == 0 && !now.refinementProcessorRunning && blockCalls == 1;
        })) << c.name;
        const QList<CommittedTranscriptSegment> segments = fixture.inspect(service).displaySegments;
        ASSERT_EQ(segments.size(), 2) << c.name;
        QStringList texts;
        for (const CommittedTranscriptSegment& segment : segments)
            texts.append(segment.refinedText.value_or(segment.draftText));
        EXPECT_EQ(texts, c.expected) << c.name;
        // Offered again with nothing new: a refined or rejected block is not queued twice.
        fixture.append(service, silenceChunk());
        EXPECT_EQ(fixture.inspect(service).pendingRefinementJobCount, 0) << c.name;
        test::awaitWithin(service.stop());
    }

    EXPECT_EQ(Service::droppedWordCount("one two three", ""), 3);
    EXPECT_EQ(Service::droppedWordCount("", "one"), 0);
    EXPECT_EQ(Service::droppedWordCount("a b c d", "a x c"), 2);
    EXPECT_EQ(Service::pairDroppedWordCount({"a b", "c"}, {"a", "c d"}), 1);
}
