/*
 * Writes a version 4 store to disk, opens the same file under the current schema and checks what
 * the two migration stages made of it. The writer returns a snapshot of the stored records with
 * the ids of those worth a closer look. The migration test first compares that snapshot with one
 * taken afterwards, letting through only the listed differences, and then checks the values behind
 * those differences by id or name. The writer's container has to be gone before the file is opened
 * again. A separate test checks that the version declares its classes and has a stage in the plan.
 */
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/StoreVersionCheck.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v4 = orvix::AppSchema4;

namespace {

// What the stages from 4 to 5 and from 5 to 6 may change. From 4 to 5: tools
// gain an icon, and a tool in no mode gets the writing scope. From 5 to 6:
// the modes' names and flags, the scope of loose tools, the capture time of
// transcripts with context, and what version 6 adds.
const test::AllowedDifferences kVersion4Allowed{
    .rewritten = {"TranscriptionMode.name", "TranscriptionMode.isDefault", "ToolDefinition.scope"},
    .added = {"ToolDefinition.icon", "TranscriptionMode.kindRaw", "TranscriptionMode.autoPasteTranscribedText",
        "TranscriptionMode.autoSubmitAfterPaste", "TranscriptionMode.captureApplicationContext",
        "Transcript.conversationSessions", "Transcript.contextFocusedInputText", "Transcript.contextCapturedAt",
        "Transcript.sourceURL"}};

// Carries ids, a date and the snapshot but no record pointers, because the container the records
// belong to ends with the writer. The test uses the ids to find the same records again as objects
// of the current classes.
struct Version4Store {
    test::StoreSnapshot before;
    QUuid filled, dictated, fromFile, looseTool, ownedTool, voice;
    QList<QUuid> writingTools;
    QDateTime fromFileCreated;
};

// A version-4 file written through the version's own classes: every class,
// every property off its default and every relationship linked on one set of
// records, beside the records each rule of the stages looks at.
Version4Store writeVersion4Store(const QString& path)
{
    Version4Store written;
    ModelContainer container(AppSchema4::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    QStringList unfilled;
    // The helper inserts a linked set of records and reports the properties it could not move off
    // their defaults. The expectation below names the one permitted, so a new property the helper
    // cannot fill fails here and does not go untested.
    const auto [recording, mode, tool, transcript]
        = test::insertFilledOlderRecords<v4::AudioRecording, v4::TranscriptionMode, v4::ToolDefinition, v4::Transcript,
            v4::Speaker, v4::SpeakerSegment>(context, unfilled, true);
    // The agent has one case only.
    EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();
    written.filled = transcript->id();
    written.ownedTool = tool->id();

    // The recording's second version, a dictation with context of its own.
    auto dictated = v4::Transcript::make({.audioRecording = recording,
                                             .transcriptionMode = nullptr,
                                             .text = "dictated",
                                             .version = 2,
                                             .parentTranscriptionId = transcript->id()},
        test::defaultSettings());
    dictated->setSourceAppBundleId("org.kde.kate");
    dictated->setContextSelectedText("selected");
    // This transcript is not passed to insert(). It joins the store through its link to the
    // recording, which is already in the context, and the test relies on that when it looks the id
    // up later.
    written.dictated = dictated->id();
    // A file transcript with context, metadata and embedding fields.
    written.fromFileCreated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    auto fromFile = v4::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "file", .createdAt = written.fromFileCreated},
        test::defaultSettings());
    fromFile->setTranscriptionSource(TranscriptionSourceType::file);
    // The web domain is a piece of context, and it is what makes the stage from 5 to 6 give this
    // transcript a capture time. The fixed creation date above lets the test tell that date from
    // the moment of the migration.
    fromFile->setSourceWebDomain("example.com");
    fromFile->setMetadataJson(QByteArray(R"({"pages": 2})"));
    fromFile->setEmbeddingModelId("embed");
    fromFile->setEmbeddingTextVersion("1");
    fromFile->setEmbeddingState("done");
    fromFile->setEmbeddingId("e-1");
    written.fromFile = fromFile->id();
    context.insert(fromFile);

    // The seven built-in modes and the writing tools, as version 4 seeded them.
    written.voice = test::insertOlderBuiltInModes<v4::TranscriptionMode>(context)->id();
    // The ids are noted because the test returns to these tools to see that the stage adds the
    // icon property without filling it in.
    for (const auto& writing : v4::ToolDefinition::defaultWritingTools()) {
        written.writingTools.append(writing->id());
        context.insert(writing);
    }
    auto loose = v4::ToolDefinition::make({.name = "loose", .prompt = "Tidy."});
    written.looseTool = loose->id();
    context.insert(loose);
    context.save();
    // Taken after the save and from the context that wrote the records, so it describes the file
    // as the migration will find it.
    written.before = test::snapshotStore(context);
    return written;
}

} // namespace

TEST(SchemaVersion4Store, DeclaresItsElevenClassesAndJoinsThePlan)
{
    EXPECT_TRUE(AppSchema4::isDeclared());
    const Schema schema = AppSchema4::models();
    QStringList names;
    for (const auto* entity : schema.entities())
        names.append(entity->name);
    // The comparison is of whole lists, so the order in which the schema names its classes is
    // pinned along with their number.
    EXPECT_EQ(names,
        (QStringList{"AudioRecording", "CustomAIModel", "Speaker", "SpeakerSegment", "TextReplacement",
            "ToolDefinition", "ToolCall", "TranscriptionMode", "VocabularyWord", "Transcript",
            "WritingToolInvocation"}));
    // Gathers the version each stage starts from. Without a stage starting at 4.0.0 the plan would
    // have no step leading out of a version 4 file.
    QList<SchemaVersion> planned;
    for (const auto& stage : AppSchemaMigrationPlan::plan().stages)
        planned.append(stage.fromVersion);
    EXPECT_TRUE(planned.contains(SchemaVersion{4, 0, 0}));
    EXPECT_TRUE(AppSchema4::didMigrateFromV3());
}

TEST(SchemaVersion4Store, FilledStoreReachesTheCurrentSchemaWithFileTranscriptsKeptAsFiles)
{
    TempDir dir;
    const QString path = dir.filePath("v4.store");
    const Version4Store written = writeVersion4Store(path);
    // Collects the distinct classes in the snapshot. Eleven means that each declared class has at
    // least one stored record; a class without one would pass the comparison below unnoticed.
    QSet<QString> entities;
    for (const auto& record : written.before)
        entities.insert(record.entity);
    EXPECT_EQ(entities.size(), 11);

    QStringList stages;
    {
        // Opening the container is what runs the stages; the log is read straight after. It is
        // declared outside the block, so it outlives the container and can be used again for the
        // second opening.
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        EXPECT_EQ(stages, (QStringList{"4.0.0→5.0.0", "5.0.0→6.0.0"}));
        auto& context = container.mainContext();
        // An empty list means that nothing changed outside the allowed properties. For the allowed
        // ones this says nothing about the new values, which is why modes, scopes and capture
        // times are checked one by one below.
        EXPECT_EQ(
            test::unexpectedDifferences(written.before, test::snapshotStore(context), kVersion4Allowed), QStringList());

        const struct {
            QUuid id;
            TranscriptionSourceType source;
        } sources[] = {{written.fromFile, TranscriptionSourceType::file},
            {written.filled, TranscriptionSourceType::file}, {written.dictated, TranscriptionSourceType::dictation}};
        // Both sources must survive: the filled transcript and the file one hold a value other
        // than the default, the dictated one holds the default. A stage that reset the source
        // would fail the first two.
        for (const auto& expected : sources) {
            const auto t = test::storedRecord<Transcript>(context, expected.id);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->transcriptionSource(), expected.source) << t->text().toStdString();
        }
        const auto fromFile = test::storedRecord<Transcript>(context, written.fromFile);
        // The capture time is filled from the transcript's creation time, not from the time the
        // stage ran.
        EXPECT_EQ(fromFile->contextCapturedAt(), written.fromFileCreated);
        EXPECT_EQ(fromFile->metadataJson(), QByteArray(R"({"pages": 2})"));
        EXPECT_EQ(fromFile->embeddingId(), "e-1");
        const auto dictated = test::storedRecord<Transcript>(context, written.dictated);
        // The filled transcript and the dictated one share a recording, so both ends of that
        // relationship have to come through for the count to be two.
        EXPECT_EQ(dictated->audioRecording()->transcriptionVersions().size(), 2);

        // Looked up by id, because the name is one of the values the stage may rewrite.
        EXPECT_EQ(test::storedRecord<TranscriptionMode>(context, written.voice)->name(), "Dictation");
        EXPECT_EQ(context.fetchCount(FetchDescriptor<TranscriptionMode>{TranscriptionMode::isDefaultKey == true}), 8)
            << "the seven built-in modes and the filled one";
        for (const QUuid& id : written.writingTools) {
            const auto writing = test::storedRecord<ToolDefinition>(context, id);
            EXPECT_EQ(writing->scope(), ToolScope::writing);
            EXPECT_EQ(writing->icon(), std::nullopt);
        }
        // The loose tool is in no mode and so falls under the rule that gives the writing scope.
        // The owned tool is linked to a mode and had this scope before the migration, so for it
        // the same value means that nothing was changed.
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.looseTool)->scope(), ToolScope::writing);
        EXPECT_EQ(test::storedRecord<ToolDefinition>(context, written.ownedTool)->scope(), ToolScope::writing)
            << "as stored";
        // Fetched by name, since the helper that seeds the modes hands back just one of them. The
        // tool is also the counterpart to the loose one: it belongs to a mode and must not be
        // given the writing scope.
        const auto email
            = context.fetch(FetchDescriptor<ToolDefinition>{ToolDefinition::nameKey == QString("Email Formatting")});
        ASSERT_EQ(email.size(), 1);
        EXPECT_EQ(email[0]->scope(), ToolScope::transcription) << "a mode's tool keeps its scope";
        EXPECT_EQ(email[0]->modelConfig(), AIModel::defaultLLMModel().config());
    }
    // The log still holds the two stages of the first opening and has to be emptied, or the check
    // for no stages would fail. The block above has closed the first container, so the version is
    // read from the file anew.
    stages.clear();
    ModelContainer reopened(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
        ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}
