/*
 * Checks the helpers that prepare model lists for display and pick the model for the chat. One
 * helper removes duplicates and sorts, one keeps models fit for chat, one recognises on-device
 * speech models, and one matches search text. The resolver takes the user's stored choice first,
 * then the first of its own candidates that is on offer, and finally the first candidate even if
 * it is not on offer. List order therefore matters for duplicates but not for the resolver's
 * ranking.
 */
#include "providers/ModelListHelpers.h"

#include "providers/LLMFeatureSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using Access = ModelAccessType;

namespace {

// The function flag and the support record are separate arguments because the chat filter reads
// both, and a test has to be able to make them disagree.
AIModel helperLLM(const char* id, const char* name, AIProvider provider = AIProvider::openai,
    Access access = Access::direct, bool functions = false, std::optional<LLMFeatureSupport> support = {},
    std::optional<QString> customId = {})
{
    return LLMModel{.id = id,
        .displayName = name,
        .provider = provider,
        .accessType = access,
        .customModelId = customId,
        .supportsFunctions = functions,
        .featureSupport = support};
}

AIModel helperSTT(const char* id, const char* name, Access access = Access::direct)
{
    return TranscriptionModel{.id = id, .displayName = name, .provider = AIProvider::openai, .accessType = access};
}

QStringList helperNames(const QList<AIModel>& models)
{
    QStringList names;
    for (const AIModel& model : models)
        names << model.displayName();
    return names;
}

// The other features stay unknown, so a result can depend on the functions status alone.
LLMFeatureSupport functionsMarked(LLMFeatureSupport::Status status)
{
    LLMFeatureSupport support = LLMFeatureSupport::all(LLMFeatureSupport::Status::unknown);
    support.functions = status;
    return support;
}

} // namespace

TEST(ModelListHelpers, UniqueModelsKeepTheLastOfAnIdentityInNaturalNameOrder)
{
    EXPECT_TRUE(uniqueModelsSortedByName({}).isEmpty());
    // Eight entries give seven results. The language model "Old name" and "Zulu" share id,
    // provider, access and kind, so the later one replaces the earlier; the "Old name" that
    // remains is the speech model.
    const QList<AIModel> models{
        helperLLM("m10", "Model 10"),
        helperLLM("same", "Old name"),
        helperLLM("m2", "Model 2"),
        helperLLM("b", "Beta"),
        helperLLM("a", "alpha"),
        // Same name, other provider: both stay.
        helperLLM("m2", "Model 2", AIProvider::groq),
        // A speech model with a language model's id and provider is another identity.
        helperSTT("same", "Old name"),
        helperLLM("same", "Zulu"),
    };
    // The order ignores case, which puts "alpha" before "Beta", and compares digits as numbers,
    // which puts "Model 2" before "Model 10".
    const QList<AIModel> sorted = uniqueModelsSortedByName(models);
    EXPECT_EQ(
        helperNames(sorted), (QStringList{"alpha", "Beta", "Model 2", "Model 2", "Model 10", "Old name", "Zulu"}));
    // The later entry's fields, at the place its name sorts.
    EXPECT_EQ(sorted.last().id(), "same");
    EXPECT_TRUE(sorted.last().isLLM());
}

TEST(ModelListHelpers, ChatModelsDeclareFunctionsOrAreTheUsersOwn)
{
    using Status = LLMFeatureSupport::Status;
    // The flag is on while the record says unsupported; the flag alone is enough to be kept.
    const AIModel flagged = helperLLM(
        "flagged", "Flagged", AIProvider::openai, Access::direct, true, functionsMarked(Status::unsupported));
    const AIModel bySupport = helperLLM(
        "support", "By support", AIProvider::openai, Access::direct, false, functionsMarked(Status::supported));
    const AIModel unknown
        = helperLLM("unknown", "Unknown", AIProvider::openai, Access::direct, false, functionsMarked(Status::unknown));
    const AIModel plain = helperLLM("plain", "Plain");
    const AIModel custom
        = helperLLM("mine", "Mine", AIProvider::openaiCompatible, Access::direct, false, {}, QStringLiteral("C7A1"));
    const AIModel speech = helperSTT("voice", "Voice");

    // Listed in roughly the reverse of the expected order, so that the sorting by name is tested
    // as well.
    const QList<AIModel> candidates{plain, custom, speech, unknown, bySupport, flagged};
    EXPECT_EQ(helperNames(chatCapableModels(candidates, {})), (QStringList{"By support", "Flagged"}));
    // The second list names the user's own models, which pass without declaring functions. "Mine"
    // appears only when it is in there, and the speech model stays out even then.
    EXPECT_EQ(
        helperNames(chatCapableModels(candidates, {custom, speech})), (QStringList{"By support", "Flagged", "Mine"}));
    // The second list only lets candidates through and adds none of its own.
    EXPECT_TRUE(chatCapableModels({}, {custom}).isEmpty());
}

TEST(ModelListHelpers, OnlyALocalModelWithTheExactIdIsAnOnDeviceModel)
{
    // A retired id: with local access it is read as the model that now stands in for it.
    const char* v2 = "FluidInference/parakeet-tdt-0.6b-v2-coreml";
    // Access type and exact id decide, not the kind: a language model with a known id is accepted,
    // while direct access or a lower-case id gives nothing.
    const struct {
        AIModel model;
        std::optional<LocalTranscriptionModelId> expected;
    } cases[] = {
        {helperSTT(v2, "Parakeet", Access::local), LocalTranscriptionModelId::whisperBaseEnglish},
        {helperSTT("cmusphinx/pocketsphinx-en-us", "PocketSphinx", Access::local),
            LocalTranscriptionModelId::pocketSphinxEnglish},
        {helperLLM("FluidInference/parakeet-tdt-0.6b-v3-coreml", "Either kind", AIProvider::openai, Access::local),
            LocalTranscriptionModelId::whisperBase},
        {helperSTT(v2, "Direct", Access::direct), std::nullopt},
        {helperSTT("fluidinference/parakeet-tdt-0.6b-v2-coreml", "Case", Access::local), std::nullopt},
        {helperSTT("whisper", "Other", Access::local), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.displayName().toStdString());
        EXPECT_EQ(localTranscriptionModelId(c.model), c.expected);
    }
}

TEST(ModelListHelpers, SearchFoldsCaseAndDiacriticsOverNameAndProvider)
{
    const AIModel model = helperLLM("gpt-x", "Café Model", AIProvider::anthropic);
    // Empty or blank text matches everything. "cafe" finds "Café" since case and accents are
    // folded, "anthro" matches the provider, and "gpt-x" occurs only in the id, so that is
    // searched too.
    for (const char* search : {"", "  ", "cafe", "CAFÉ", "anthro", "gpt-x"})
        EXPECT_TRUE(modelMatchesSearch(model, QString::fromUtf8(search))) << search;
    EXPECT_FALSE(modelMatchesSearch(model, QStringLiteral("gemini")));
}

TEST(AIChatModelPreferenceResolver, TheChoiceElseTheFirstCandidateInCandidateOrderElseCandidateOne)
{
    // The last resort is taken from the candidate list itself, and the next line pins which one it
    // is.
    const ModelConfig candidateOne = AIChatModelPreferenceResolver::chatCandidates().first();
    EXPECT_EQ(candidateOne, ModelConfig("openai/gpt-5.4", "openrouter", Access::serverMediated));
    const AIModel flash = helperLLM("google/gemini-2.5-flash", "Flash", AIProvider::google);
    const AIModel gemini5 = helperLLM("google/gemini-5.0", "Gemini 5", AIProvider::google);
    const AIModel mini = helperLLM("openai/gpt-5.4-mini", "Mini", AIProvider::openrouter, Access::serverMediated);
    // Has the id of candidate one but another provider; the next model has the right provider but
    // the wrong access. Neither may count as a match.
    const AIModel ownKey = helperLLM("openai/gpt-5.4", "Own key", AIProvider::openai, Access::direct);
    const AIModel ownAccess = helperLLM("openai/gpt-5.4", "Direct", AIProvider::openrouter, Access::direct);
    const AIModel speech = TranscriptionModel{.id = "openai/gpt-5.4",
        .displayName = "Speech",
        .provider = AIProvider::openrouter,
        .accessType = Access::serverMediated};
    const AIModel customMatch
        = helperLLM("google/gemini-5.0", "Custom", AIProvider::google, Access::direct, false, {}, QStringLiteral("X1"));
    const ModelConfig stored("gone", "anthropic", Access::direct);

    // A stored choice is returned unchecked, even if the list lacks it. Without one, candidates
    // are tried in their own order: flash comes first in the list, yet gemini5 wins because its
    // candidate ranks higher.
    const struct {
        const char* name;
        std::optional<ModelConfig> preferred;
        QList<AIModel> available;
        ModelConfig expected;
    } cases[] = {
        {"a choice, even one not offered", stored, {flash}, stored},
        {"a choice with no list", stored, {}, stored},
        {"nothing offered", std::nullopt, {}, candidateOne},
        {"speech models never match", std::nullopt, {speech}, candidateOne},
        {"candidate order beats list order", std::nullopt, {flash, gemini5}, gemini5.config()},
        {"candidate three before four", std::nullopt, {mini, flash}, flash.config()},
        {"another provider or access does not match", std::nullopt, {ownKey, ownAccess}, candidateOne},
        {"the model's own custom id", std::nullopt, {customMatch}, customMatch.config()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIChatModelPreferenceResolver::resolve(c.preferred, c.available), c.expected);
    }
    // firstAvailableCandidate reports that nothing matched; the fallback to candidate one belongs
    // to resolve.
    EXPECT_FALSE(AIChatModelPreferenceResolver::firstAvailableCandidate({}));
    EXPECT_FALSE(AIChatModelPreferenceResolver::firstAvailableCandidate({ownKey, speech}));
    // A candidate carries no custom id, so the result must be built from the model that was found.
    // Returning the candidate would lose X1, and a later search would not be tied to this model.
    EXPECT_EQ(AIChatModelPreferenceResolver::resolve(std::nullopt, {customMatch}).customModelId, "X1");
}
