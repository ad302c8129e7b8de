#include "providers/CustomModelReading.h"

#include <iterator>

namespace orvix::customModels {

namespace {

// The case names of the configurable providers, which fullIdentifier shows;
// only the OpenAI-compatible one differs from its raw value.
constexpr QStringView kCustomModelCaseNames[] = {u"openai", u"openaiCompatible", u"anthropic", u"google", u"openrouter",
    u"deepgram", u"elevenlabs", u"groq", u"cerebras"};
static_assert(std::size(kCustomModelCaseNames) == std::size(AIProvider::Configurable::table));

} // namespace

AIProvider::Configurable providerOf(const QString& providerRaw)
{
    const QString folded = providerRaw.toLower();
    // Spellings that earlier versions stored.
    if (folded == QLatin1String("grok"))
        return AIProvider::Configurable::groq;
    if (folded == QLatin1String("cerebrus"))
        return AIProvider::Configurable::cerebras;
    return AIProvider::Configurable::fromRawValue(providerRaw).value_or(AIProvider::Configurable::openai);
}

AIModelType modelTypeOf(const QString& modelTypeRaw)
{
    return modelTypeRaw == QLatin1String("transcription") ? AIModelType::transcription : AIModelType::llm;
}

QString fullIdentifierOf(AIProvider::Configurable provider, const QString& modelId)
{
    return kCustomModelCaseNames[int(provider.value())].toString() + QLatin1Char('/') + modelId;
}

} // namespace orvix::customModels
