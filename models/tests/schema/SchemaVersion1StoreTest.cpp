/*
 * Checks that a store file written with version 1's classes can be opened as version 6 without
 * losing data. A helper fills such a file, saves it, and returns a snapshot of its records with
 * the ids of those to look up later. The main test then opens the file under the migration plan,
 * logs the stages that run, and compares a new snapshot with the old one, accepting only a listed
 * set of differences. The writer's container must be gone before the file is migrated, so what
 * passes between the two steps is plain values, not live records. A last opening shows that a
 * migrated file needs no further stage.
 */
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema1.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/RecordClock.h"
#include "schema/StoreVersionCheck.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/CustomAIModel.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v1 = orvix::AppSchema1;

namespace {

// Version 1 stores seconds only: stage 2→3 adds the milliseconds at 0, and the
// step before 3→4 fills them from the seconds.
SqlValue v1CarriedMilliseconds(const test::StoredRecord& old)
{
    // The conversion to qint64 drops a fraction of a millisecond rather than rounding it. A
    // duration of 12.5 seconds becomes 12500.
    return SqlValue::fromInteger(qint64(old.values.value("transcriptionDuration").real * 1000));
}

// Stage 1→2 adds the selected text of the context, absent; from 2 on, what
// the version-2 store test allows.
const test::AllowedDifferences kVersion1Allowed{.rewritten = {"TranscriptionMode.name", "TranscriptionMode.isDefault"},
    .carried = {{.from = "Transcript.transcriptionDuration",
        .to = "Transcript.transcriptionDurationMs",
        .fromRecord = &v1CarriedMilliseconds}},
    .added = {"Transcript.contextSelectedText", "CustomAIModel.customEndpointBaseURL",
        "CustomAIModel.customEndpointHeaderName", "CustomAIModel.apiKeyKeychainKey", "Transcript.llmDurationMs",
        "ToolDefinition.scope", "ToolDefinition.isWritingToolEligible", "ToolDefinition.isStarred",
        "ToolDefinition.lastUsedAt", "ToolDefinition.shortcutName", "ToolDefinition.icon", "Transcript.name",
        "Transcript.submittedText", "Transcript.submittedAt", "Transcript.llmModelId", "Transcript.llmProviderId",
        "Transcript.sourceAppBundleId", "Transcript.sourceAppName", "Transcript.sourceWindowTitle",
        "Transcript.sourceWebDomain", "Transcript.contextClipboardText", "Transcript.transcriptionSource",
        "Transcript.metadataJson", "Transcript.embeddingModelId", "Transcript.embeddingTextVersion",
        "Transcript.embeddingState", "Transcript.embeddingId", "TranscriptionMode.kindRaw",
        "TranscriptionMode.autoPasteTranscribedText", "TranscriptionMode.autoSubmitAfterPaste",
        "TranscriptionMode.captureApplicationContext", "Transcript.conversationSessions",
        "Transcript.contextFocusedInputText", "Transcript.contextCapturedAt", "Transcript.sourceURL"}};

// Ids are kept instead of objects because the records belong to a container that closes when the
// writer returns, and the migrated records are read through different classes.
struct Version1Store {
    test::StoreSnapshot before;
    QUuid first, second, voice, looseTool;
    QList<QUuid> speakers, segments;
};

// A version-1 file written through the version's own classes: every class,
// every property off its default and every relationship linked on one set of
// records, the built-in modes with their tools, a tool in no mode, and a
// recording whose versions, speakers and segments the version's own
// operations made.
Version1Store writeVersion1Store(const QString& path)
{
    Version1Store written;
    QDateTime now = QDateTime(QDate(2024, 6, 3), QTime(9, 30), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    // Container and clock are both local, so the file is closed and the clock override ends on
    // return, before the caller opens the store again.
    ModelContainer container(AppSchema1::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    QStringList unfilled;
    test::insertFilledOlderRecords<v1::AudioRecording, v1::TranscriptionMode, v1::ToolDefinition, v1::Transcript,
        v1::Speaker, v1::SpeakerSegment, v1::CustomAIModel>(context, unfilled, false,
        test::storedText(R"({"modelId": "m", "providerId": "groq", "accessTypeRaw": "direct"})"));
    // The helper reports the properties it could not move off their defaults. Exactly this one is
    // expected, so a newly added property that goes unfilled fails here instead of passing through
    // the migration untested.
    EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();

    const auto voice = test::insertOlderBuiltInModes<v1::TranscriptionMode>(context);
    written.voice = voice->id();
    auto loose = v1::ToolDefinition::make({.name = "Loose", .prompt = "Tidy."});
    // No mode refers to this tool, so it has to be inserted directly to reach the store.
    context.insert(loose);
    written.looseTool = loose->id();

    // Version 1 by setTranscription, version 2 by retranscribe, completed
    // 12.5 s after it began; its speakers and segments by their own makers.
    auto recording
        = v1::AudioRecording::make({.filename = "talk.wav", .filePath = "/tmp/talk.wav", .audioFormat = "wav"});
    context.insert(recording);
    // The padding is deliberate input: the stored text is expected to be trimmed to "first" when
    // it is read after migration.
    recording->setTranscription("  first  ", voice, test::defaultSettings());
    const auto first = recording->activeTranscription();
    auto second = recording->retranscribe(voice, "again", test::defaultSettings());
    // The two speakers take turns second by second. Speaker 0 gets the segments starting at 0, 2,
    // 4, 6 and 8, speaker 1 those at 1, 3, 5, 7 and 9; for number 1 and i 2 the segment runs from
    // 5 to 6 and has index 5.
    for (qint64 number : {0, 1}) {
        auto speaker = v1::Speaker::createFromBackend(number, second);
        for (qint64 i = 0; i < 5; ++i) {
            auto segment = v1::SpeakerSegment::createFromBackend(QStringLiteral("words %1").arg(i),
                double(i * 2 + number), double(i * 2 + number + 1), 2, 0.8, i * 2 + number);
            segment->setTranscript(second);
            segment->updateSpeaker(speaker);
            written.segments.append(segment->id());
        }
        written.speakers.append(speaker->id());
    }
    // Advancing the clock after the segments are made but before complete gives the second version
    // its duration. 12.5 has an exact binary form, so the equality check below needs no tolerance.
    now = now.addMSecs(12'500);
    second->complete("again");
    EXPECT_EQ(second->transcriptionDuration(), 12.5);
    written.first = first->id();
    written.second = second->id();
    context.save();
    // Taken after the save and while the context still exists, this is the reference that the
    // migrated store is compared with.
    written.before = test::snapshotStore(context);
    return written;
}

} // namespace

TEST(SchemaVersion1Store, DeclaresItsTenClassesAndCompletesThePlan)
{
    EXPECT_TRUE(AppSchema1::isDeclared());
    QStringList names;
    const Schema schema = AppSchema1::models();
    for (const auto* entity : schema.entities())
        names.append(entity->name);
    // The comparison is by order as well as by name, so moving a class within the schema's
    // declaration fails here too.
    EXPECT_EQ(names,
        (QStringList{"AudioRecording", "CustomAIModel", "Speaker", "SpeakerSegment", "TextReplacement",
            "ToolDefinition", "ToolCall", "TranscriptionMode", "VocabularyWord", "Transcript"}));
    const auto plan = AppSchemaMigrationPlan::plan();
    // Stops here on a wrong count, because the lines below index the first stage directly.
    ASSERT_EQ(plan.stages.size(), 5);
    EXPECT_EQ(plan.stages[0].fromVersion, (SchemaVersion{1, 0, 0}));
    EXPECT_TRUE(plan.stages[0].isLightweight());
}

TEST(SchemaVersion1Store, FilledStoreRunsAllFiveStagesAndLosesNothing)
{
    TempDir dir;
    const QString path = dir.filePath("v1.store");
    const Version1Store written = writeVersion1Store(path);
    QSet<QString> entities;
    for (const auto& record : written.before)
        entities.insert(record.entity);
    // Ten distinct entity names mean that each declared class has at least one record. Without
    // that, the comparison after migration could pass while saying nothing about an empty class.
    EXPECT_EQ(entities.size(), 10);

    QStringList stages;
    {
        // Opening the version 1 file with the version 6 schema is what runs the migration. The
        // wrapped plan records each step in stages, and the inner scope closes this container
        // before the file is opened again below.
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        // Five stages give six entries, because the step that runs before 3→4 is logged on its
        // own. Its place in the list shows that it runs once the store has reached version 3.
        EXPECT_EQ(stages,
            (QStringList{
                "1.0.0→2.0.0", "2.0.0→3.0.0", "3.0.0→4.0.0 before", "3.0.0→4.0.0", "4.0.0→5.0.0", "5.0.0→6.0.0"}));
        EXPECT_FALSE(container.backupPath().isEmpty()) << "the file is copied aside before the first stage";
        auto& context = container.mainContext();
        // An empty list means that each difference between the snapshots is covered by the allowed
        // rewritten, carried or added properties.
        EXPECT_EQ(
            test::unexpectedDifferences(written.before, test::snapshotStore(context), kVersion1Allowed), QStringList());

        const auto second = test::storedRecord<Transcript>(context, written.second);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->contextSelectedText(), std::nullopt);
        // The 12.5 seconds written by version 1 arrive here as 12.5 × 1000 milliseconds.
        EXPECT_EQ(second->transcriptionDurationMs(), 12'500);
        EXPECT_EQ(second->version(), 2);
        EXPECT_EQ(second->parentTranscriptionId(), written.first);
        EXPECT_EQ(second->sortedSpeakers().size(), 2);
        // Two speakers with five segments each make ten, so the links from the transcript survived
        // along with the records.
        EXPECT_EQ(second->sortedSpeakerSegments().size(), 10);
        const auto first = test::storedRecord<Transcript>(context, written.first);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text(), "first");
        EXPECT_FALSE(first->isActive());
        EXPECT_TRUE(first->supersededAt());

        EXPECT_EQ(test::storedRecord<TranscriptionMode>(context, written.voice)->name(), "Dictation");
        const auto loose = test::storedRecord<ToolDefinition>(context, written.looseTool);
        ASSERT_TRUE(loose);
        // The missing link must stay missing: migration neither drops a tool without a mode nor
        // attaches it to one.
        EXPECT_EQ(loose->transcriptionMode(), nullptr);
        const auto email
            = context.fetch(FetchDescriptor<ToolDefinition>{ToolDefinition::nameKey == QString("Email Formatting")});
        // Exactly one match is required before the element is read, which also shows that the
        // built-in tool was not duplicated on the way.
        ASSERT_EQ(email.size(), 1);
        EXPECT_EQ(email[0]->modelConfig(), std::nullopt) << "version 1's Email tool names no model";
    }
    // The log still holds the first opening's entries; left in place, they would make the check
    // for an empty list fail.
    stages.clear();
    ModelContainer reopened(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
        ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}
