/*
 * Writes a version 5 store to disk, opens the same file under the current schema and checks the
 * one stage that lies between. The writer returns a snapshot and the ids and dates of chosen
 * records; its container ends with it, which frees the file for the migration. The test compares
 * snapshots before and after, apart from the listed differences, and then checks by hand the
 * values those differences let through. Opening the file once more must run no stage. A separate
 * test covers the version's declaration and its place in the plan.
 */
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema5.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/StoreVersionCheck.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v5 = orvix::AppSchema5;

namespace {

// What the stage from 5 to 6 may change: the modes' names and flags, the
// scope of loose tools, the capture time of transcripts with context, and
// what version 6 adds.
const test::AllowedDifferences kVersion5Allowed{
    .rewritten = {"TranscriptionMode.name", "TranscriptionMode.isDefault", "ToolDefinition.scope"},
    .added = {"TranscriptionMode.kindRaw", "TranscriptionMode.autoPasteTranscribedText",
        "TranscriptionMode.autoSubmitAfterPaste", "TranscriptionMode.captureApplicationContext",
        "Transcript.conversationSessions", "Transcript.contextFocusedInputText", "Transcript.contextCapturedAt",
        "Transcript.sourceURL"}};

// The ids outlive the container that made the records and are how the test finds them again under
// the current classes. The two creation dates are kept because the stage turns them into capture
// times.
struct Version5Store {
    test::StoreSnapshot before;
    QUuid filled, plain, fromFile, looseTool, ownedTool, voice, filledMode;
    QDateTime filledCreated, fromFileCreated;
};

// A version-5 file written through the version's own classes: every class,
// every property off its default and every relationship linked on one set of
// records, beside the records each rule of the stage looks at.
Version5Store writeVersion5Store(const QString& path)
{
    Version5Store written;
    ModelContainer container(AppSchema5::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    QStringList unfilled;
    // The recording and the transcript are used again below: the second transcript is linked to
    // the one and names the other as its parent.
    const auto [recording, mode, tool, transcript]
        = test::insertFilledOlderRecords<v5::AudioRecording, v5::TranscriptionMode, v5::ToolDefinition, v5::Transcript,
            v5::Speaker, v5::SpeakerSegment>(context, unfilled, true);
    // The agent has one case only.
    EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();
    written.filled = transcript->id();
    // Read back from the record, since the helper and not this function made it. The file
    // transcript below gets a date of its own choosing instead.
    written.filledCreated = transcript->createdAt();
    written.filledMode = mode->id();
    written.ownedTool = tool->id();

    // The second version of the recording, a dictation without context.
    auto second = v5::Transcript::make({.audioRecording = recording,
                                           .transcriptionMode = nullptr,
                                           .text = "plain",
                                           .version = 2,
                                           .parentTranscriptionId = transcript->id()},
        test::defaultSettings());
    // Like the filled records this one reaches the store, but through its recording and without a
    // call to insert(). It carries no context, which makes it the case the capture time must leave
    // empty.
    written.plain = second->id();
    // A file transcript with one piece of context.
    written.fromFileCreated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    auto fromFile = v5::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "file", .createdAt = written.fromFileCreated},
        test::defaultSettings());
    fromFile->setTranscriptionSource(TranscriptionSourceType(TranscriptionSourceType::file));
    // A single piece of context is enough for the stage to set a capture time; the other context
    // properties are not set here.
    fromFile->setSourceWebDomain("example.com");
    written.fromFile = fromFile->id();
    context.insert(fromFile);

    // The seven built-in modes, as version 5 seeded them.
    written.voice = test::insertOlderBuiltInModes<v5::TranscriptionMode>(context)->id();
    auto loose = v5::ToolDefinition::make({.name = "loose", .prompt = "Tidy."});
    written.looseTool = loose->id();
    context.insert(loose);
    // Saved before the snapshot is taken, so that the snapshot stands for what is in the file and
    // the later comparison starts from there.
    context.save();
    written.before = test::snapshotStore(context);
    return written;
}

} // namespace

TEST(SchemaVersion5Store, DeclaresItsElevenClassesAndJoinsThePlan)
{
    EXPECT_TRUE(AppSchema5::isDeclared());
    EXPECT_EQ(AppSchema5::models().entities().size(), 11);
    // A version joins the plan through a stage that starts from it, so the starting versions are
    // gathered and searched for 5.0.0.
    QList<SchemaVersion> planned;
    for (const auto& stage : AppSchemaMigrationPlan::plan().stages)
        planned.append(stage.fromVersion);
    EXPECT_TRUE(planned.contains(SchemaVersion{5, 0, 0}));
    EXPECT_TRUE(AppSchema5::didMigrateFromV4());
}

TEST(SchemaVersion5Store, FilledStoreReachesTheCurrentSchemaWithNothingLost)
{
    TempDir dir;
    const QString path = dir.filePath("v5.store");
    const Version5Store written = writeVersion5Store(path);
    // Makes sure the comparison further down has something to compare for each of the eleven
    // classes, as a class without records could lose its data without a difference showing.
    QSet<QString> entities;
    for (const auto& record : written.before)
        entities.insert(record.entity);
    EXPECT_EQ(entities.size(), 11);

    QStringList stages;
    {
        // The stages run while the container is being opened and write their names into the list
        // outside the block. A file of version 5 enters the plan at its own stage and skips the
        // earlier ones.
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        EXPECT_EQ(stages, QStringList{"5.0.0→6.0.0"}) << "only the last stage runs";
        auto& context = container.mainContext();
        // Compares the records without the properties the stage may touch. The new and rewritten
        // ones pass here whatever they hold, so the checks that follow are the ones that pin their
        // values.
        EXPECT_EQ(
            test::unexpectedDifferences(written.before, test::snapshotStore(context), kVersion5Allowed), QStringList());

        // Found by id, as the stage may have renamed it. The kind and the three flags below are
        // new in version 6, so the values come from the stage and not from the old file.
        const auto voice = test::storedRecord<TranscriptionMode>(context, written.voice);
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->name(), "Dictation");
        EXPECT_EQ(voice->kind(), TranscriptionModeKind::system);
        EXPECT_TRUE(voice->autoPasteTranscribedText());
        EXPECT_FALSE(voice->autoSubmitAfterPaste());
        EXPECT_TRUE(voice->captureApplicationContext());
        // The other six built-in modes, which with the one above make seven. Meeting is the
        // exception in both columns: it does not paste by itself, and it holds two tools where the
        // others hold one.
        const struct {
            const char* name;
            bool autoPaste;
            int tools;
        } systemModes[] = {{"Notes", true, 1}, {"Email", true, 1}, {"Document Writing", true, 1},
            {"Vibe Coding", true, 1}, {"Prompt Improver", true, 1}, {"Meeting", false, 2}};
        for (const auto& expected : systemModes) {
            SCOPED_TRACE(expected.name);
            const auto found = context.fetch(
                FetchDescriptor<TranscriptionMode>{TranscriptionMode::nameKey == QString(expected.name), {}, {}});
            // Exactly one match per name shows that the stage updated the stored modes and did not
            // add new ones beside them. It also guards the access to the first element.
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(found[0]->kind(), TranscriptionModeKind::system);
            EXPECT_TRUE(found[0]->isDefault());
            EXPECT_EQ(found[0]->autoPasteTranscribedText(), expected.autoPaste);
            EXPECT_EQ(found[0]->toolDefinitions().size(), expected.tools);
            for (const auto& tool : found[0]->toolDefinitions())
                EXPECT_EQ(tool->scope(), ToolScope::transcription);
        }
        // The loose tool belongs to no mode, so the stage's rule puts it in the writing scope. The
        // owned tool had that scope already and keeps it, whereas the tools of the built-in modes
        // above stay with transcription.
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.looseTool)->scope(), ToolScope::writing);
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.ownedTool)->scope(), ToolScope::writing)
            << "as stored";

        // The filled transcript has context, so its creation time becomes the capture time. The
        // focused input text and the source URL are new as well, but the old file has nothing to
        // fill them from and they stay empty.
        const auto filled = test::storedRecord<Transcript>(context, written.filled);
        EXPECT_EQ(filled->contextCapturedAt(), written.filledCreated);
        EXPECT_EQ(filled->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::file));
        EXPECT_EQ(filled->contextFocusedInputText(), std::nullopt);
        EXPECT_EQ(filled->sourceURL(), std::nullopt);
        EXPECT_EQ(
            test::storedRecord<Transcript>(context, written.fromFile)->contextCapturedAt(), written.fromFileCreated);
        // The counterpart without context: no capture time may be made up for it. Its recording
        // still lists two versions, this one and the filled transcript, so the link survived on
        // both sides.
        const auto plain = test::storedRecord<Transcript>(context, written.plain);
        EXPECT_EQ(plain->contextCapturedAt(), std::nullopt);
        EXPECT_EQ(plain->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::dictation));
        EXPECT_EQ(plain->audioRecording()->transcriptionVersions().size(), 2);
    }
    // Emptied so that the list shows the second opening alone. The first container closed with the
    // block, so this one has to recognise the file as current from what was written to disk.
    stages.clear();
    ModelContainer reopened(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
        ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}
