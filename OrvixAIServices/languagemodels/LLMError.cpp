/*
 * Builds the description text of an LLMError from its kind, taking the network and API wording
 * from the helpers in DirectProviderError.cpp so that both error classes read alike for those two
 * cases.
 */
#include "languagemodels/LLMError.h"

#include "languagemodels/DirectProviderError.h"

namespace orvix {

QString LLMError::errorDescription() const
{
    switch (kind) {
    case Kind::networkError:
        return networkErrorDescription(underlying);
    case Kind::apiError:
        return apiErrorDescription(statusCode, message);
    case Kind::configurationError:
        return QStringLiteral("Configuration error: ") + message.value_or(QString());
    case Kind::unsupportedFeature:
        return QStringLiteral("Feature not supported: ") + feature.rawValue();
    case Kind::missingAPIKey:
        return QStringLiteral("API key not found or invalid");
    case Kind::invalidModel:
        return QStringLiteral("Model not found or not accessible");
    case Kind::contextTooLong:
        return QStringLiteral("Input context exceeds model's maximum length");
    // This fixed text belongs to the kind alone. An apiError with status 429 is described as "API
    // error 429: ..." instead, although errorKind gives both the code rate_limit_exceeded.
    case Kind::rateLimitExceeded:
        return QStringLiteral("Rate limit exceeded, please try again later");
    case Kind::contentFiltered:
        return QStringLiteral("Content was filtered by the provider's safety systems");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from LLM service");
    case Kind::tokenLimitExceeded:
        return QStringLiteral("Token limit exceeded for this request");
    }
    return {};
}

} // namespace orvix
