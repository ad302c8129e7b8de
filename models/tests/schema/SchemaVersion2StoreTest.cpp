#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema2.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "schema/RecordClock.h"
#include "schema/StoreVersionCheck.h"
#include "schema/v1/CustomAIModel.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "store/StoreError.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace v2 = orvix::AppSchema2;

namespace {

// Version 2 stores seconds only: stage 2→3 adds the milliseconds at 0, and the
// step before 3→4 fills them from the seconds.
SqlValue v2CarriedMilliseconds(const test::StoredRecord& old)
{
    return SqlValue::fromInteger(qint64(old.values.value("transcriptionDuration").real * 1000));
}

// What the stages from 2 to 6 may change. From 2 to 3: custom models gain
// their endpoint fields, transcripts the two millisecond fields (the
// configurations keep their stored text and read in the new type). From 3
// on, what the version-3 store test allows.
const test::AllowedDifferences kVersion2Allowed{.rewritten = {"TranscriptionMode.name", "TranscriptionMode.isDefault"},
    .carried = {{.from = "Transcript.transcriptionDuration",
        .to = "Transcript.transcriptionDurationMs",
        .fromRecord = &v2CarriedMilliseconds}},
    .added = {"CustomAIModel.customEndpointBaseURL", "CustomAIModel.customEndpointHeaderName",
        "CustomAIModel.apiKeyKeychainKey", "Transcript.llmDurationMs", "ToolDefinition.scope",
        "ToolDefinition.isWritingToolEligible", "ToolDefinition.isStarred", "ToolDefinition.lastUsedAt",
        "ToolDefinition.shortcutName", "ToolDefinition.icon", "Transcript.name", "Transcript.submittedText",
        "Transcript.submittedAt", "Transcript.llmModelId", "Transcript.llmProviderId", "Transcript.sourceAppBundleId",
        "Transcript.sourceAppName", "Transcript.sourceWindowTitle", "Transcript.sourceWebDomain",
        "Transcript.contextClipboardText", "Transcript.transcriptionSource", "Transcript.metadataJson",
        "Transcript.embeddingModelId", "Transcript.embeddingTextVersion", "Transcript.embeddingState",
        "Transcript.embeddingId", "TranscriptionMode.kindRaw", "TranscriptionMode.autoPasteTranscribedText",
        "TranscriptionMode.autoSubmitAfterPaste", "TranscriptionMode.captureApplicationContext",
        "Transcript.conversationSessions", "Transcript.contextFocusedInputText", "Transcript.contextCapturedAt",
        "Transcript.sourceURL"}};

struct Version2Store {
    test::StoreSnapshot before;
    QUuid completed, retranscribed, voice, grok, unknownProvider;
    // Per access text, the mode and the tool that hold it.
    QHash<QString, QUuid> modes, tools;
};

const char* const kVersion2AccessTexts[] = {"direct", "local", "by-carrier-pigeon"};

// A version-2 file written through the version's own classes: every class,
// every property off its default and every relationship linked on one set of
// records, beside the records each rule of the stages looks at.
Version2Store writeVersion2Store(const QString& path)
{
    Version2Store written;
    QDateTime now = QDateTime(QDate(2024, 11, 5), QTime(14, 0), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    ModelContainer container(AppSchema2::versioned(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    QStringList unfilled;
    test::insertFilledOlderRecords<v2::AudioRecording, v2::TranscriptionMode, v2::ToolDefinition, v2::Transcript,
        v2::Speaker, v2::SpeakerSegment, AppSchema1::CustomAIModel>(context, unfilled, false,
        test::storedText(R"({"modelId": "m", "providerId": "groq", "accessTypeRaw": "direct"})"));
    // The agent has one case only.
    EXPECT_EQ(unfilled, QStringList{"ToolCall.agent"}) << unfilled.join(", ").toStdString();

    const auto voice = test::insertOlderBuiltInModes<v2::TranscriptionMode>(context);
    written.voice = voice->id();

    // Configurations with each access text, an unknown one among them.
    for (const char* access : kVersion2AccessTexts) {
        const AppSchema1::ModelConfig config(QStringLiteral("model-") + access, "deepgram", QString(access));
        auto tool
            = v2::ToolDefinition::make({.name = QString("tool ") + access, .prompt = "Tidy.", .modelConfig = config});
        auto mode = v2::TranscriptionMode::make(
            {.name = QString("mode ") + access, .toolDefinitions = {tool}, .sttModelConfig = config});
        context.insert(mode);
        written.modes.insert(access, mode->id());
        written.tools.insert(access, tool->id());
    }

    // Custom models whose providers an earlier spelling and an unknown text name.
    auto grok = AppSchema1::CustomAIModel::make({.name = "Fast", .modelId = "llama-3.3-70b"});
    grok->setProviderRaw("Grok");
    auto unknown = AppSchema1::CustomAIModel::make(
        {.name = "Elsewhere", .modelId = "x-1", .modelType = AIModelType::transcription, .metadata = "{}"});
    unknown->setProviderRaw("mistral");
    context.insert(grok);
    context.insert(unknown);
    written.grok = grok->id();
    written.unknownProvider = unknown->id();

    // A recording with two versions, the later one with speakers and segments,
    // each completed 42.25 s after it began.
    auto recording
        = v2::AudioRecording::make({.filename = "talk.m4a", .filePath = "/tmp/talk.m4a", .audioFormat = "m4a"});
    context.insert(recording);
    recording->setTranscription("first", voice, test::defaultSettings());
    const auto first = recording->activeTranscription();
    auto completed = recording->retranscribe(voice, "again", test::defaultSettings());
    completed->createSegmentsFromWords({WordData{"Hi", 0, 1, 0.9, 0}, WordData{" there", 1, 2, 0.7, 1}});
    now = now.addMSecs(42'250);
    completed->complete("again");
    EXPECT_EQ(completed->transcriptionDuration(), 42.25);
    EXPECT_EQ(completed->speakerCount(), 2);
    written.completed = completed->id();
    written.retranscribed = first->id();
    context.save();
    written.before = test::snapshotStore(context);
    return written;
}

QByteArray v2FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SchemaVersion2Store, DeclaresItsTenClassesWithVersionOnesCustomModelAndJoinsThePlan)
{
    EXPECT_TRUE(AppSchema2::isDeclared());
    const Schema schema = AppSchema2::models();
    QStringList names;
    for (const auto* entity : schema.entities())
        names.append(entity->name);
    EXPECT_EQ(names,
        (QStringList{"AudioRecording", "CustomAIModel", "Speaker", "SpeakerSegment", "TextReplacement",
            "ToolDefinition", "ToolCall", "TranscriptionMode", "VocabularyWord", "Transcript"}));
    EXPECT_EQ(schema.entity(u"CustomAIModel")->properties.size(), 8);
    const auto plan = AppSchemaMigrationPlan::plan();
    EXPECT_TRUE(std::any_of(plan.stages.begin(), plan.stages.end(), [](const MigrationStage& s) {
        return s.fromVersion == SchemaVersion{2, 0, 0} && s.toVersion == SchemaVersion{3, 0, 0};
    }));
}

TEST(SchemaVersion2Store, FilledStoreReachesTheCurrentSchemaWithModelsCustomModelsAndDurationsKept)
{
    TempDir dir;
    const QString path = dir.filePath("v2.store");
    const Version2Store written = writeVersion2Store(path);
    QSet<QString> entities;
    for (const auto& record : written.before)
        entities.insert(record.entity);
    EXPECT_EQ(entities.size(), 10);

    QStringList stages;
    {
        ModelContainer container(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
            ModelConfiguration::file(path));
        EXPECT_EQ(
            stages, (QStringList{"2.0.0→3.0.0", "3.0.0→4.0.0 before", "3.0.0→4.0.0", "4.0.0→5.0.0", "5.0.0→6.0.0"}));
        auto& context = container.mainContext();
        EXPECT_EQ(
            test::unexpectedDifferences(written.before, test::snapshotStore(context), kVersion2Allowed), QStringList());

        // The three texts of every configuration, verbatim, and no custom model id.
        for (const char* access : kVersion2AccessTexts) {
            SCOPED_TRACE(access);
            const auto mode = test::storedRecord<TranscriptionMode>(context, written.modes.value(access));
            const auto tool = test::storedRecord<ToolDefinition>(context, written.tools.value(access));
            ASSERT_TRUE(mode && tool);
            for (const std::optional<ModelConfig>& config : {mode->sttModelConfig(), tool->modelConfig()}) {
                ASSERT_TRUE(config);
                EXPECT_EQ(config->modelId, QStringLiteral("model-") + access);
                EXPECT_EQ(config->providerId, "deepgram");
                EXPECT_EQ(config->accessTypeRaw, access);
                EXPECT_EQ(config->customModelId, std::nullopt);
            }
        }

        // Custom models keep their eight values and gain the endpoint fields, absent.
        const auto grok = test::storedRecord<CustomAIModel>(context, written.grok);
        ASSERT_TRUE(grok);
        EXPECT_EQ(grok->providerRaw(), "Grok");
        EXPECT_EQ(grok->provider(), AIProvider::Configurable::groq);
        EXPECT_EQ(grok->name(), "Fast");
        EXPECT_EQ(grok->modelId(), "llama-3.3-70b");
        EXPECT_EQ(grok->customEndpointBaseURL(), "");
        EXPECT_EQ(grok->customEndpointHeaderName(), std::nullopt);
        EXPECT_EQ(grok->apiKeyKeychainKey(), std::nullopt);
        EXPECT_FALSE(grok->usesCustomEndpoint());
        const auto unknown = test::storedRecord<CustomAIModel>(context, written.unknownProvider);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->providerRaw(), "mistral");
        EXPECT_EQ(unknown->provider(), AIProvider::Configurable::openai);
        EXPECT_EQ(unknown->modelType(), AIModelType::transcription);
        EXPECT_EQ(unknown->metadata(), "{}");

        // 42.25 s became 42,250 ms; the language model's time starts at 0.
        const auto completed = test::storedRecord<Transcript>(context, written.completed);
        ASSERT_TRUE(completed);
        EXPECT_EQ(completed->transcriptionDurationMs(), 42'250);
        EXPECT_EQ(completed->llmDurationMs(), 0);
        EXPECT_EQ(completed->audioRecording()->transcriptionVersions().size(), 2);
        EXPECT_EQ(completed->sortedSpeakers().size(), 2);
        EXPECT_EQ(completed->sortedSpeakerSegments().size(), 2);
        EXPECT_EQ(test::storedRecord<Transcript>(context, written.retranscribed)->isActive(), false);

        EXPECT_EQ(test::storedRecord<TranscriptionMode>(context, written.voice)->name(), "Dictation");
        const auto email
            = context.fetch(FetchDescriptor<ToolDefinition>{ToolDefinition::nameKey == QString("Email Formatting")});
        ASSERT_EQ(email.size(), 1);
        EXPECT_EQ(
            email[0]->modelConfig(), ModelConfig("cerebras/gpt-oss-120b", "cerebras", ModelAccessType::serverMediated))
            << "version 2's literal, read as the current configuration";
    }
    stages.clear();
    ModelContainer reopened(AppSchema6::versioned(), test::loggingStages(AppSchemaMigrationPlan::plan(), stages),
        ModelConfiguration::file(path));
    EXPECT_TRUE(stages.isEmpty()) << "a current store runs no stage";
}

// A configuration that version 1's form reads but the current one does not
// (a custom model id that is a number) would read as absent after the stage
// and be lost at the next save: the migration fails and leaves the file.
TEST(SchemaVersion2Store, AConfigurationTheCurrentFormCannotReadFailsTheStageAndLeavesTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("v2.store");
    {
        ModelContainer container(AppSchema2::versioned(), ModelConfiguration::file(path));
        container.mainContext().insert(v2::TranscriptionMode::make({.name = "Mine"}));
        container.mainContext().save();
    }
    // Written as another writer could have left it: version 1's form ignores
    // the key it does not know.
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec(R"(UPDATE "TranscriptionMode" SET "sttModelConfig" = '{"modelId": "m", "providerId": "p", )"
                R"("accessTypeRaw": "direct", "customModelId": 7}')");
    }
    {
        ModelContainer container(AppSchema2::versioned(), ModelConfiguration::file(path));
        const auto modes = container.mainContext().fetch<v2::TranscriptionMode>();
        ASSERT_EQ(modes.size(), 1);
        EXPECT_EQ(modes[0]->sttModelConfig(), AppSchema1::ModelConfig("m", "p", "direct")) << "version 2 reads it";
    }
    const QByteArray before = v2FileBytes(path);
    try {
        ModelContainer container(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
        ADD_FAILURE() << "the migration should fail";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.errorDescription().contains("TranscriptionMode.sttModelConfig"))
            << error.errorDescription().toStdString();
    }
    EXPECT_EQ(v2FileBytes(path), before);
    EXPECT_FALSE(QFile::exists(path + "-wal") && QFile(path + "-wal").size() > 0);
}
