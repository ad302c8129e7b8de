/*
 * Decides what a speech model can do from its id and provider. Streaming and diarization first ask
 * the table of known models, whose answer is final, then id sets and prefixes, and last a rule per
 * provider. Descriptions come from the table alone, and languages from the provider alone. The
 * overloads taking an AIProvider convert it and call the others. The tables are built once on
 * first use and then only read, so the references handed out stay valid.
 */
#include "providers/TranscriptionModelCapabilities.h"

#include "providers/LocalTranscriptionModelId.h"

namespace orvix::TranscriptionModelCapabilities {

using Configurable = AIProvider::Configurable;
using OptionalConfigurable = std::optional<Configurable>;

namespace {

// Every on-device model streams and separates speakers, named by its own id or by a retired one read as it.
QSet<QString> capabilitiesWithOnDeviceModels(QSet<QString> ids)
{
    for (const LocalTranscriptionModelId id : LocalTranscriptionModelId::allCases())
        ids.insert(id.rawValue());
    // Retired ids are added too, so a model stored under one keeps the abilities of the model it
    // now stands for.
    for (const LocalTranscriptionModelId::RawValueAlias& alias : LocalTranscriptionModelId::rawValueAliases)
        ids.insert(alias.rawValue.toString());
    return ids;
}

} // namespace

// Row order counts when two rules fit the same id, because knownModelSpec takes the first match.
const QList<KnownModelSpec>& knownModelSpecs()
{
    static const QList<KnownModelSpec> specs = [] {
        // The two empty values are the ratings: a row supplies a description only.
        auto row = [](Configurable provider, MatchRule rule, bool streaming, bool diarization, const char* text) {
            return KnownModelSpec{provider, std::move(rule), streaming, diarization,
                PresentationMetadata{QString::fromUtf8(text), std::nullopt, std::nullopt}};
        };
        return QList<KnownModelSpec>{
            row(Configurable::deepgram, MatchRule::exact("nova-2"), true, true, "Most accurate general-purpose model."),
            row(Configurable::deepgram, MatchRule::prefix("nova-3"), true, true,
                "Nova 3 family with realtime support and speaker labelling."),
            row(Configurable::deepgram, MatchRule::exact("nova-medical"), true, true,
                "Specialized model optimized for medical terminology and healthcare transcription."),
            row(Configurable::deepgram, MatchRule::exact("nova-phonecall"), false, true,
                "Optimized for phone call transcription."),
            row(Configurable::deepgram, MatchRule::exact("nova-conversational"), false, true,
                "Optimized for conversational speech."),
            row(Configurable::deepgram, MatchRule::exact("enhanced"), false, true,
                "Enhanced accuracy transcription model."),
            row(Configurable::deepgram, MatchRule::exact("base"), false, true, "Base transcription model."),
            row(Configurable::elevenlabs, MatchRule::exact("scribe_v2"), false, true,
                "Batch transcription model with speaker diarization."),
            row(Configurable::elevenlabs, MatchRule::exact("scribe_v2_realtime"), true, false,
                "Low-latency realtime transcription model."),
        };
    }();
    return specs;
}

// The service ids are written in lower case to fit normalizedModelId; the on-device ids are added
// in their own case. A lookup has to try both forms to reach both groups.
const QSet<QString>& modelsWithStreaming()
{
    static const QSet<QString> ids = capabilitiesWithOnDeviceModels({
        "nova-2",
        "nova-medical",
        "whisper-1",
        "whisper-large-v3",
        "whisper-v3",
        "whisper-v3-turbo",
        "gemini-1.5-pro",
        "gemini-1.5-flash",
        "scribe_v2_realtime",
    });
    return ids;
}

// Unlike the streaming set, this one is first searched with the id as given; only the Deepgram
// rule also tries the normalized form.
const QSet<QString>& modelsWithDiarization()
{
    static const QSet<QString> ids = capabilitiesWithOnDeviceModels({
        "whisper-1",
        "whisper-large-v3",
        "gpt-4o-transcribe",
        "gpt-4o-mini-transcribe",
        "nova-2",
        "nova-3",
        "nova-medical",
        "enhanced",
        "base",
        "whisper-v3",
        "whisper-v3-turbo",
        "gemini-1.5-pro",
        "gemini-1.5-flash",
    });
    return ids;
}

// Covers variants without listing each one: "nova-3-medical" starts with "nova-3" and counts as
// streaming.
const QStringList& modelPrefixesWithStreaming()
{
    static const QStringList prefixes{"nova-3"};
    return prefixes;
}

const QStringList& modelPrefixesWithDiarization()
{
    static const QStringList prefixes{"nova-3"};
    return prefixes;
}

// Trims, lowers the case and keeps what follows the last slash: " OpenAI/Whisper-1 " gives
// "whisper-1". An id that ends in a slash gives an empty text. On-device ids lose their case here,
// so they cannot be looked up by the result.
QString normalizedModelId(const QString& modelId)
{
    const QString lowered = modelId.trimmed().toLower();
    const qsizetype slash = lowered.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? lowered : lowered.mid(slash + 1);
}

bool isGPT4oTranscribeModel(const QString& modelId)
{
    const QString id = normalizedModelId(modelId);
    for (const QLatin1StringView name :
        {QLatin1StringView("gpt-4o-transcribe"), QLatin1StringView("gpt-4o-mini-transcribe")}) {
        // The hyphen limits the match to the name itself and its variants: "gpt-4o-transcribe-x"
        // matches, "gpt-4o-transcriber" does not.
        if (id == name || id.startsWith(name + QLatin1Char('-')))
            return true;
    }
    return false;
}

// The provider has to match as well, so "base" is a known model for Deepgram but not for OpenAI.
// Without a provider nothing is known.
std::optional<KnownModelSpec> knownModelSpec(const QString& modelId, OptionalConfigurable provider)
{
    if (!provider)
        return std::nullopt;
    const QString id = normalizedModelId(modelId);
    for (const KnownModelSpec& spec : knownModelSpecs()) {
        if (spec.provider == *provider && spec.matchRule.matches(id))
            return spec;
    }
    return std::nullopt;
}

namespace {

// Compares case-sensitively, so the id must be normalized before the call.
bool startsWithAny(const QString& id, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (id.startsWith(prefix))
            return true;
    }
    return false;
}

// OpenRouter and an unknown provider guess from the id's words.
bool mentionsKnownFamily(const QString& modelId)
{
    // The whole id is searched, including any part before a slash: "google/gemini-2.5-flash"
    // matches through "gemini".
    const QString lowered = modelId.toLower();
    return lowered.contains(QLatin1String("whisper")) || lowered.contains(QLatin1String("nova"))
        || lowered.contains(QLatin1String("gemini"));
}

// A missing provider and one that is not configurable both become empty, so the rules treat the
// two alike.
OptionalConfigurable configurableOf(std::optional<AIProvider> provider)
{
    return provider ? provider->configurable() : std::nullopt;
}

} // namespace

// Goes from the most specific knowledge to the broadest guess, and the order matters: a known row
// that says no, such as Deepgram's "nova-phonecall", must not be overruled by a later rule.
bool supportsStreaming(const QString& modelId, OptionalConfigurable provider)
{
    if (const auto spec = knownModelSpec(modelId, provider))
        return spec->supportsStreaming;
    const QString id = normalizedModelId(modelId);
    // Two lookups are needed: an on-device id in mixed case matches only as given, while
    // "openai/whisper-1" matches only once reduced to "whisper-1".
    if (modelsWithStreaming().contains(modelId) || modelsWithStreaming().contains(id))
        return true;
    // Applies whatever the provider, while supportsDiarization uses its prefixes for Deepgram
    // only.
    if (startsWithAny(id, modelPrefixesWithStreaming()))
        return true;
    if (!provider)
        return mentionsKnownFamily(modelId);
    // The same id can differ by provider: "gpt-4o-transcribe" streams for Groq but not for OpenAI.
    // The word tests on modelId in these cases are case-sensitive, unlike mentionsKnownFamily.
    switch (provider->value()) {
    case Configurable::openai:
        return modelId.contains(QLatin1String("whisper"));
    case Configurable::groq:
        return modelId.contains(QLatin1String("whisper")) || isGPT4oTranscribeModel(modelId);
    case Configurable::google:
        return modelId.contains(QLatin1String("gemini"));
    case Configurable::openrouter:
        return mentionsKnownFamily(modelId);
    case Configurable::elevenlabs:
        return id == QLatin1String("scribe_v2_realtime");
    case Configurable::deepgram:
    case Configurable::openaiCompatible:
    case Configurable::anthropic:
    case Configurable::cerebras:
        return false;
    }
    // Reached only by a value without a label above, since every labelled case returns.
    return false;
}

bool supportsDiarization(const QString& modelId, OptionalConfigurable provider)
{
    if (const auto spec = knownModelSpec(modelId, provider))
        return spec->supportsDiarization;
    // Holds for every provider and for none, so it must come before the provider rules: OpenAI's
    // rule looks for "whisper" and would refuse "gpt-4o-transcribe".
    if (isGPT4oTranscribeModel(modelId))
        return true;
    // Looked up as given: the set keeps the on-device ids in their mixed case.
    if (modelsWithDiarization().contains(modelId))
        return true;
    if (!provider)
        return mentionsKnownFamily(modelId);
    switch (provider->value()) {
    case Configurable::openai:
    case Configurable::groq:
        return modelId.contains(QLatin1String("whisper"));
    case Configurable::google:
        return modelId.contains(QLatin1String("gemini"));
    case Configurable::openrouter:
        return mentionsKnownFamily(modelId);
    case Configurable::deepgram: {
        // Normalizing lets a prefixed id reach the set: "deepgram/whisper-large-v3" is not found
        // as given above, but "whisper-large-v3" is found here.
        const QString id = normalizedModelId(modelId);
        return modelsWithDiarization().contains(id) || startsWithAny(id, modelPrefixesWithDiarization());
    }
    case Configurable::openaiCompatible:
    case Configurable::anthropic:
    case Configurable::elevenlabs:
    case Configurable::cerebras:
        return false;
    }
    return false;
}

// Empty when the provider is missing or no row fits, which callers must tell apart from a row
// without ratings.
std::optional<PresentationMetadata> presentationMetadata(const QString& modelId, OptionalConfigurable provider)
{
    if (const auto spec = knownModelSpec(modelId, provider))
        return spec->metadata;
    return std::nullopt;
}

// The model id is ignored; every model of a provider gets the same languages.
QList<QString> supportedLanguages(const QString&, OptionalConfigurable provider)
{
    // The order is part of the rules, because providers take the first entries: 10 end at "zh", 12
    // at "hi" and 15 at "tr". Inserting a code in the middle shifts those cuts, while one added at
    // the end reaches only OpenAI and Groq. The list must keep at least 15 entries for first(15).
    static const QList<QString> full{"en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh", "ar", "hi", "nl", "pl",
        "tr", "sv", "da", "no", "fi"};
    if (!provider)
        return {QStringLiteral("en")};
    switch (provider->value()) {
    case Configurable::openai:
    case Configurable::groq:
        return full;
    case Configurable::deepgram:
        return full.first(15);
    case Configurable::google:
        return full.first(12);
    case Configurable::openrouter:
        return full.first(10);
    case Configurable::openaiCompatible:
    case Configurable::anthropic:
    case Configurable::elevenlabs:
    case Configurable::cerebras:
        break;
    }
    // Providers without a list of their own get English alone, the same answer as a missing
    // provider.
    return {QStringLiteral("en")};
}

// The overloads differ only in the provider's optional type, so a bare std::nullopt would be
// ambiguous; callers must pass a typed value.
bool supportsStreaming(const QString& modelId, std::optional<AIProvider> provider)
{
    return supportsStreaming(modelId, configurableOf(provider));
}

bool supportsDiarization(const QString& modelId, std::optional<AIProvider> provider)
{
    // The converted type selects the overload that holds the rules, so this does not call itself.
    return supportsDiarization(modelId, configurableOf(provider));
}

// A provider that is not configurable ends up with English only, as configurableOf returns nothing
// for it.
QList<QString> supportedLanguages(const QString& modelId, std::optional<AIProvider> provider)
{
    return supportedLanguages(modelId, configurableOf(provider));
}

} // namespace orvix::TranscriptionModelCapabilities
