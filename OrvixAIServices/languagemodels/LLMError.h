#pragma once

#include "Error.h"
#include "providers/LLMFeatureSupport.h"

#include <QString>

#include <exception>
#include <optional>

namespace orvix {

// The features a language-model provider may support; shown by case name.
using LLMFeature = LLMFeatureKey;

// The failures of chat, structured and streamed completions and of the chat contract's own checks.
class LLMError : public Error {
public:
    enum class Kind {
        networkError,
        apiError,
        configurationError,
        unsupportedFeature,
        missingAPIKey,
        invalidModel,
        contextTooLong,
        rateLimitExceeded,
        contentFiltered,
        invalidResponse,
        tokenLimitExceeded,
    };

    static LLMError networkError(std::exception_ptr underlying)
    {
        LLMError error(Kind::networkError);
        error.underlying = std::move(underlying);
        return error;
    }
    static LLMError apiError(qint64 statusCode, std::optional<QString> message)
    {
        LLMError error(Kind::apiError);
        error.statusCode = statusCode;
        error.message = std::move(message);
        return error;
    }
    static LLMError configurationError(QString text)
    {
        LLMError error(Kind::configurationError);
        error.message = std::move(text);
        return error;
    }
    static LLMError unsupportedFeature(LLMFeature feature)
    {
        LLMError error(Kind::unsupportedFeature);
        error.feature = feature;
        return error;
    }
    explicit LLMError(Kind kind) : kind(kind) { }

    Kind kind;
    std::exception_ptr underlying; // networkError
    qint64 statusCode = 0; // apiError
    std::optional<QString> message; // apiError's message, configurationError's text
    LLMFeature feature; // unsupportedFeature

    QString errorDescription() const override;
};

} // namespace orvix
