/*
 * Checks how entries of the backend's catalogue become the application's models. An entry with a
 * context window turns into a language model and one without into a speech model, while the
 * separate speech catalogue has its own entry type and conversion. Feature statuses, ratings,
 * provider and names are derived on the way, with fallbacks for fields the backend leaves out. The
 * last test covers the naming helpers that sit on the backend entry itself.
 */
#include "providers/AIModel.h"

#include <gtest/gtest.h>

using namespace orvix;
using ModelInfo = GithubComAudioTranscriptionBackendInternalModelsModelInfo;
using TranscriptionModelInfo = GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo;
using Status = LLMFeatureSupportStatus;

namespace {

// Parses through the real decoder, so the literals below have to carry the keys that it requires.
ModelInfo info(const char* json)
{
    return fromJson<ModelInfo>(parseJson(QByteArray(json)));
}

} // namespace

TEST(ModelConversions, BackendLanguageModel)
{
    const AIModel model = AIModel::from(info(R"({"access_type":"server_mediated","id":"openai/gpt-4o",
        "provider":"openrouter","context_window":128000,"supports_vision":true,"supports_structured_outputs":true,
        "intelligence_rating":8,"description":"d","speed_rating":7,"tier":"high"})"));
    // The payload pointer is dereferenced next, so the test has to stop here if the model is of
    // the other kind.
    ASSERT_TRUE(model.isLLM());
    const LLMModel& llm = *model.llmPayload();
    EXPECT_EQ(llm.displayName, "openai/gpt-4o"); // no display name: the id
    EXPECT_EQ(llm.provider, AIProvider::openrouter);
    // The entry is served by openrouter, but the provider shown comes from the id: "openai/gpt-4o"
    // gives openai.
    EXPECT_EQ(model.displayProvider(), AIProvider::openai);
    EXPECT_EQ(llm.contextWindow, 128000);
    EXPECT_FALSE(llm.inputTokenLimit || llm.maxOutputTokens || llm.customModelId);
    EXPECT_TRUE(llm.supportsVision);
    EXPECT_FALSE(llm.supportsFunctions);
    // The whole-number ratings are taken over as they are, 8 to 8.0, with no rescaling.
    EXPECT_EQ(llm.intelligenceRating, 8.0);
    EXPECT_EQ(llm.speedRating, 7.0);
    EXPECT_EQ(llm.description, "d");

    // Functions and vision come from their own flags, and a missing flag counts as unsupported:
    // functions is absent here. The structured outputs flag settles both json and
    // structuredOutputs. Features the backend says nothing about stay unknown.
    auto expected = LLMFeatureSupport::all(Status::unknown);
    expected.functions = Status::unsupported;
    expected.vision = Status::supported;
    expected.json = Status::supported;
    expected.structuredOutputs = Status::supported;
    EXPECT_EQ(llm.featureSupport, expected);

    // The provider "mistral" is not a known one, and the conversion falls back to openai instead
    // of failing.
    const LLMModel plain = LLMModel::from(info(R"({"access_type":"direct","id":"m","provider":"mistral",
        "context_window":10,"supports_functions":true})"));
    EXPECT_EQ(plain.provider, AIProvider::openai);
    EXPECT_TRUE(plain.featureSupport->supports(LLMFeatureKey::functions));
    EXPECT_EQ(plain.featureSupport->status(LLMFeatureKey::json), Status::unsupported);
    EXPECT_EQ(plain.featureSupport->status(LLMFeatureKey::structuredOutputs), Status::unsupported);
    // Markdown is unknown for this model, and unknown is answered with no.
    EXPECT_FALSE(AIModel(plain).supports(LLMFeatureKey::markdown));
}

TEST(ModelConversions, BackendEntryWithoutContextWindowIsASpeechModel)
{
    // There is no context_window here, which alone makes this a speech model; supports_vision does
    // not change that.
    const AIModel model = AIModel::from(info(R"({"access_type":"server_mediated","id":"nova","provider":"deepgram",
        "display_name":"Nova","intelligence_rating":9,"speed_rating":4,"supports_vision":true})"));
    ASSERT_TRUE(model.isTranscription());
    const TranscriptionModel& stt = *model.transcriptionPayload();
    EXPECT_EQ(stt.displayName, "Nova");
    EXPECT_EQ(stt.provider, AIProvider::deepgram);
    // The entry mentions neither streaming nor diarization, yet the result has no streaming and
    // does have diarization.
    EXPECT_FALSE(stt.supportsStreaming);
    EXPECT_TRUE(stt.supportsDiarization);
    EXPECT_TRUE(stt.supportedLanguages.isEmpty());
    // A speech model has no intelligence rating; the backend's intelligence_rating of 9 becomes
    // its accuracy.
    EXPECT_EQ(stt.accuracyRating, 9.0);
    EXPECT_EQ(stt.speedRating, 4.0);
}

TEST(ModelConversions, BackendSpeechCatalogueEntry)
{
    TranscriptionModelInfo entry;
    entry.id = "whisper-1";
    entry.displayName = "Whisper";
    entry.supportsStreaming = true;
    entry.accuracyRating = 0.8;
    // The provider is handed in separately and put in front of the id, so "whisper-1" becomes
    // "openai/whisper-1", or "groq/whisper-1" further down.
    const AIModel model = AIModel::from(entry, AIProvider::openai);
    const TranscriptionModel& stt = *model.transcriptionPayload();
    EXPECT_EQ(stt.id, "openai/whisper-1");
    EXPECT_EQ(stt.accessType, ModelAccessType::serverMediated);
    // No language list in the entry becomes an empty list, not an error.
    EXPECT_TRUE(stt.supportedLanguages.isEmpty());
    EXPECT_TRUE(stt.supportsStreaming);
    EXPECT_FALSE(stt.supportsDiarization);
    EXPECT_EQ(stt.accuracyRating, 0.8);

    entry.languages = QList<QString>{"en", "fr"};
    EXPECT_EQ(AIModel::from(entry, AIProvider::groq).supportedLanguages(), (QList<QString>{"en", "fr"}));
    EXPECT_EQ(AIModel::from(entry, AIProvider::groq).id(), "groq/whisper-1");
}

TEST(ModelConversions, CatalogueEntryNames)
{
    struct Case {
        const char* json;
        const char* modelProvider;
        const char* providerName;
        const char* fullDisplayName;
        std::optional<AIProvider> aiProvider;
    };
    // For openrouter the model's provider is the part of the id before the slash in lower case, or
    // the whole id if it has no slash, as with "meta-llama"; the other entries use the provider
    // field. Known names get their own spelling, others a capital at the start and after a blank
    // but not after a hyphen. With no display name the full name is the bare id, without a
    // provider in front.
    const Case cases[] = {
        {R"({"access_type":"server_mediated","id":"OpenAI/gpt-4o","provider":"openrouter","display_name":"GPT-4o"})",
            "openai", "OpenAI", "OpenAI: GPT-4o", AIProvider::openrouter},
        {R"({"access_type":"direct","id":"deepseek-chat","provider":"deepseek"})", "deepseek", "Deepseek",
            "deepseek-chat", AIProvider::deepseek},
        {R"({"access_type":"direct","id":"x","provider":"groq","display_name":"X"})", "groq", "Groq", "Groq: X",
            AIProvider::groq},
        {R"({"access_type":"direct","id":"x","provider":"mistral ai","display_name":"X"})", "mistral ai", "Mistral Ai",
            "Mistral Ai: X", std::nullopt},
        {R"({"access_type":"direct","id":"meta-llama","provider":"openrouter","display_name":"L"})", "meta-llama",
            "Meta-llama", "Meta-llama: L", AIProvider::openrouter},
    };
    for (const Case& c : cases) {
        const ModelInfo entry = info(c.json);
        EXPECT_EQ(entry.modelProvider(), c.modelProvider) << c.json;
        EXPECT_EQ(entry.providerName(), c.providerName) << c.json;
        EXPECT_EQ(entry.fullDisplayName(), c.fullDisplayName) << c.json;
        // An unknown provider gives no value here, unlike the conversion to a model, which falls
        // back to openai.
        EXPECT_EQ(entry.aiProvider(), c.aiProvider) << c.json;
        EXPECT_EQ(entry.openRouterID(), entry.id);
    }
    EXPECT_TRUE(info(R"({"access_type":"direct","id":"x","provider":"openrouter"})").isProviderOpenRouter());
    // The provider text is compared with exact case.
    EXPECT_FALSE(info(R"({"access_type":"direct","id":"x","provider":"OpenRouter"})").isProviderOpenRouter());
}
