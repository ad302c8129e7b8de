#pragma once

#include "Error.h"

#include <QString>

#include <exception>
#include <optional>

namespace orvix {

// The wording the provider errors share: "API error <status>: <message or Unknown error>" and
// "Network error: <the underlying error's description>".
QString apiErrorDescription(qint64 statusCode, const std::optional<QString>& message);
QString networkErrorDescription(const std::exception_ptr& underlying);

// The failures of the direct providers' model lists and key checks, and of the OpenAI streaming clients.
class DirectProviderError : public Error {
public:
    enum class Kind {
        apiError,
        networkError,
        transcriptionFailed,
        missingAPIKey,
        invalidResponse,
        unsupportedFileFormat,
        fileTooLarge,
        invalidModel,
    };

    static DirectProviderError apiError(qint64 statusCode, std::optional<QString> message)
    {
        DirectProviderError error(Kind::apiError);
        error.statusCode = statusCode;
        error.message = std::move(message);
        return error;
    }
    static DirectProviderError networkError(std::exception_ptr underlying)
    {
        DirectProviderError error(Kind::networkError);
        error.underlying = std::move(underlying);
        return error;
    }
    static DirectProviderError transcriptionFailed(QString text)
    {
        DirectProviderError error(Kind::transcriptionFailed);
        error.message = std::move(text);
        return error;
    }
    explicit DirectProviderError(Kind kind) : kind(kind) { }

    Kind kind;
    qint64 statusCode = 0; // apiError
    std::optional<QString> message; // apiError's message, transcriptionFailed's text
    std::exception_ptr underlying; // networkError

    QString errorDescription() const override;
};

} // namespace orvix
