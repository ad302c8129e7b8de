/*
 * Checks the sample transcripts, which come both as shared objects and as fresh sets. The named
 * functions hand out objects that are built on first request and then reused, so many checks
 * compare pointers and not contents. Since those objects outlive a single test, the first test has
 * to run before the others to observe the building. insertSamples makes separate objects that may
 * be put into a store without touching the shared ones.
 */
#include "samples/PreviewSampleRecords.h"
#include "RecordTestSchema.h"
#include "samples/PreviewSamples.h"

#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using namespace orvix;
namespace R = orvix::PreviewSampleRecords;

// Runs first in this binary's order of these tests, so it sees the lazy building.
TEST(PreviewSampleRecords, MarkdownSampleBuildsOnlyWhatItNeeds)
{
    // Taken before the first sample is requested, so that it is a lower bound for the moment of
    // building.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Built concurrently from several threads, the value is still built once.
    std::shared_ptr<Transcript> seen[4];
    // Each thread writes a slot of its own and all are joined before the slots are read, so the
    // test itself needs no lock.
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = R::mockMarkdownTranscription(); });
    for (auto& thread : threads)
        thread.join();
    const auto markdown = seen[0];
    for (const auto& other : seen)
        EXPECT_EQ(other, markdown);

    // The parent chain runs from the Markdown sample over V2 to V1, which has no parent. V3 is not
    // on that chain.
    const auto v2 = R::mockCompletedTranscriptionV2();
    const auto v1 = R::mockCompletedTranscriptionV1();
    EXPECT_EQ(markdown->parentTranscriptionId(), v2->id());
    EXPECT_EQ(v2->parentTranscriptionId(), v1->id());
    EXPECT_FALSE(v1->parentTranscriptionId());
    // V3 was not needed and is built only now, so its age counts from now.
    const auto v3 = R::mockCompletedTranscriptionV3();
    EXPECT_GE(v3->createdAt().addSecs(900), markdown->createdAt().addSecs(900));
    // The sample is dated 900 seconds before its building. Adding them back gives the build time,
    // which has to lie between the start of the test and now.
    EXPECT_GE(markdown->createdAt().addSecs(900), before);
    EXPECT_LE(markdown->createdAt().addSecs(900), QDateTime::currentDateTimeUtc());
}

TEST(PreviewSampleRecords, ValuesAndSharing)
{
    const auto list = R::mockTranscriptions();
    ASSERT_EQ(list.size(), 9);
    // The list holds shared pointers, so equality means that the second call returns the very same
    // objects and not equal copies.
    EXPECT_EQ(list, R::mockTranscriptions());
    EXPECT_EQ(list[0], R::mockFailedTranscription());
    EXPECT_EQ(list[5], R::mockCompletedTranscriptionV1());
    EXPECT_EQ(list[8], R::mockCompletedTranscriptionV3());
    EXPECT_FALSE(list.contains(R::mockMarkdownTranscription()));

    const auto shared = R::multiTranscriptAudioRecording();
    EXPECT_EQ(shared->filename(), "meeting.m4a");
    EXPECT_EQ(shared->originalFilename(), "meeting.m4a");
    EXPECT_EQ(shared->filePath(), "/recordings/meeting.m4a");
    EXPECT_EQ(shared->duration(), 120);
    EXPECT_EQ(shared->sampleRate(), 16000);
    EXPECT_EQ(shared->bitRate(), 128000);
    EXPECT_EQ(shared->numberOfChannels(), 1);
    EXPECT_EQ(shared->audioFormat(), "m4a");
    for (const auto& t : {R::mockCompletedTranscriptionV1(), R::mockCompletedTranscriptionV2(),
             R::mockCompletedTranscriptionV3(), R::mockMarkdownTranscription()})
        EXPECT_EQ(t->audioRecording(), shared);
    // Collects the addresses of the recordings. Six samples giving six distinct addresses proves
    // that no two of them share a recording.
    QSet<AudioRecording*> own;
    for (const auto& t : {R::mockFailedTranscription(), R::mockProcessingTranscription(), R::mockLongTranscription(),
             R::mockTranscriptionTwo(), R::mockTranscriptionThree(), R::mockTranscriptionFour()}) {
        ASSERT_TRUE(t->audioRecording());
        EXPECT_NE(t->audioRecording(), shared);
        own.insert(t->audioRecording().get());
        EXPECT_FALSE(t->modelContext());
    }
    EXPECT_EQ(own.size(), 6);
    EXPECT_EQ(R::mockTranscriptionFour()->audioRecording()->duration(), 420);

    const auto failed = R::mockFailedTranscription();
    EXPECT_EQ(failed->status(), TranscriptionStatus::failed);
    // A failed sample carries no error message, so code that shows it has to cope with the status
    // alone.
    EXPECT_FALSE(failed->errorMessage());
    EXPECT_EQ(failed->text(), "");
    // An empty processed text is present; an optional without a value would not compare equal to
    // it.
    EXPECT_EQ(failed->processedText(), QString(""));
    EXPECT_FALSE(failed->transcriptionMode());
    EXPECT_EQ(failed->provider(), "openai");

    const auto v3 = R::mockCompletedTranscriptionV3();
    const auto markdown = R::mockMarkdownTranscription();
    EXPECT_EQ(v3->version(), 3);
    // V3 and the Markdown sample are siblings: both are active, have version 3 and name V2 as
    // parent. They share text and recording but differ in processed text and in the mode object.
    EXPECT_TRUE(v3->isActive() && markdown->isActive());
    EXPECT_EQ(v3->parentTranscriptionId(), markdown->parentTranscriptionId());
    EXPECT_EQ(v3->text(), markdown->text());
    EXPECT_EQ(markdown->processedText(), PreviewSamples::markdownDocument.toString());
    EXPECT_NE(v3->transcriptionMode(), markdown->transcriptionMode());
    EXPECT_EQ(v3->transcriptionMode()->name(), "Document Writing");
    EXPECT_EQ(v3->transcriptionMode()->kindRaw(), "system");
    EXPECT_FALSE(v3->enableDiarization());
    EXPECT_EQ(R::mockCompletedTranscriptionV1()->transcriptionMode()->icon(), "waveform");
    EXPECT_FALSE(R::mockCompletedTranscriptionV2()->isActive());
    // An unknown name gives a null pointer, not an exception.
    EXPECT_FALSE(R::transcript(u"noSuchSample"));
}

TEST(PreviewSampleRecords, LoadIntoAnInMemoryContainer)
{
    store::ModelContainer container(recordtest::recordSchema(), store::ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    const auto loaded = R::insertSamples(context);
    ASSERT_EQ(loaded.size(), 10);
    context.save();
    EXPECT_EQ(context.fetchCount<Transcript>(), 10);
    // One shared recording and six own ones; one mode object per sample that has one.
    EXPECT_EQ(context.fetchCount<AudioRecording>(), 7);
    // Ten samples but seven modes, so three samples have no mode.
    EXPECT_EQ(context.fetchCount<TranscriptionMode>(), 7);
    // A fresh set: the shared values stay out of every context.
    EXPECT_FALSE(loaded.contains(R::mockFailedTranscription()));
    EXPECT_FALSE(R::mockFailedTranscription()->modelContext());

    // No other sample recording lasts 120 seconds, so the duration picks out the shared one
    // without using its name.
    auto meeting = context.fetch(store::FetchDescriptor<AudioRecording>{AudioRecording::durationKey == 120.0});
    ASSERT_EQ(meeting.size(), 1);
    QList<qint64> versions;
    for (const auto& t : meeting.first()->transcriptionVersions())
        versions.append(t->version());
    // Version 3 appears twice because V3 and the Markdown sample both carry it. The comparison is
    // of lists, so the order of the relation counts as well.
    EXPECT_EQ(versions, QList<qint64>({1, 2, 3, 3}));
}

TEST(PreviewSampleRecords, SampleModesCarryTheirOneTool)
{
    struct Case {
        const char* mode;
        const char* tool; // nullptr: none
    };
    for (const Case& c : {Case{"Dictation", nullptr}, Case{"Email", "Email Formatting"},
             Case{"Document Writing", "Make professional"}}) {
        SCOPED_TRACE(c.mode);
        auto mode = R::sampleMode(QString::fromUtf8(c.mode));
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->kindRaw(), QStringLiteral("system"));
        EXPECT_FALSE(mode->modelContext());
        const auto tools = mode->toolDefinitions();
        if (!c.tool) {
            EXPECT_TRUE(tools.isEmpty());
            // Leaves the loop body before front() is called on the empty list.
            continue;
        }
        ASSERT_EQ(tools.size(), 1);
        EXPECT_EQ(tools.front()->name(), QString::fromUtf8(c.tool));
        // The tool has to point back at the mode that was asked for, so the relation is set from
        // both sides even though no context is involved.
        EXPECT_EQ(tools.front()->transcriptionMode(), mode);
    }
    EXPECT_FALSE(R::sampleMode(u"No such mode"));
}
