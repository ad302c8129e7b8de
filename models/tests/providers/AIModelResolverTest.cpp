/*
 * Checks how model records of different shapes turn into one resolved specification, and how they
 * are wrapped as AIModel. The structs below stand in for a provider client's records and qualify
 * by their members alone, without a base class. Language models are described from their own
 * fields, while speech models may also draw on a catalogue, depending on provider and access. The
 * record defaults are picked so that a value from the catalogue can be told from the record's own.
 */
#include "providers/AIModelResolver.h"

#include <gtest/gtest.h>

using namespace orvix;
using Access = ModelAccessType;
using Source = AIModelSpecificationSource;

namespace {

// Model records of a provider client conform by carrying the same member names.
struct ClientLanguageModel {
    AIProvider provider = AIProvider::anthropic;
    QString id = QStringLiteral("claude");
    QString displayName = QStringLiteral("Claude");
    ModelAccessType accessType = ModelAccessType::direct;
    // Resolving this record directly keeps the text, while wrapping it as an AIModel drops it
    // along with both ratings.
    std::optional<QString> description = QStringLiteral("Its own words");
    std::optional<double> speedRating = 3;
    std::optional<qint64> contextWindow = 200000;
    std::optional<qint64> inputTokenLimit;
    std::optional<qint64> maxOutputTokens = 8192;
    bool supportsVision = true;
    bool supportsFunctions = true;
    std::optional<LLMFeatureSupport> featureSupport;
    std::optional<double> intelligenceRating = 9;
};

// Both flags are false and there is no description, so true flags or a text in a result must have
// come from the catalogue.
struct ClientSpeechModel {
    AIProvider provider = AIProvider::deepgram;
    QString id = QStringLiteral("nova-2");
    QString displayName = QStringLiteral("Nova 2");
    ModelAccessType accessType = ModelAccessType::direct;
    std::optional<QString> description;
    std::optional<double> speedRating;
    bool supportsStreaming = false;
    bool supportsDiarization = false;
    QList<QString> supportedLanguages{QStringLiteral("en")};
    std::optional<double> accuracyRating;
};

// Has just the members common to both kinds of model, so it meets the general concept but not the
// language model one.
struct PlainModel {
    AIProvider provider = AIProvider::openai;
    QString id = QStringLiteral("x");
    QString displayName = QStringLiteral("X");
    ModelAccessType accessType = ModelAccessType::direct;
    std::optional<QString> description = QStringLiteral("plain");
    std::optional<double> speedRating = 2;
};

// Checked at compile time: renaming or retyping a member the concepts need stops the build here.
// The negative halves keep the two kinds apart, so a record can't be taken for both.
static_assert(LLMModelProviding<ClientLanguageModel> && !TranscriptionModelProviding<ClientLanguageModel>);
static_assert(TranscriptionModelProviding<ClientSpeechModel> && !LLMModelProviding<ClientSpeechModel>);
static_assert(AIModelProviding<PlainModel> && !LLMModelProviding<PlainModel>);
static_assert(LLMModelProviding<LLMModel> && TranscriptionModelProviding<TranscriptionModel>);

// Leaves description, flags and ratings at their defaults, so each test sets just the field it is
// about.
TranscriptionModel speech(AIProvider provider, const char* id, Access access)
{
    return TranscriptionModel{
        .id = QString::fromLatin1(id), .displayName = QStringLiteral("S"), .provider = provider, .accessType = access};
}

} // namespace

TEST(AIModelSpecificationResolver, LanguageModelsComeFromTheModelItself)
{
    const LLMModel bare{.id = "m", .displayName = "M", .provider = AIProvider::openai, .accessType = Access::direct};
    const ResolvedAIModelSpec spec = resolvedSpecification(AIModel(bare));
    EXPECT_EQ(spec.modelType, AIModelType::llm);
    EXPECT_EQ(spec.source, Source::embedded);
    EXPECT_EQ(spec.primaryRatingTitle, "Intelligence");
    EXPECT_FALSE(spec.primaryRatingValue || spec.supportsRealtime || spec.supportsSpeakerLabelling);
    EXPECT_TRUE(spec.capabilityBadges.isEmpty());
    const QJsonObject json = toJson(spec).toObject();
    // contains() is also true for a key that holds null, so this requires the keys to be left out
    // altogether.
    EXPECT_FALSE(json.contains("primaryRatingValue") || json.contains("supportsRealtime")
        || json.contains("supportsSpeakerLabelling"));

    const ResolvedAIModelSpec client = resolvedSpecification(ClientLanguageModel{});
    EXPECT_EQ(client.primaryRatingValue, 9.0);
    EXPECT_EQ(client.description, "Its own words");

    const ResolvedAIModelSpec plain = resolvedSpecification(PlainModel{});
    EXPECT_EQ(plain.source, Source::embedded);
    // Being neither a language nor a speech model, the record has no main rating to name, but its
    // description and speed still come through.
    EXPECT_FALSE(plain.primaryRatingTitle);
    EXPECT_EQ(plain.description, "plain");
    EXPECT_EQ(plain.speedRating, 2.0);
}

TEST(AIModelSpecificationResolver, SpeechModels)
{
    struct Case {
        TranscriptionModel model;
        Source source;
        std::optional<QString> description;
        bool realtime;
        bool speakers;
    };
    const QString nova2 = "Most accurate general-purpose model.";
    // The model's own description beats the catalogue text, while its flags still come from the
    // catalogue.
    TranscriptionModel ownDescription = speech(AIProvider::deepgram, "nova-2", Access::direct);
    ownDescription.description = "Mine";
    // Direct access, but with no catalogue text expected. It keeps its own values, streaming on
    // and speaker labelling off.
    TranscriptionModel nvidia = speech(AIProvider::onDeviceSpeech, "parakeet", Access::direct);
    nvidia.supportsStreaming = true;
    TranscriptionModel openaiDirect = speech(AIProvider::openai, "whisper-1", Access::direct);
    openaiDirect.supportsStreaming = false; // the catalogue says it streams
    openaiDirect.supportsDiarization = false;
    // The description is still filled in from the catalogue, but speaker labelling stays off
    // because the flags are the model's own.
    TranscriptionModel served = speech(AIProvider::deepgram, "nova-phonecall", Access::serverMediated);
    served.supportsStreaming = true; // a served model keeps its own flags

    // Access is weighed as well as provider: the last row names openai but is local, so its source
    // is local. For openaiDirect both flags are set to false above and expected true here.
    const Case cases[] = {
        {speech(AIProvider::deepgram, "nova-2", Access::direct), Source::directCatalog, nova2, true, true},
        {ownDescription, Source::directCatalog, QString("Mine"), true, true},
        {served, Source::backend, QString("Optimized for phone call transcription."), true, false},
        {openaiDirect, Source::directProvider, std::nullopt, true, true},
        {nvidia, Source::directProvider, std::nullopt, true, false},
        {speech(AIProvider::openai, "FluidInference/parakeet-tdt-0.6b-v3-coreml", Access::local), Source::local,
            std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const ResolvedAIModelSpec spec = AIModelSpecificationResolver::resolve(AIModel(c.model));
        EXPECT_EQ(spec.modelType, AIModelType::transcription);
        EXPECT_EQ(spec.source, c.source) << c.model.id.toStdString();
        EXPECT_EQ(spec.description, c.description) << c.model.id.toStdString();
        EXPECT_EQ(spec.primaryRatingTitle, "Accuracy");
        EXPECT_EQ(spec.supportsRealtime, c.realtime) << c.model.id.toStdString();
        EXPECT_EQ(spec.supportsSpeakerLabelling, c.speakers) << c.model.id.toStdString();
        // Both badges are present even when a feature is off, in a fixed order, with the flag
        // inside the badge telling them apart.
        ASSERT_EQ(spec.capabilityBadges.size(), 2);
        EXPECT_EQ(spec.capabilityBadges[0], (AIModelCapabilityBadge{"realtime", "Realtime", c.realtime}));
        EXPECT_EQ(
            spec.capabilityBadges[1], (AIModelCapabilityBadge{"speaker-labelling", "Speaker Labelling", c.speakers}));
    }
}

TEST(AIModelSpecificationResolver, WrappingProviderModels)
{
    const AIModel language = AIModel::from(ClientLanguageModel{});
    ASSERT_TRUE(language.isLLM());
    EXPECT_EQ(language.contextWindow(), 200000);
    EXPECT_EQ(language.maxOutputTokens(), 8192);
    EXPECT_TRUE(language.supportsVision());
    // The record does set these three, so wrapping drops them on purpose of the comparison: only
    // limits and feature flags are carried over.
    EXPECT_FALSE(language.description() || language.intelligenceRating() || language.speedRating());

    ClientSpeechModel client;
    // Set because the record has no speed by default; 0.4 coming back shows that wrapping a speech
    // model keeps its own speed while the catalogue supplies flags and description.
    client.speedRating = 0.4;
    const AIModel wrapped = AIModel::from(client);
    ASSERT_TRUE(wrapped.isTranscription());
    EXPECT_TRUE(wrapped.supportsStreaming());
    EXPECT_TRUE(wrapped.supportsDiarization());
    EXPECT_EQ(wrapped.description(), "Most accurate general-purpose model.");
    EXPECT_EQ(wrapped.speedRating(), 0.4);
    EXPECT_FALSE(wrapped.intelligenceRating());
    EXPECT_EQ(wrapped.supportedLanguages(), QList<QString>{"en"});
    EXPECT_FALSE(wrapped.customModelId());
}

TEST(AIModelSpecificationResolver, SpecJson)
{
    const auto spec = AIModelSpecificationResolver::resolve(speech(AIProvider::deepgram, "nova-2", Access::direct));
    EXPECT_EQ(fromJson<ResolvedAIModelSpec>(toJson(spec)), spec);
    QJsonObject json = toJson(spec).toObject();
    json.remove("description");
    // A missing description is accepted and read as empty. An unknown source text or missing
    // badges make decoding throw.
    EXPECT_FALSE(fromJson<ResolvedAIModelSpec>(json).description);
    json.insert("source", "catalog");
    EXPECT_THROW(fromJson<ResolvedAIModelSpec>(json), DecodingError);
    // Puts a valid source back, so that the next exception can only be due to the removed badges.
    json.insert("source", "directCatalog");
    json.remove("capabilityBadges");
    EXPECT_THROW(fromJson<ResolvedAIModelSpec>(json), DecodingError);
}
