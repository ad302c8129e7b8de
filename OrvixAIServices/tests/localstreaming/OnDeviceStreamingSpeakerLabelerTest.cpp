/*
 * Checks how audio slices become speaker labels, from the checks before diarization to the spans
 * and names that come out. The labeler runs over a scripted engine that records its calls, so a
 * test can tell a slice that was refused from one that was diarized without result. Span building
 * and naming are static and tested directly, without loading anything. Offsets are in samples and
 * diarizer times in seconds, at 16,000 samples per second. A label needs a successful prepare
 * first.
 */
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"

#include "AwaitWithin.h"
#include "FakeSpeakerDiarization.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace orvix;
using Labeler = OnDeviceStreamingSpeakerLabeler;

namespace {

// Member order matters: the labeler is built from the engine and the folder path, so both must be
// declared before it, and the temporary folder is removed only after the labeler is gone.
struct LabelerFixture {
    test::TempDir models;
    std::shared_ptr<test::ScriptedDiarizationEngine> engine = std::make_shared<test::ScriptedDiarizationEngine>();
    Labeler labeler{engine, [path = models.path()] { return path; }};

    void prepare() { test::awaitWithin(labeler.prepare()); }
    // Waits for the task to end; an exception thrown while labelling comes out of this call.
    std::optional<LocalStreamingSpeakerLabel> label(const QList<float>& samples, qint64 offset)
    {
        return test::awaitWithin(labeler.labelSpeaker(samples, offset));
    }
};

OnDeviceDiarizerSegment labelerSegment(const QString& id, float start, float end)
{
    return {id, start, end, 1.0f};
}

} // namespace

TEST(OnDeviceStreamingSpeakerLabelerTest, SlicesTooShortNonFiniteOrQuietAreNotDiarized)
{
    LabelerFixture fixture;
    fixture.prepare();
    // Answers with one second of speech from the start of the slice, so a missing label can only
    // mean that the labeler turned the slice away.
    fixture.engine->diarizer->setAnswer(
        [](const test::ScriptedOnlineDiarizer::Call& call) -> QList<OnDeviceDiarizerSegment> {
            return {labelerSegment("1", float(call.startTime), float(call.startTime + 1.0))};
        });

    // Longer than the 16,000 samples needed, so the single NaN is the only reason to refuse it.
    QList<float> withNaN(20000, 0.2f);
    withNaN[7000] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        QList<float> samples;
        bool diarized;
    };
    // The RMS of a constant signal is its absolute value, so the last two cases place the quiet
    // limit between 0.009 and 0.0101, and the first two place the shortest slice at exactly 16,000
    // samples.
    const QList<Case> cases{
        {"15,999 samples", QList<float>(15999, 0.2f), false},
        {"16,000 samples", QList<float>(16000, 0.2f), true},
        {"one NaN", withNaN, false},
        {"infinite", QList<float>(16000, std::numeric_limits<float>::infinity()), false},
        {"RMS 0.009", QList<float>(16000, 0.009f), false},
        {"RMS 0.01", QList<float>(16000, 0.0101f), true},
    };
    for (const Case& c : cases) {
        // The engine's call list grows across the cases, so each case counts only its own
        // difference.
        const qsizetype callsBefore = fixture.engine->diarizer->calls().size();
        const std::optional<LocalStreamingSpeakerLabel> label = fixture.label(c.samples, 32000);
        EXPECT_EQ(label.has_value(), c.diarized) << c.name;
        EXPECT_EQ(fixture.engine->diarizer->calls().size() - callsBefore, c.diarized ? 1 : 0) << c.name;
    }

    // Loud audio is clamped before it is measured and diarized, at its start time in seconds.
    QList<float> loud(16000, 2.0f);
    loud[1] = -2.0f;
    ASSERT_TRUE(fixture.label(loud, 48000));
    const test::ScriptedOnlineDiarizer::Call call = fixture.engine->diarizer->calls().last();
    EXPECT_EQ(call.samples[0], 1.0f);
    EXPECT_EQ(call.samples[1], -1.0f);
    EXPECT_EQ(call.sampleRate, 16000);
    // Offset 48,000 / 16,000 samples per second = 3.0 s.
    EXPECT_DOUBLE_EQ(call.startTime, 3.0);
}

TEST(OnDeviceStreamingSpeakerLabelerTest, SegmentsBecomeClippedMergedSpansAndTheLongestSpeaks)
{
    // One segment from 0.5 s to 1.25 s in a slice from 16,000 of 20,000 samples: raised to the slice start.
    QList<LocalStreamingSpeakerSpan> spans
        = Labeler::makeSpeakerSpans({labelerSegment("1", 0.5f, 1.25f)}, 16000, 36000);
    // Segment times count from the start of the stream, not of the slice: 0.5 s is sample 8,000,
    // raised to 16,000, and 1.25 s is sample 20,000, which leaves 4,000 samples.
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].startSampleOffset, 16000);
    EXPECT_EQ(spans[0].sampleCount, 4000);
    EXPECT_EQ(spans[0].speakerName, "Speaker 1");

    // Touching segments of one speaker merge, and the merged span keeps the first one's identity.
    spans = Labeler::makeSpeakerSpans({labelerSegment("1", 2.0f, 3.0f), labelerSegment(" 1 ", 1.0f, 2.0f)}, 0, 64000);
    // The segments are given latest first and their ids differ by blanks, so merging has to order
    // by time and compare trimmed ids: 1 s to 3 s is 16,000 to 48,000, or 32,000 samples.
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].startSampleOffset, 16000);
    EXPECT_EQ(spans[0].sampleCount, 32000);
    EXPECT_EQ(spans[0].speakerId, " 1 "); // as the diarizer gave it

    // A spanCount of -1 means no label at all, while 0 means a label that carries no spans.
    struct Case {
        const char* name;
        QList<OnDeviceDiarizerSegment> segments;
        std::optional<QString> speakerId;
        std::optional<QString> speakerName;
        qsizetype spanCount;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the tie the earlier segment stands second in the list, so start time decides and not
    // position. Before the slice, A lasts 0.5 s and B 1.5 s; clipping leaves neither a span, so B
    // wins on its unclipped length.
    const QList<Case> cases{
        {"two speakers, the longer decides", {labelerSegment("1", 0.0f, 1.0f), labelerSegment("2", 1.0f, 3.0f)}, "2",
            "Speaker 2", 2},
        {"equal lengths: the earlier", {labelerSegment("2", 2.0f, 2.5f), labelerSegment("1", 0.0f, 0.5f)}, "1",
            "Speaker 1", 2},
        {"all before the slice: the longest segment, no spans",
            {labelerSegment("A", -3.0f, -2.5f), labelerSegment("B", -2.0f, -0.5f)}, "B", "Speaker B", 0},
        {"times that cannot be placed are left out", {labelerSegment("1", nan, 1.0f), labelerSegment("2", 0.0f, 1.0f)},
            "2", "Speaker 2", 1},
        {"only unplaceable times", {labelerSegment("1", nan, nan)}, std::nullopt, std::nullopt, -1},
        {"no segments", {}, std::nullopt, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        const std::optional<LocalStreamingSpeakerLabel> label = Labeler::labelFromSegments(c.segments, 0, 64000);
        if (c.spanCount < 0) {
            EXPECT_FALSE(label) << c.name;
            continue;
        }
        ASSERT_TRUE(label) << c.name;
        EXPECT_EQ(label->speakerId, c.speakerId) << c.name;
        EXPECT_EQ(label->speakerName, c.speakerName) << c.name;
        // A missing span list and an empty one both count as 0 here.
        EXPECT_EQ(label->speakerSpans ? label->speakerSpans->size() : 0, c.spanCount) << c.name;
    }

    // A blank identifier gives a span without a name.
    spans = Labeler::makeSpeakerSpans({labelerSegment("  ", 0.0f, 1.0f)}, 0, 16000);
    ASSERT_EQ(spans.size(), 1);
    // speakerDisplayName turns a blank identifier into "Speaker", so the span must leave the name
    // out itself to stay unnamed.
    EXPECT_EQ(spans[0].speakerName, std::nullopt);
    EXPECT_EQ(Labeler::spanLogDescription(spans[0]), "<blank>[0-16000]");
}

TEST(OnDeviceStreamingSpeakerLabelerTest, DisplayNamesFollowTheIdentifierShape)
{
    // The part after the underscore is kept as text, so "01" keeps its zero. Without an underscore
    // "speakerB" is one word, and its capital is lowered.
    const QList<std::pair<QString, QString>> cases{
        {"speaker_3", "Speaker 3"},
        {"SPEAKER_01", "Speaker 01"},
        {"Speaker 2", "Speaker 2"},
        {"speakerB", "Speakerb"},
        {"7", "Speaker 7"},
        {"+7", "Speaker +7"},
        {"-3", "Speaker -3"},
        {"A", "Speaker A"},
        {"  ", "Speaker"},
        {"", "Speaker"},
    };
    for (const auto& [identifier, name] : cases)
        EXPECT_EQ(Labeler::speakerDisplayName(identifier), name) << identifier.toStdString();
}

TEST(OnDeviceStreamingSpeakerLabelerTest, PrepareLoadsOnceFetchesMissingFilesAndResetForgetsSpeakers)
{
    LabelerFixture fixture;
    // Must be set before the first prepare, which compares this list with what is in the model
    // folder.
    fixture.engine->requiredFiles = {"model.bin"};
    // Nothing loaded: no label, and a reset does nothing.
    EXPECT_EQ(fixture.label(QList<float>(16000, 0.2f), 0), std::nullopt);
    test::awaitWithin(fixture.labeler.reset());
    EXPECT_TRUE(fixture.engine->diarizer->calls().isEmpty());

    // A failed load leaves the labeler unloaded and is reported; the next prepare tries again.
    fixture.engine->failLoad = true;
    EXPECT_THROW(fixture.prepare(), OnDeviceEngineError);
    EXPECT_FALSE(fixture.labeler.isLoaded());
    EXPECT_EQ(fixture.engine->downloads, 1); // the required file was missing

    fixture.engine->failLoad = false;
    const QString folder = QDir(fixture.models.path()).filePath("scripted-diarization");
    QDir().mkpath(folder);
    // An empty file is enough: presence decides whether to download, not content.
    QFile file(QDir(folder).filePath("model.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    fixture.prepare();
    EXPECT_TRUE(fixture.labeler.isLoaded());
    EXPECT_EQ(fixture.engine->downloads, 1); // present now: nothing fetched
    EXPECT_EQ(fixture.engine->loadedFolder, folder);

    // Prepared again: no download, no load; the known speakers are forgotten.
    fixture.prepare();
    // The failed load and the successful one make two; preparing a loaded labeler adds none.
    EXPECT_EQ(fixture.engine->loads, 2);
    // This one reset comes from the repeated prepare; the reset made before loading never reached
    // the diarizer.
    EXPECT_EQ(fixture.engine->diarizer->resets(), 1);
    test::awaitWithin(fixture.labeler.reset());
    EXPECT_EQ(fixture.engine->diarizer->resets(), 2);

    // Slices asked for at once are diarized in the order they were asked for: the speaker database sees the
    // conversation as it went.
    std::vector<QCoro::Task<std::optional<LocalStreamingSpeakerLabel>>> labelling;
    // All eight tasks are created before the first is awaited, so several are pending together and
    // their order is really put to the test.
    for (int i = 0; i < 8; ++i)
        labelling.push_back(fixture.labeler.labelSpeaker(QList<float>(16000, 0.2f), qint64(i) * 16000));
    for (QCoro::Task<std::optional<LocalStreamingSpeakerLabel>>& task : labelling)
        test::awaitWithin(std::move(task));
    const QList<test::ScriptedOnlineDiarizer::Call> calls = fixture.engine->diarizer->calls();
    // Exactly the eight slices: the label asked for before loading made no call. Slice i starts at
    // i * 16,000 samples, so the start times must read 0 to 7 s in turn.
    ASSERT_EQ(calls.size(), 8);
    for (qsizetype i = 0; i < calls.size(); ++i)
        EXPECT_DOUBLE_EQ(calls[i].startTime, double(i));

    // A failing diarizer reaches the caller.
    fixture.engine->diarizer->setAnswer(
        [](const test::ScriptedOnlineDiarizer::Call&) -> QList<OnDeviceDiarizerSegment> {
            throw OnDeviceEngineError(QStringLiteral("diarizer broke"));
        });
    EXPECT_THROW(fixture.label(QList<float>(16000, 0.2f), 0), OnDeviceEngineError);
}

TEST(OnDeviceStreamingSpeakerLabelerTest, TheFixedLabelerNamesEverySliceAlike)
{
    FixedLocalStreamingSpeakerLabeler labeler("microphone", "Me");
    // An empty slice gets no label, even with a fixed speaker.
    EXPECT_EQ(test::awaitWithin(labeler.labelSpeaker({}, 5)), std::nullopt);
    // One silent sample is enough here: the length and loudness limits of the diarizing labeler do
    // not apply.
    const std::optional<LocalStreamingSpeakerLabel> label = test::awaitWithin(labeler.labelSpeaker({0.0f}, 5));
    ASSERT_TRUE(label && label->speakerSpans);
    EXPECT_EQ(label->speakerId, "microphone");
    EXPECT_EQ(label->speakerName, "Me");
    // The single span covers the whole slice, starting at the offset passed in and as long as the
    // samples given.
    ASSERT_EQ(label->speakerSpans->size(), 1);
    EXPECT_EQ(label->speakerSpans->first().startSampleOffset, 5);
    EXPECT_EQ(label->speakerSpans->first().sampleCount, 1);
    EXPECT_EQ(label->speakerSpans->first().speakerName, "Me");
}
