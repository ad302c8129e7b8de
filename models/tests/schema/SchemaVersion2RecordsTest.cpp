// What version 2's records do differently from version 3's, and the custom
// model that versions 1 and 2 store; what they share runs through the shared
// operations and is tested there and in the typed suites.

#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionModeDTO.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema2.h"
#include "schema/RecordClock.h"
#include "schema/v1/CustomAIModel.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using namespace orvix::store;

namespace {

namespace r2 = orvix::AppSchema2;
using V1Config = AppSchema1::ModelConfig;

QStringList v2PropertyNames(const EntityDescription& entity)
{
    QStringList names;
    for (const auto& p : entity.properties)
        names.append(p.name);
    return names;
}

} // namespace

TEST(SchemaVersion2Records, PropertiesAreVersionThreesWithoutTheMilliseconds)
{
    QStringList expected = v2PropertyNames(AppSchema3::Transcript::entity());
    EXPECT_TRUE(expected.removeOne("transcriptionDurationMs"));
    EXPECT_TRUE(expected.removeOne("llmDurationMs"));
    EXPECT_EQ(v2PropertyNames(r2::Transcript::entity()), expected);
    EXPECT_EQ(expected.size(), 31);

    EXPECT_EQ(v2PropertyNames(r2::ToolDefinition::entity()), v2PropertyNames(AppSchema3::ToolDefinition::entity()));
    EXPECT_EQ(
        v2PropertyNames(r2::TranscriptionMode::entity()), v2PropertyNames(AppSchema3::TranscriptionMode::entity()));
    EXPECT_EQ(v2PropertyNames(r2::AudioRecording::entity()), v2PropertyNames(AppSchema3::AudioRecording::entity()));
    EXPECT_EQ(v2PropertyNames(r2::Speaker::entity()), v2PropertyNames(AppSchema3::Speaker::entity()));
    EXPECT_EQ(v2PropertyNames(r2::SpeakerSegment::entity()), v2PropertyNames(AppSchema3::SpeakerSegment::entity()));

    // Version 1's custom model: the current one's first eight properties.
    QStringList custom = v2PropertyNames(CustomAIModel::entity()).mid(0, 8);
    EXPECT_EQ(v2PropertyNames(AppSchema1::CustomAIModel::entity()), custom);
    EXPECT_EQ(AppSchema1::CustomAIModel::entity().name, "CustomAIModel");
}

// The three-field configuration where version 3 has the current one: in both
// fallbacks, with the setting's custom model id dropped, and version 1's
// literal default for tools and the Email preset.
TEST(SchemaVersion2Records, WhatVersionTwoAloneSets)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    auto mode = r2::TranscriptionMode::make({.name = "M"});
    auto tool = r2::ToolDefinition::make({.name = "T", .prompt = "Tidy."});
    const V1Config literal("cerebras/gpt-oss-120b", "cerebras", "server_mediated");
    const ModelConfig chosenSTT("nova-3", "deepgram", ModelAccessType::direct, QString("custom-stt"));
    ModelConfig chosenLLM("llama", "groq", ModelAccessType::direct, QString("custom-llm"));
    chosenLLM.accessTypeRaw = "sideways";

    const struct {
        const char* what;
        std::function<void()> set;
        V1Config speech;
        V1Config language;
    } rows[] = {
        {"no settings", [] {}, V1Config("openai/gpt-4o-mini-transcribe", "openai", "server_mediated"), literal},
        {"chosen models, their custom model ids dropped",
            [&] {
                settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional(chosenSTT));
                settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(chosenLLM));
            },
            V1Config("nova-3", "deepgram", "direct"), V1Config("llama", "groq", "sideways")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.set();
        EXPECT_EQ(mode->effectiveSTTModelConfig(settings), row.speech);
        EXPECT_EQ(tool->defaultModelConfig(settings), row.language);
    }
    EXPECT_EQ(r2::ToolDefinition::emailFormatting()->modelConfig(), literal) << "the setting plays no part";
    EXPECT_EQ(r2::TranscriptionMode::emailMode()->toolDefinitions().first()->modelConfig(), literal);

    // A transcript made with the mode takes the two texts of its configuration.
    const auto transcript
        = r2::Transcript::make({.audioRecording = nullptr, .transcriptionMode = mode, .text = ""}, settings);
    EXPECT_EQ(transcript->provider(), "deepgram");
    EXPECT_EQ(transcript->model(), "nova-3");

    // Completing writes the seconds on every call.
    QDateTime now = QDateTime(QDate(2024, 10, 1), QTime(9, 0), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    transcript->setCreatedAt(now);
    now = now.addMSecs(42'250);
    transcript->complete("done");
    EXPECT_EQ(transcript->transcriptionDuration(), 42.25);
    EXPECT_EQ(transcript->formattedTranscriptionDuration(), "42 seconds");

    // Descriptions come from this version's own table.
    EXPECT_EQ(
        r2::TranscriptionMode::voiceMode()->description(), "General purpose transcription with standard formatting");
    EXPECT_EQ(r2::TranscriptionMode::notesMode()->description(), std::nullopt);
}

// A mode's exchange record carries the current configuration; an import keeps
// the record's three texts.
TEST(SchemaVersion2Records, ExchangeConvertsTheConfigurationBothWays)
{
    V1Config unknownAccess("own", "groq", "sideways");
    auto mode = r2::TranscriptionMode::make({.name = "Shared",
        .toolDefinitions = {r2::ToolDefinition::make(
            {.name = "T", .prompt = "Tidy.", .modelConfig = V1Config("llama", "groq", "local")})},
        .sttModelConfig = unknownAccess});
    const TranscriptionModeDTO dto = mode->toDTO();
    EXPECT_EQ(dto.version, 1);
    ASSERT_TRUE(dto.sttModelConfig);
    EXPECT_EQ(dto.sttModelConfig->accessTypeRaw, "server_mediated") << "an unknown access text reads as that";
    EXPECT_EQ(dto.sttModelConfig->modelId, "own");
    EXPECT_EQ(dto.sttModelConfig->customModelId, std::nullopt);
    ASSERT_EQ(dto.toolDefinitions.size(), 1);
    EXPECT_EQ(dto.toolDefinitions[0].modelConfig, ModelConfig("llama", "groq", ModelAccessType::local));

    // Through the coded form and back in: the three texts, no custom model id.
    TranscriptionModeDTO incoming = decodeJson<TranscriptionModeDTO>(encodeJson(dto));
    incoming.toolDefinitions[0].modelConfig->customModelId = "custom-7";
    incoming.toolDefinitions[0].modelConfig->accessTypeRaw = "by-hand";
    ModelContainer container(AppSchema2::versioned(), ModelConfiguration::inMemory());
    const auto imported = r2::TranscriptionMode::fromDTO(incoming, container.mainContext());
    EXPECT_EQ(imported->sttModelConfig(), V1Config("own", "groq", "server_mediated"));
    ASSERT_EQ(imported->toolDefinitions().size(), 1);
    EXPECT_EQ(imported->toolDefinitions().first()->modelConfig(), V1Config("llama", "groq", "by-hand"));
    container.mainContext().save();
    EXPECT_EQ(container.mainContext().fetchCount<r2::ToolDefinition>(), 1);
}

// Its reading is the current custom model's, tested over both in
// CustomAIModelTest; the initialiser sets the eight values.
TEST(SchemaVersion2Records, VersionOneCustomModelIsMadeFromItsEightValues)
{
    const auto made = AppSchema1::CustomAIModel::make(
        {.name = "Mine", .provider = AIProvider::Configurable::groq, .modelId = "x", .metadata = "note"});
    EXPECT_EQ(made->providerRaw(), "groq");
    EXPECT_EQ(made->modelTypeRaw(), "llm");
    EXPECT_EQ(made->metadata(), "note");
}

// The speakers and segments a rebuild replaces are deleted, not left in the
// store belonging to no transcript.
TEST(SchemaVersion2Records, RebuildingSpeakersDeletesTheEarlierOnes)
{
    test::TempDir dir;
    ModelContainer container(AppSchema2::versioned(), ModelConfiguration::file(dir.filePath("v2.store")));
    auto& context = container.mainContext();
    auto transcript = r2::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "Hi there"}, test::defaultSettings());
    context.insert(transcript);
    transcript->createSegmentsFromWords({WordData{"Hi", 0, 1, 0.9, 0}, WordData{" there", 1, 2, 0.7, 1}});
    context.save();
    EXPECT_EQ(context.fetchCount<r2::Speaker>(), 2);
    EXPECT_EQ(context.fetchCount<r2::SpeakerSegment>(), 2);

    transcript->createSegmentsFromWords({WordData{"Again", 0, 1.5, 0.8, 3}});
    context.save();
    EXPECT_EQ(context.fetchCount<r2::Speaker>(), 1);
    EXPECT_EQ(context.fetchCount<r2::SpeakerSegment>(), 1);
    ASSERT_EQ(transcript->sortedSpeakers().size(), 1);
    const auto speaker = transcript->sortedSpeakers().first();
    EXPECT_EQ(speaker->speakerId(), 3);
    EXPECT_EQ(speaker->displayName(), "Speaker 4");
    EXPECT_TRUE(speaker->hasSpokenContent());
    EXPECT_EQ(speaker->totalSpeakingTime(), 1.5) << "its statistics are updated";
}
