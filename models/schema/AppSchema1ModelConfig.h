#pragma once

#include "Coding.h"
#include "RecordHash.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"

namespace orvix {
struct LLMModel;
struct ModelConfig;
} // namespace orvix

namespace orvix::AppSchema1 {

// The model configuration of schema versions 1 and 2, without a custom model
// id: the form in which their tools and modes, and every version's tool
// calls, keep a model choice.
//
// accessTypeRaw stays exactly as stored, and equality compares it as text,
// so an unknown access text is not equal to "server_mediated" although it
// reads as that access type.
struct ModelConfig {
    QString modelId = QStringLiteral("cerebras/gpt-oss-120b");
    QString providerId = QStringLiteral("cerebras");
    QString accessTypeRaw = QStringLiteral("server_mediated");

    // The built-in language model through the maker's service.
    ModelConfig() = default;
    ModelConfig(QString modelId, QString providerId, QString accessTypeRaw);
    ModelConfig(QString modelId, QString providerId, ModelAccessType accessType);
    // The current configuration's custom model id has no place here and is dropped.
    explicit ModelConfig(const orvix::ModelConfig& config);
    explicit ModelConfig(const LLMModel& model);

    static ModelConfig defaultSTTModel();
    static ModelConfig defaultLLMModel();

    // An access text other than the three raw values reads as serverMediated.
    ModelAccessType accessType() const;
    void setAccessType(ModelAccessType accessType) { accessTypeRaw = accessType.rawValue(); }

    // The current configuration, with a known access text and no custom model id.
    orvix::ModelConfig toSharedModelConfig() const;

    bool operator==(const ModelConfig&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("modelId", &ModelConfig::modelId), field("providerId", &ModelConfig::providerId),
            field("accessTypeRaw", &ModelConfig::accessTypeRaw)};
    }
    friend size_t qHash(const ModelConfig& value, size_t seed = 0) { return orvix::qHashRecord(value, seed); }
};

} // namespace orvix::AppSchema1
