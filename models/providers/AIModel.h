#pragma once

#include "backend/GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo.h"
#include "providers/AIModelType.h"
#include "providers/LLMModel.h"
#include "providers/ModelConfig.h"
#include "providers/TranscriptionModel.h"

#include <variant>

namespace orvix {

class CustomAIModel;

// The model value the application passes around: a language model or a
// speech model. Every property reads the payload; those a kind lacks are
// absent, false or empty.
//
// JSON: {"type": "llm" | "transcription", "model": <the payload record>}.
class AIModel {
public:
    // The coding tag.
    class ModelType {
    public:
        enum Value { llm, transcription };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {{llm, u"llm"}, {transcription, u"transcription"}};
        ORVIX_RAW_ENUM(ModelType)
    };

    using Payload = std::variant<LLMModel, TranscriptionModel>;

    // Containers need a default; it is an empty language model and never a meaningful value.
    AIModel() = default;
    AIModel(LLMModel model) : m_payload(std::move(model)) { }
    AIModel(TranscriptionModel model) : m_payload(std::move(model)) { }

    const Payload& payload() const { return m_payload; }

    const QString& id() const;
    const QString& displayName() const;
    AIProvider provider() const;
    ModelAccessType accessType() const;
    const std::optional<QString>& customModelId() const;
    const std::optional<QString>& description() const;
    std::optional<double> speedRating() const;
    // The language model's intelligence rating, the speech model's accuracy rating.
    std::optional<double> intelligenceRating() const;

    AIModelType modelType() const { return isLLM() ? AIModelType::llm : AIModelType::transcription; }
    bool isLLM() const { return std::holds_alternative<LLMModel>(m_payload); }
    bool isTranscription() const { return !isLLM(); }

    std::optional<qint64> contextWindow() const;
    std::optional<qint64> inputTokenLimit() const;
    std::optional<qint64> maxOutputTokens() const;
    std::optional<qint64> effectiveInputTokenBudget() const;
    bool supportsVision() const;
    bool supportsFunctions() const;
    std::optional<LLMFeatureSupport> llmFeatureSupport() const;
    bool supportsStreaming() const;
    bool supportsDiarization() const;
    QList<QString> supportedLanguages() const;

    std::optional<LLMModel> llmModel() const;
    std::optional<TranscriptionModel> transcriptionModel() const;
    // Pointers into this value: a temporary would leave them dangling, so they are not taken from one.
    const LLMModel* llmPayload() const& { return std::get_if<LLMModel>(&m_payload); }
    const TranscriptionModel* transcriptionPayload() const& { return std::get_if<TranscriptionModel>(&m_payload); }
    const LLMModel* llmPayload() const&& = delete;
    const TranscriptionModel* transcriptionPayload() const&& = delete;

    AIProvider displayProvider() const;
    // "kind::provider::access type::id::custom model id" (empty when absent):
    // the key to use where a language model and a speech model must stay apart.
    QString stableIdentity() const;
    ModelConfig config() const;
    // The primary rating weighted 0.7 and the speed rating 0.3; a missing
    // rating counts as 0.5.
    double qualityScore() const;
    // False for speech models and for models without feature support; "unknown" counts as no.
    bool supports(LLMFeatureKey key) const;

    // Same kind and a strictly higher score (intelligence or accuracy rating; absent counts as 0).
    bool isMoreIntelligent(const AIModel& other) const;
    // A strictly higher speed rating, whatever the kinds (absent counts as 0).
    bool isFaster(const AIModel& other) const;

    // Equal when id, provider, access type and custom model id agree, whatever the kind.
    ModelIdentity identity() const { return {id(), provider(), accessType(), customModelId()}; }
    bool operator==(const AIModel& other) const { return identity() == other.identity(); }
    friend size_t qHash(const AIModel& model, size_t seed = 0) { return model.identity().hash(seed); }

    // The built-in defaults, built afresh on each call.
    static AIModel defaultLLMModel();
    static AIModel defaultSTTModel();
    static AIModel defaultLLM() { return defaultLLMModel(); }
    static AIModel defaultTranscription() { return defaultSTTModel(); }

    // From the backend's model list: a language model when the entry has a
    // context window, a speech model otherwise.
    static AIModel from(const GithubComAudioTranscriptionBackendInternalModelsModelInfo& info);
    // From the backend's speech catalogue, listed under `provider`.
    static AIModel from(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo& info, AIProvider provider);
    // From the user's custom-model record: a speech model when its type is
    // exactly "transcription", a language model otherwise, always direct.
    static AIModel from(const CustomAIModel& model);

    // Wraps a provider client's language model; its description and ratings are
    // left behind.
    template <LLMModelProviding T>
    static AIModel from(const T& model)
    {
        return LLMModel{
            .id = model.id,
            .displayName = model.displayName,
            .provider = model.provider,
            .accessType = model.accessType,
            .contextWindow = model.contextWindow,
            .inputTokenLimit = model.inputTokenLimit,
            .maxOutputTokens = model.maxOutputTokens,
            .supportsVision = model.supportsVision,
            .supportsFunctions = model.supportsFunctions,
            .featureSupport = model.featureSupport,
        };
    }
    // Wraps a provider client's speech model; what it does not say itself (and,
    // for a direct model of a configurable provider, its streaming and
    // diarization flags) comes from the speech-model capability catalogue.
    template <TranscriptionModelProviding T>
    static AIModel from(const T& model)
    {
        return completedFromCatalogue(transcriptionModelOf(model));
    }
    template <TranscriptionModelProviding T>
    static TranscriptionModel transcriptionModelOf(const T& model)
    {
        return TranscriptionModel{
            .id = model.id,
            .displayName = model.displayName,
            .provider = model.provider,
            .accessType = model.accessType,
            .supportsStreaming = model.supportsStreaming,
            .supportsDiarization = model.supportsDiarization,
            .supportedLanguages = model.supportedLanguages,
            .accuracyRating = model.accuracyRating,
            .description = model.description,
            .speedRating = model.speedRating,
        };
    }
    static TranscriptionModel completedFromCatalogue(TranscriptionModel model);

    static AIModel decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;

private:
    template <class F>
    decltype(auto) visit(F&& f) const
    {
        return std::visit(std::forward<F>(f), m_payload);
    }

    Payload m_payload;
};

} // namespace orvix
