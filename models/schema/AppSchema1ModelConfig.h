#pragma once

#include "Coding.h"

namespace orvix::AppSchema1 {

// The model configuration of the first schema, without a custom model id:
// the form in which a tool call records its model.
struct ModelConfig {
    QString modelId;
    QString providerId;
    QString accessTypeRaw;

    // The built-in language model through the maker's service.
    static ModelConfig defaultLLMModel()
    {
        return {QStringLiteral("cerebras/gpt-oss-120b"), QStringLiteral("cerebras"), QStringLiteral("server_mediated")};
    }

    bool operator==(const ModelConfig&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("modelId", &ModelConfig::modelId), field("providerId", &ModelConfig::providerId),
            field("accessTypeRaw", &ModelConfig::accessTypeRaw)};
    }
};

} // namespace orvix::AppSchema1
