/*
 * Two small factories build language and speech models, and the tests wrap them in AIModel to
 * check what the wrapper answers for either kind. Identity comes from provider, access type, id
 * and custom id, while the kind shows up in stableIdentity() and the JSON tag but not in equality
 * or hashing. Scores, token budgets and display providers are derived from optional fields, so the
 * factories leave these unset and each test fills in just what it needs. The JSON test then checks
 * the round trip and which error kind a malformed document raises.
 */
#include "providers/AIModel.h"
#include "providers/AIModelIdentifiers.h"

#include <gtest/gtest.h>

using namespace orvix;
using Access = ModelAccessType;

namespace {

// Sets just the four fields that make up a minimal model. Ratings, limits, feature support and
// custom id keep their defaults, and several tests rely on that absence, so giving any of them a
// value here would change what those tests prove.
LLMModel llm(QString id, AIProvider provider = AIProvider::openai, Access access = Access::direct)
{
    return LLMModel{
        .id = std::move(id), .displayName = QStringLiteral("Model"), .provider = provider, .accessType = access};
}

TranscriptionModel stt(QString id, AIProvider provider = AIProvider::openai, Access access = Access::direct)
{
    return TranscriptionModel{
        .id = std::move(id), .displayName = QStringLiteral("Speech"), .provider = provider, .accessType = access};
}

} // namespace

TEST(AIModel, DisplayProviderNamesTheMakerBehindOpenRouterAndOnTheDevice)
{
    struct Case {
        const char* id;
        Access access;
        AIProvider provider;
        AIProvider expected;
    };
    // The maker is read from the text before the first slash, and only for server-mediated
    // OpenRouter models: "openai/gpt-4o/extra" gives openai although a second slash follows. An
    // empty half ("/anthropic", "anthropic/"), another letter case or an unlisted maker falls back
    // to the model's own provider. The local rows behave differently: the parakeet and
    // pocketsphinx ids map to makers that their prefixes do not spell out, and an unknown local id
    // keeps onDeviceSpeech.
    const Case cases[] = {
        {"anthropic/claude-3-5-sonnet-20241022", Access::serverMediated, AIProvider::openrouter, AIProvider::anthropic},
        {"anthropic/claude-3-5-sonnet-20241022", Access::direct, AIProvider::openrouter, AIProvider::openrouter},
        {"mistral/large", Access::serverMediated, AIProvider::openrouter, AIProvider::openrouter},
        {"/anthropic", Access::serverMediated, AIProvider::openrouter, AIProvider::openrouter},
        {"anthropic/", Access::serverMediated, AIProvider::openrouter, AIProvider::openrouter},
        {"Anthropic/claude", Access::serverMediated, AIProvider::openrouter, AIProvider::openrouter},
        {"openai/gpt-4o/extra", Access::serverMediated, AIProvider::openrouter, AIProvider::openai},
        {"anthropic/claude", Access::serverMediated, AIProvider::groq, AIProvider::groq},
        // On-device models name who made what runs, whatever provider their stored choice names.
        {"openai/whisper-base.en", Access::local, AIProvider::onDeviceSpeech, AIProvider::openai},
        {"FluidInference/parakeet-tdt-0.6b-v3-coreml", Access::local, AIProvider::onDeviceSpeech, AIProvider::openai},
        {"cmusphinx/pocketsphinx-en-us", Access::local, AIProvider::onDeviceSpeech, AIProvider::orvix},
        {"someone/unknown-model", Access::local, AIProvider::onDeviceSpeech, AIProvider::onDeviceSpeech},
        {"openai/whisper-base.en", Access::direct, AIProvider::onDeviceSpeech, AIProvider::onDeviceSpeech},
    };
    for (const Case& c : cases) {
        // The language model is asked through the AIModel wrapper and the speech model directly,
        // so the same table holds both routes to one rule.
        EXPECT_EQ(AIModel(llm(c.id, c.provider, c.access)).displayProvider(), c.expected) << c.id;
        EXPECT_EQ(stt(c.id, c.provider, c.access).displayProvider(), c.expected) << c.id;
    }
}

TEST(AIModel, IdentityIgnoresKindNamesAndLimits)
{
    // The parts are kind, provider, access type, model id and custom id, joined by "::". Without a
    // custom id the last part is empty, which leaves the trailing separator in place. The model id
    // carries its own "cerebras/" prefix, so the provider appears twice.
    EXPECT_EQ(AIModel::defaultLLMModel().stableIdentity(), "llm::cerebras::server_mediated::cerebras/gpt-oss-120b::");

    const AIModel language = llm("openai/whisper-1");
    const AIModel speech = stt("openai/whisper-1");
    // Equality skips the kind, and the hashes have to agree because equal keys must hash alike in
    // a QSet or QHash. stableIdentity() does include the kind, so it tells apart two models that
    // compare equal; swapping one for the other as a key would change which entries merge.
    EXPECT_EQ(language, speech);
    EXPECT_EQ(qHash(language), qHash(speech));
    EXPECT_EQ(language.stableIdentity(), "llm::openai::direct::openai/whisper-1::");
    EXPECT_EQ(speech.stableIdentity(), "transcription::openai::direct::openai/whisper-1::");

    LLMModel renamed = llm("openai/whisper-1");
    renamed.displayName = "Other";
    renamed.contextWindow = 4096;
    EXPECT_EQ(AIModel(renamed), language);

    LLMModel custom = llm("openai/whisper-1");
    custom.customModelId = "ABC";
    EXPECT_NE(AIModel(custom), language);
    // Unequal values are in general allowed to share a hash; this pair is expected to differ,
    // which shows that the custom id takes part in the hash as well as in the comparison.
    EXPECT_NE(qHash(AIModel(custom)), qHash(language));
    EXPECT_EQ(AIModel(custom).stableIdentity(), "llm::openai::direct::openai/whisper-1::ABC");
    EXPECT_NE(AIModel(llm("m", AIProvider::openai, Access::local)), AIModel(llm("m")));
    EXPECT_NE(AIModel(llm("m", AIProvider::groq)), AIModel(llm("m")));

    // Three values go in and two remain: language and speech collapse into one entry, while the
    // custom id keeps the third apart.
    QSet<AIModel> set{language, speech, AIModel(custom)};
    EXPECT_EQ(set.size(), 2);
}

TEST(AIModel, FeatureQueries)
{
    // A model without a feature table supports nothing, so a missing table reads as false rather
    // than as an error.
    EXPECT_FALSE(AIModel(llm("m")).supports(LLMFeatureKey::streaming));
    LLMModel model = llm("m");
    model.featureSupport = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported);
    // Unknown is a third status beside supported, and supports() answers false for it. Setting one
    // field after all() shows that the features are looked up separately: streaming stays true
    // while markdown turns false.
    model.featureSupport->markdown = LLMFeatureSupportStatus::unknown;
    EXPECT_TRUE(AIModel(model).supports(LLMFeatureKey::streaming));
    EXPECT_FALSE(AIModel(model).supports(LLMFeatureKey::markdown));
    EXPECT_FALSE(AIModel(stt("s")).supports(LLMFeatureKey::streaming));
}

TEST(AIModel, TokenBudget)
{
    using Opt = std::optional<qint64>;
    struct Case {
        Opt input, context, output, expected;
    };
    // A given input limit is the budget: 1000 is returned even where 8192 - 4096 would leave 4096.
    // Without one, the output limit is taken from the context window, as in 8192 - 1000 = 7192, or
    // nothing is taken when no output limit is known. The result stops at zero, so 4096 - 8192
    // gives 0 and not -4096. With neither an input limit nor a context window there is no budget
    // at all, which differs from a budget of 0.
    const Case cases[] = {
        {{}, 8192, {}, 8192},
        {{}, 4096, 8192, 0},
        {{}, 4096, 4096, 0},
        {{}, 8192, 1000, 7192},
        {1000, 8192, 4096, 1000},
        {1000, {}, {}, 1000},
        {{}, {}, 1000, {}},
    };
    for (const Case& c : cases) {
        LLMModel model = llm("m");
        model.inputTokenLimit = c.input;
        model.contextWindow = c.context;
        model.maxOutputTokens = c.output;
        // The member on the wrapper and the free function on the bare model must give the same
        // answer for every row.
        EXPECT_EQ(AIModel(model).effectiveInputTokenBudget(), c.expected);
        EXPECT_EQ(effectiveInputTokenBudget(model), c.expected);
    }
}

TEST(AIModel, QualityScoreWeightsRatings)
{
    // With no ratings the score is 0.5, the value that also stands in for a single missing rating
    // below.
    EXPECT_DOUBLE_EQ(AIModel(llm("m")).qualityScore(), 0.5);
    LLMModel rated = llm("m");
    rated.intelligenceRating = 8;
    rated.speedRating = 6;
    // Intelligence weighs 0.7 and speed 0.3: 0.7 * 8 + 0.3 * 6 = 5.6 + 1.8 = 7.4.
    EXPECT_DOUBLE_EQ(AIModel(rated).qualityScore(), 7.4);
    TranscriptionModel accurate = stt("s");
    accurate.accuracyRating = 9;
    // Accuracy takes the place of intelligence for speech models, and the missing speed counts as
    // 0.5: 0.7 * 9 + 0.3 * 0.5 = 6.3 + 0.15 = 6.45.
    EXPECT_DOUBLE_EQ(AIModel(accurate).qualityScore(), 6.45);
    EXPECT_EQ(AIModel(accurate).intelligenceRating(), 9.0);
}

TEST(AIModel, KindSpecificPropertiesOfTheOtherKindAreEmpty)
{
    TranscriptionModel speech = stt("s");
    speech.supportsStreaming = true;
    speech.supportsDiarization = true;
    speech.supportedLanguages = {"en", "de"};
    const AIModel s = speech;
    EXPECT_TRUE(s.isTranscription());
    EXPECT_EQ(s.modelType(), AIModelType::transcription);
    // Asking a speech model for language-model properties is allowed and yields empty optionals,
    // so callers need not check the kind first. The flags on the next assertion answer false in
    // the same way.
    EXPECT_FALSE(s.contextWindow() || s.inputTokenLimit() || s.maxOutputTokens() || s.effectiveInputTokenBudget()
        || s.llmFeatureSupport() || s.llmModel());
    EXPECT_FALSE(s.supportsVision() || s.supportsFunctions());
    EXPECT_TRUE(s.supportsStreaming() && s.supportsDiarization());
    EXPECT_EQ(s.supportedLanguages(), (QList<QString>{"en", "de"}));

    LLMModel language = llm("m");
    language.supportsVision = true;
    language.contextWindow = 100;
    const AIModel l = language;
    EXPECT_EQ(l.modelType().displayName(), "AI");
    EXPECT_TRUE(l.supportsVision());
    EXPECT_EQ(l.contextWindow(), 100);
    EXPECT_FALSE(l.supportsStreaming() || l.supportsDiarization() || l.transcriptionModel());
    EXPECT_TRUE(l.supportedLanguages().isEmpty());
}

TEST(AIModel, DefaultModelsAndTheirConfigs)
{
    const AIModel llmDefault = AIModel::defaultLLM();
    ASSERT_TRUE(llmDefault.isLLM());
    EXPECT_EQ(llmDefault.id(), AIModelIdentifiers::defaultLLMModel);
    EXPECT_EQ(llmDefault.displayName(), "GPT OSS 120B");
    EXPECT_EQ(llmDefault.provider(), AIProvider::cerebras);
    EXPECT_EQ(llmDefault.accessType(), Access::serverMediated);
    EXPECT_FALSE(llmDefault.supportsFunctions() || llmDefault.llmFeatureSupport() || llmDefault.description());

    const AIModel sttDefault = AIModel::defaultTranscription();
    ASSERT_TRUE(sttDefault.isTranscription());
    EXPECT_EQ(sttDefault.id(), "openai/gpt-4o-mini-transcribe");
    EXPECT_EQ(sttDefault.displayName(), "GPT-4o Mini Transcribe");
    EXPECT_EQ(sttDefault.provider(), AIProvider::openai);
    EXPECT_FALSE(sttDefault.supportsStreaming() || sttDefault.supportsDiarization());

    // The configuration holds raw strings, not enum values, so these spellings are what a stored
    // choice has to match. The custom id stays empty here and is carried over unchanged for the
    // custom model below.
    const ModelConfig config = sttDefault.config();
    EXPECT_EQ(config.modelId, "openai/gpt-4o-mini-transcribe");
    EXPECT_EQ(config.providerId, "openai");
    EXPECT_EQ(config.accessTypeRaw, "server_mediated");
    EXPECT_FALSE(config.customModelId);
    EXPECT_EQ(ModelConfig(sttDefault), config);

    LLMModel custom = llm("gpt-x", AIProvider::openaiCompatible);
    custom.customModelId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    EXPECT_EQ(AIModel(custom).config().customModelId, custom.customModelId);
    EXPECT_EQ(AIModel(custom).config().providerId, "openai-compatible");
}

TEST(AIModel, JsonCarriesTheKindTag)
{
    LLMModel language = llm("m");
    language.featureSupport = LLMFeatureSupport::all(LLMFeatureSupportStatus::unknown);
    language.intelligenceRating = 7.5;
    TranscriptionModel speech = stt("s");
    speech.supportedLanguages = {"en"};
    speech.customModelId = "X";

    for (const AIModel& model : {AIModel(language), AIModel(speech)}) {
        const QJsonObject json = toJson(model).toObject();
        EXPECT_EQ(json.value("type").toString(), model.modelType().rawValue());
        const AIModel back = fromJson<AIModel>(json);
        // Comparing the models with == would miss a wrong kind, a lost name or a lost rating,
        // since equality ignores them. The variant index checks the kind, and encoding again
        // checks the remaining fields.
        EXPECT_EQ(back.payload().index(), model.payload().index());
        EXPECT_EQ(toJson(back), toJson(model));
    }

    const QJsonObject languageJson = toJson(AIModel(llm("m"))).toObject().value("model").toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical. Unset optionals such as
    // the ratings and limits are left out instead of being written as null, while the two false
    // flags are still written.
    EXPECT_EQ(languageJson.keys(),
        (QStringList{"accessType", "displayName", "id", "provider", "supportsFunctions", "supportsVision"}));

    // Returns the kind of the decoding error, or an empty optional when the text decodes, so a
    // document that is wrongly accepted fails the comparison. Exceptions of other types pass
    // through to the test.
    auto fails = [](const char* json) {
        try {
            fromJson<AIModel>(parseJson(QByteArray(json)));
        } catch (const DecodingError& error) {
            return std::optional(error.kind);
        }
        return std::optional<DecodingError::Kind>();
    };
    using Kind = DecodingError::Kind;
    // A value outside a vocabulary, such as the tag "image" or the provider "acme", is corrupted
    // data; an absent required key is keyNotFound. The flags are required even when false: the
    // second "llm" text fails because supportsVision is absent, and the speech text has no
    // supportedLanguages.
    EXPECT_EQ(fails(R"({"type":"image","model":{}})"), Kind::dataCorrupted);
    EXPECT_EQ(fails(R"({"model":{}})"), Kind::keyNotFound);
    EXPECT_EQ(fails(R"({"type":"llm","model":{"id":"m","displayName":"M","provider":"openai","accessType":"direct",
        "supportsFunctions":false}})"),
        Kind::keyNotFound);
    EXPECT_EQ(fails(R"({"type":"llm","model":{"id":"m","displayName":"M","provider":"acme","accessType":"direct",
        "supportsFunctions":false,"supportsVision":false}})"),
        Kind::dataCorrupted);
    EXPECT_EQ(fails(R"({"type":"transcription","model":{"id":"m","displayName":"M","provider":"openai",
        "accessType":"direct","supportsStreaming":true,"supportsDiarization":false}})"),
        Kind::keyNotFound);
    // An unknown key is ignored, and an absent feature table decodes to an empty optional.
    const auto plain = fromJson<AIModel>(parseJson(R"({"type":"llm","model":{"id":"m","displayName":"M",
        "provider":"openai","accessType":"direct","supportsFunctions":false,"supportsVision":false,"extra":1}})"));
    EXPECT_FALSE(plain.llmFeatureSupport());
}
