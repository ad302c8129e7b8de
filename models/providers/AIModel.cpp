/*
 * Reads a model through a variant that holds either a language model or a speech model. Fields
 * that both payloads have are fetched with one generic visitor, while fields of a single kind are
 * guarded by a check of the kind and otherwise come back absent, false or empty. On top of these
 * accessors sit the derived values: the provider to show, the token budget, the quality score, the
 * identity key and the stored configuration. Encoding writes a type tag beside the payload, and
 * decoding uses that tag to choose which payload to read.
 */
#include "providers/AIModel.h"

#include "providers/AIModelIdentifiers.h"
#include "providers/LocalTranscriptionModelId.h"

namespace orvix {

// Covers the four fields that model equality compares and leaves out the kind, since equal models
// must hash alike. The 1 or 0 mixed in last keeps an absent custom id distinct from one that is
// present but empty.
size_t ModelIdentity::hash(size_t seed) const
{
    seed = qHashMulti(seed, id, provider.rawValue(), accessType.rawValue());
    return customModelId ? qHashMulti(seed, 1, *customModelId) : qHashMulti(seed, 0);
}

// The provider changes in two cases only: local models with a recognised id, and server-mediated
// OpenRouter models whose id names a known provider. In other cases the given provider is
// returned.
AIProvider displayProvider(AIProvider provider, ModelAccessType accessType, const QString& id)
{
    // On-device models keep the provider their stored choices name, and show who made what runs: OpenAI's
    // Whisper checkpoints, or the engine built into this application.
    if (accessType == ModelAccessType::local) {
        const std::optional<LocalTranscriptionModelId> local = LocalTranscriptionModelId::fromRawValue(id);
        if (!local)
            return provider;
        return local->isWhisper() ? AIProvider::openai : AIProvider::orvix;
    }
    if (accessType != ModelAccessType::serverMediated || provider != AIProvider::openrouter)
        return provider;
    // The id split at its first "/" into two non-empty parts; leading "/" are skipped.
    qsizetype start = 0;
    // For "openai/gpt-4o" start is 0 and slash is 6, giving "openai". For "//a/b" start is 2 and
    // slash is 3, giving "a".
    while (start < id.size() && id[start] == QLatin1Char('/'))
        ++start;
    const qsizetype slash = id.indexOf(QLatin1Char('/'), start);
    // Rejects ids with no separator and ids with nothing after it: in "openai/" the slash is at 6
    // and 6 + 1 reaches the size of 7. An id made only of slashes also ends here, because start
    // has run to the end and the search finds nothing.
    if (slash < 0 || slash + 1 >= id.size())
        return provider;
    return AIProvider::fromRawValue(QStringView(id).mid(start, slash - start)).value_or(provider);
}

// An explicit input limit wins over anything derived. Otherwise the room for output is taken off
// the context window: 128000 less 16384 leaves 111616. Without an output limit the whole window
// counts, and without a window there is no answer.
std::optional<qint64> defaultEffectiveInputTokenBudget(
    std::optional<qint64> inputTokenLimit, std::optional<qint64> contextWindow, std::optional<qint64> maxOutputTokens)
{
    if (inputTokenLimit)
        return inputTokenLimit;
    if (!contextWindow)
        return std::nullopt;
    if (!maxOutputTokens)
        return contextWindow;
    // An output limit larger than the window gives 0, not a negative budget: 8000 less 10000
    // becomes 0.
    return std::max<qint64>(*contextWindow - *maxOutputTokens, 0);
}

// ---------------------------------------------------------------------------

const QString& AIModel::id() const
{
    // The spelled-out reference return type matters. Without it the lambda would return a copy,
    // and this method would hand out a reference to a destroyed temporary. The reference is valid
    // only as long as this model keeps its payload.
    return visit([](const auto& m) -> const QString& { return m.id; });
}

const QString& AIModel::displayName() const
{
    return visit([](const auto& m) -> const QString& { return m.displayName; });
}

AIProvider AIModel::provider() const
{
    return visit([](const auto& m) { return m.provider; });
}

ModelAccessType AIModel::accessType() const
{
    return visit([](const auto& m) { return m.accessType; });
}

const std::optional<QString>& AIModel::customModelId() const
{
    return visit([](const auto& m) -> const std::optional<QString>& { return m.customModelId; });
}

const std::optional<QString>& AIModel::description() const
{
    return visit([](const auto& m) -> const std::optional<QString>& { return m.description; });
}

std::optional<double> AIModel::speedRating() const
{
    return visit([](const auto& m) { return m.speedRating; });
}

std::optional<double> AIModel::intelligenceRating() const
{
    if (const auto* llm = llmPayload())
        return llm->intelligenceRating;
    // The variant has two alternatives, so when it is not a language model the speech payload
    // pointer can be followed.
    return transcriptionPayload()->accuracyRating;
}

std::optional<qint64> AIModel::contextWindow() const
{
    return isLLM() ? llmPayload()->contextWindow : std::nullopt;
}

std::optional<qint64> AIModel::inputTokenLimit() const
{
    return isLLM() ? llmPayload()->inputTokenLimit : std::nullopt;
}

std::optional<qint64> AIModel::maxOutputTokens() const
{
    return isLLM() ? llmPayload()->maxOutputTokens : std::nullopt;
}

std::optional<qint64> AIModel::effectiveInputTokenBudget() const
{
    return isLLM() ? llmPayload()->effectiveInputTokenBudget() : std::nullopt;
}

bool AIModel::supportsVision() const
{
    return isLLM() && llmPayload()->supportsVision;
}

bool AIModel::supportsFunctions() const
{
    return isLLM() && llmPayload()->supportsFunctions;
}

std::optional<LLMFeatureSupport> AIModel::llmFeatureSupport() const
{
    // An absent result can mean a speech model or a language model without feature data; callers
    // that need to tell them apart must check the kind.
    return isLLM() ? llmPayload()->featureSupport : std::nullopt;
}

bool AIModel::supportsStreaming() const
{
    return isTranscription() && transcriptionPayload()->supportsStreaming;
}

bool AIModel::supportsDiarization() const
{
    return isTranscription() && transcriptionPayload()->supportsDiarization;
}

QList<QString> AIModel::supportedLanguages() const
{
    return isTranscription() ? transcriptionPayload()->supportedLanguages : QList<QString>{};
}

// Returns a copy, which may outlive this model, unlike the payload pointers.
std::optional<LLMModel> AIModel::llmModel() const
{
    if (const auto* llm = llmPayload())
        return *llm;
    return std::nullopt;
}

std::optional<TranscriptionModel> AIModel::transcriptionModel() const
{
    if (const auto* stt = transcriptionPayload())
        return *stt;
    return std::nullopt;
}

AIProvider AIModel::displayProvider() const
{
    // The namespace is needed because the member of the same name hides the free function.
    return orvix::displayProvider(provider(), accessType(), id());
}

QString AIModel::stableIdentity() const
{
    // Five parts are joined even when the custom id is absent, so the key then ends in "::".
    return QStringList{modelType().rawValue(), provider().rawValue(), accessType().rawValue(), id(),
        customModelId().value_or(QString())}
        .join(QLatin1String("::"));
}

ModelConfig AIModel::config() const
{
    return ModelConfig(id(), provider().rawValue(), accessType(), customModelId());
}

double AIModel::qualityScore() const
{
    const auto rating = intelligenceRating();
    const auto speed = speedRating();
    // The fallbacks are the weights times 0.5, that is 0.35 and 0.15. Ratings of 0.8 and 0.6 give
    // 0.56 + 0.18 = 0.74; with the speed missing the result is 0.56 + 0.15 = 0.71.
    return (rating ? *rating * 0.7 : 0.35) + (speed ? *speed * 0.3 : 0.15);
}

bool AIModel::supports(LLMFeatureKey key) const
{
    const auto* llm = llmPayload();
    return llm && llm->featureSupport && llm->featureSupport->supports(key);
}

AIModel AIModel::defaultLLMModel()
{
    // Fields not named here keep the payload's own defaults; the speech default is built the same
    // way.
    return LLMModel{
        .id = AIModelIdentifiers::defaultLLMModel,
        .displayName = AIModelIdentifiers::defaultLLMModelDisplayName,
        .provider = AIModelIdentifiers::defaultLLMProvider,
        .accessType = ModelAccessType::serverMediated,
    };
}

AIModel AIModel::defaultSTTModel()
{
    return TranscriptionModel{
        .id = AIModelIdentifiers::defaultSTTModel,
        .displayName = AIModelIdentifiers::defaultSTTModelDisplayName,
        .provider = AIModelIdentifiers::defaultSTTProvider,
        .accessType = ModelAccessType::serverMediated,
    };
}

AIModel AIModel::decode(const JsonDecoder& decoder)
{
    // The tag has to be read first, because it decides the type the "model" entry is decoded as.
    switch (decoder.decode<ModelType>("type")) {
    case ModelType::llm:
        return decoder.decode<LLMModel>("model");
    case ModelType::transcription:
        return decoder.decode<TranscriptionModel>("model");
    }
    return {};
}

// The tags and key names must stay in step with decode, or stored models can no longer be read
// back.
void AIModel::encode(JsonEncoder& encoder) const
{
    if (const auto* llm = llmPayload()) {
        encoder.encode("type", ModelType(ModelType::llm));
        encoder.encode("model", *llm);
    } else {
        encoder.encode("type", ModelType(ModelType::transcription));
        encoder.encode("model", *transcriptionPayload());
    }
}

} // namespace orvix
