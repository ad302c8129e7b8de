/*
 * Answers, from fixed rules and without a network call, which features a model reached directly is
 * taken to have. The entry function lowers the id's case, then the provider decides: OpenAI ids
 * are sorted by family, Cerebras and Groq share one text-and-tools profile, and other providers
 * get unknown throughout. Both helpers start from unsupported and switch on what they can vouch
 * for.
 */
#include "languagemodels/DirectFeatureSupport.h"

#include <QSet>

namespace orvix {

namespace {

using FeatureStatus = LLMFeatureSupportStatus;

// Streaming, functions, system prompts, JSON and structured outputs; nothing visual; long context unknown.
LLMFeatureSupport directTextToolFeatures(bool structuredOutputs)
{
    // A feature not named below stays unsupported, so vision, for one, is reported as absent
    // rather than unknown.
    LLMFeatureSupport support = LLMFeatureSupport::all(FeatureStatus::unsupported);
    support.streaming = FeatureStatus::supported;
    support.functions = FeatureStatus::supported;
    support.systemPrompts = FeatureStatus::supported;
    support.json = FeatureStatus::supported;
    support.structuredOutputs = structuredOutputs ? FeatureStatus::supported : FeatureStatus::unsupported;
    support.longContext = FeatureStatus::unknown;
    return support;
}

LLMFeatureSupport directOpenAIFeatures(const QString& id)
{
    // Prefixes let variants match: "GPT-4o-mini" arrives here as "gpt-4o-mini" and counts as
    // multimodal. "chatgpt-4o-latest" starts with none of the prefixes, so it is compared whole.
    const bool multimodalFamily = id.startsWith(u"gpt-4.1") || id.startsWith(u"gpt-4o") || id.startsWith(u"gpt-5")
        || id == u"chatgpt-4o-latest";
    LLMFeatureSupport support = LLMFeatureSupport::all(FeatureStatus::unsupported);
    support.streaming = FeatureStatus::supported;
    support.systemPrompts = FeatureStatus::supported;
    support.json = FeatureStatus::supported;
    support.longContext = FeatureStatus::unknown;
    if (multimodalFamily) {
        support.functions = FeatureStatus::supported;
        support.vision = FeatureStatus::supported;
        support.structuredOutputs = FeatureStatus::supported;
        support.multimodal = FeatureStatus::supported;
    }
    return support;
}

} // namespace

LLMFeatureSupport directFeatureSupport(AIProvider::Configurable provider, const QString& modelId)
{
    const QString id = modelId.toLower();
    switch (provider.value()) {
    case AIProvider::Configurable::openai:
        return directOpenAIFeatures(id);
    case AIProvider::Configurable::cerebras:
        return directTextToolFeatures(true);
    case AIProvider::Configurable::groq: {
        static const QSet<QString> structured{QStringLiteral("openai/gpt-oss-20b"),
            QStringLiteral("openai/gpt-oss-120b"), QStringLiteral("openai/gpt-oss-safeguard-20b"),
            QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct")};
        // The id is already in lower case, so an entry added to the set must be lower case too or
        // it will not match.
        return directTextToolFeatures(structured.contains(id));
    }
    default:
        return LLMFeatureSupport::all(FeatureStatus::unknown);
    }
}

} // namespace orvix
