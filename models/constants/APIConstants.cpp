/*
 * Builds the backend address, the Authorization value and the provider URLs on request, keeping no
 * state between calls. Hosts come from build macros, each with a fallback here, and the
 * environment can replace the backend address at run time. Longer provider URLs extend their base
 * function, so a host or API version changes in one place.
 */
#include "constants/APIConstants.h"

#include <QProcessEnvironment>
#include <QUrl>

#ifndef ORVIX_API_BASE_URL
#define ORVIX_API_BASE_URL ""
#endif
#ifndef ORVIX_OPENAI_API_HOST
#define ORVIX_OPENAI_API_HOST "api.openai.com"
#endif
#ifndef ORVIX_ANTHROPIC_API_HOST
#define ORVIX_ANTHROPIC_API_HOST "api.anthropic.com"
#endif
#ifndef ORVIX_GEMINI_API_HOST
#define ORVIX_GEMINI_API_HOST "generativelanguage.googleapis.com"
#endif

namespace orvix::APIConstants {

QString productionBaseURL()
{
    return QStringLiteral(ORVIX_API_BASE_URL);
}

QString currentBaseURL()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A variable that is set but empty still wins: contains() is true, so the result is an empty
    // address, not the built one.
    return environment.contains(QStringLiteral("API_BASE_URL")) ? environment.value(QStringLiteral("API_BASE_URL"))
                                                                : productionBaseURL();
}

QString fullURL(const QString& path)
{
    return currentBaseURL() + path;
}

bool hasValidAuth(const TokenLookup& lookup)
{
    return authorizationHeaderValue(lookup).has_value();
}

std::optional<QString> authorizationHeaderValue(const TokenLookup& lookup)
{
    // Calling an empty std::function would throw, so a missing lookup is treated as a missing
    // token.
    const auto token = lookup ? lookup(UserDefaultsKeys::apiAuthToken) : std::nullopt;
    if (!token || token->isEmpty())
        return std::nullopt;
    return QStringLiteral("Bearer ") + *token;
}

namespace LLMProviders {

QString openAIBaseURL()
{
    return QStringLiteral("https://" ORVIX_OPENAI_API_HOST "/v1");
}

QString openAIResponsesURL()
{
    return openAIBaseURL() + QLatin1String("/responses");
}

QString openAIModelsURL()
{
    return openAIBaseURL() + QLatin1String("/models");
}

QString anthropicBaseURL()
{
    return QStringLiteral("https://" ORVIX_ANTHROPIC_API_HOST "/v1");
}

QString anthropicMessagesURL()
{
    return anthropicBaseURL() + QLatin1String("/messages");
}

QString anthropicModelsURL()
{
    return anthropicBaseURL() + QLatin1String("/models");
}

QString geminiBaseURL()
{
    return QStringLiteral("https://" ORVIX_GEMINI_API_HOST "/v1beta");
}

QString geminiModelsURL()
{
    return geminiBaseURL() + QLatin1String("/models");
}

QString geminiContentURL(const QString& modelName)
{
    // The suffix is added after encoding, so its colon stays literal: "a/b" gives
    // ".../models/a%2Fb:generateContent".
    return geminiModelsURL() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(modelName))
        + QLatin1String(":generateContent");
}

} // namespace LLMProviders

} // namespace orvix::APIConstants
