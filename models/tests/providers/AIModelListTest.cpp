/*
 * Filters, sorts and ranks mixed lists of language and speech models, and compares models in
 * pairs. Small builders create the models and the results are reduced to ids, so one comparison
 * covers both membership and order. Input order matters in these lists, because ties are expected
 * to keep it.
 */
#include "providers/AIModelList.h"

#include <gtest/gtest.h>

using namespace orvix;
using Access = ModelAccessType;
using Capability = AIProvider::Capability;

namespace {

// Vision support is read from the id, so "a-vision" has it and "d" would not. Ratings left out
// stay empty, which is distinct from a rating of 0.0.
AIModel llm(const char* id, AIProvider provider, Access access, std::optional<double> rating = {},
    std::optional<double> speed = {}, const char* name = "Model")
{
    return LLMModel{.id = id,
        .displayName = name,
        .provider = provider,
        .accessType = access,
        .supportsVision = QByteArray(id).contains("vision"),
        .intelligenceRating = rating,
        .speedRating = speed};
}

// Streaming works the same way through "live" in the id. The rating argument becomes accuracy
// here, not intelligence.
AIModel stt(const char* id, AIProvider provider, Access access, std::optional<double> rating = {},
    std::optional<double> speed = {}, const char* name = "Speech")
{
    return TranscriptionModel{.id = id,
        .displayName = name,
        .provider = provider,
        .accessType = access,
        .supportsStreaming = QByteArray(id).contains("live"),
        .accuracyRating = rating,
        .speedRating = speed};
}

QStringList ids(const QList<AIModel>& models)
{
    QStringList list;
    for (const AIModel& m : models)
        list << m.id();
    return list;
}

} // namespace

TEST(AIModelList, FiltersKeepOrder)
{
    const QList<AIModel> models{
        llm("a-vision", AIProvider::openai, Access::direct),
        stt("b-live", AIProvider::openai, Access::serverMediated),
        llm("anthropic/c", AIProvider::openrouter, Access::serverMediated),
        stt("d", AIProvider::deepgram, Access::direct),
    };
    EXPECT_EQ(ids(filterByCapability(models, Capability::llm)), (QStringList{"a-vision", "anthropic/c"}));
    EXPECT_EQ(ids(filterByCapability(models, Capability::transcription)), (QStringList{"b-live", "d"}));
    EXPECT_EQ(llmModels(models).size(), 2);
    EXPECT_EQ(transcriptionModels(models).last().id, "d");
    // The model's own provider, not the maker it shows.
    EXPECT_EQ(ids(filterByProvider(models, AIProvider::openrouter)), QStringList{"anthropic/c"});
    // The id "anthropic/c" names that maker, but the model is offered through openrouter, so
    // filtering by the maker finds nothing.
    EXPECT_TRUE(filterByProvider(models, AIProvider::anthropic).isEmpty());
    EXPECT_EQ(ids(filterByAccessType(models, Access::direct)), (QStringList{"a-vision", "d"}));
    EXPECT_EQ(ids(visionModels(models)), QStringList{"a-vision"});
    EXPECT_TRUE(functionModels(models).isEmpty());
    EXPECT_EQ(ids(streamingModels(models)), QStringList{"b-live"});

    const QList<AIModel> none;
    EXPECT_TRUE(sortedByIntelligence(none).isEmpty() && sortedBySpeed(none).isEmpty()
        && sortedByAccessType(none).isEmpty() && filterByCapability(none, Capability::llm).isEmpty());
    // With nothing to choose from, the result is an empty optional. Callers must test it before
    // using it.
    EXPECT_FALSE(bestModel(none, AIProvider::openai, Capability::llm));
}

TEST(AIModelList, SortsAreStableAndTreatMissingRatingsAsZero)
{
    const QList<AIModel> models{
        llm("unrated", AIProvider::openai, Access::direct),
        llm("zero", AIProvider::openai, Access::direct, 0.0, 5),
        stt("accurate", AIProvider::openai, Access::direct, 9, 1),
        llm("smart", AIProvider::openai, Access::direct, 8, 5),
    };
    // Accuracy and intelligence share one scale here: 9, 8, then a tie at 0 between the missing
    // rating and the explicit 0.0, which keeps input order.
    EXPECT_EQ(ids(sortedByIntelligence(models)), (QStringList{"accurate", "smart", "unrated", "zero"}));
    // "zero" and "smart" tie at 5 and keep input order, then come 1 and the missing speed, counted
    // as 0.
    EXPECT_EQ(ids(sortedBySpeed(models)), (QStringList{"zero", "smart", "accurate", "unrated"}));

    // The speech model's 9 is the highest score in the list, but capability is filtered first, so
    // the best language model is the one with 8.
    EXPECT_EQ(bestModel(models, AIProvider::openai, Capability::llm)->id(), "smart");
    EXPECT_EQ(bestModel(models, AIProvider::openai, Capability::transcription)->id(), "accurate");
    EXPECT_FALSE(bestModel({models[0], models[3]}, AIProvider::openai, Capability::transcription));
    // Both count as 0, so the first in the list wins.
    EXPECT_EQ(bestModel({models[0], models[1]}, AIProvider::openai, Capability::llm)->id(), "unrated");
}

TEST(AIModelList, SortedByAccessType)
{
    const QList<AIModel> models{
        llm("served", AIProvider::cerebras, Access::serverMediated, {}, {}, "A"),
        llm("anthropic/x", AIProvider::openrouter, Access::serverMediated, {}, {}, "B"), // shows as Anthropic
        llm("local", AIProvider::onDeviceLanguageModel, Access::local),
        stt("openai-upper", AIProvider::openai, Access::direct, {}, {}, "GPT-4o"),
        stt("eleven", AIProvider::elevenlabs, Access::direct, {}, {}, "zeta"),
        llm("openai-lower", AIProvider::openai, Access::direct, {}, {}, "gpt-4o"),
        llm("openai-a", AIProvider::openai, Access::direct, {}, {}, "Alpha"),
    };
    // Direct models come first, then local, then served. Within a group the shown provider goes
    // before the name: "zeta" leads because ElevenLabs precedes OpenAI, and "B" precedes "A"
    // because Anthropic precedes Cerebras.
    EXPECT_EQ(ids(sortedByAccessType(models)),
        (QStringList{"eleven", "openai-a", "openai-upper", "openai-lower", "local", "anthropic/x", "served"}));
}

TEST(AIModelList, PairwiseComparisons)
{
    const AIModel smartLLM = llm("l", AIProvider::openai, Access::direct, 9, 1);
    const AIModel fastSTT = stt("s", AIProvider::openai, Access::direct, 1, 9);
    const AIModel otherLLM = llm("o", AIProvider::openai, Access::direct, 9, 1);
    // Scores of 9 and 1 give no winner in either direction, because a language model and a speech
    // model aren't compared on intelligence. Speed is compared across the two types.
    EXPECT_FALSE(smartLLM.isMoreIntelligent(fastSTT));
    EXPECT_FALSE(fastSTT.isMoreIntelligent(smartLLM));
    EXPECT_TRUE(fastSTT.isFaster(smartLLM));
    EXPECT_FALSE(smartLLM.isFaster(fastSTT));
    // Equal scores make neither model better, so both directions must be false.
    EXPECT_FALSE(smartLLM.isMoreIntelligent(otherLLM) || otherLLM.isMoreIntelligent(smartLLM));
    EXPECT_FALSE(smartLLM.isFaster(otherLLM) || otherLLM.isFaster(smartLLM));
    EXPECT_TRUE(smartLLM.isMoreIntelligent(llm("u", AIProvider::openai, Access::direct)));
}
