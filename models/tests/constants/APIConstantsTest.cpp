/*
 * Checks how backend and provider addresses are put together and how a stored token becomes an
 * authorization header. The environment can replace the built-in base address, and token lookups
 * are passed in as functions, so no real credential store is needed.
 */
#include "constants/APIConstants.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace orvix;
namespace API = orvix::APIConstants;

TEST(APIConstants, Addresses)
{
    // The build names no backend unless it is given one; the environment overrides it.
    EXPECT_EQ(API::productionBaseURL(), QStringLiteral(ORVIX_API_BASE_URL));
    EXPECT_EQ(API::currentBaseURL(), API::productionBaseURL());
    // The variable belongs to the whole process, so it is unset again below before other tests can
    // see it. The base address must follow it on each call and not be cached.
    qputenv("API_BASE_URL", "http://127.0.0.1:9");
    EXPECT_EQ(API::currentBaseURL(), "http://127.0.0.1:9");
    EXPECT_EQ(API::fullURL(API::Endpoints::models), "http://127.0.0.1:9/api/v1/models");
    // Base and path are simply joined with no slash added, so an endpoint has to bring its own
    // leading slash.
    EXPECT_EQ(API::fullURL("health"), "http://127.0.0.1:9health");
    qunsetenv("API_BASE_URL");
    EXPECT_EQ(API::currentBaseURL(), API::productionBaseURL());
    EXPECT_EQ(QUrl(API::developmentBaseURL).port(), 8080);

    EXPECT_TRUE(API::LLMProviders::geminiContentURL("gemini-1.5-flash")
                    .endsWith("/v1beta/models/gemini-1.5-flash:generateContent"));
    EXPECT_TRUE(API::LLMProviders::anthropicMessagesURL().endsWith("/v1/messages"));
    EXPECT_TRUE(API::LLMProviders::openAIModelsURL().startsWith("https://"));

    // A model name cannot leave its path segment.
    const QUrl hostile(API::LLMProviders::geminiContentURL("../../upload?key=x#y"));
    EXPECT_EQ(hostile.host(), QUrl(API::LLMProviders::geminiBaseURL()).host());
    EXPECT_FALSE(hostile.hasQuery() || hostile.hasFragment());
    EXPECT_TRUE(hostile.path(QUrl::FullyEncoded).startsWith("/v1beta/models/"));
    // The three slashes are those of "/v1beta/models/" and the model segment; the ones inside the
    // name must be percent-encoded, hence the check on the encoded path.
    EXPECT_EQ(hostile.path(QUrl::FullyEncoded).count('/'), 3);
}

TEST(APIConstants, AuthorizationFromTheStoredToken)
{
    QString askedFor;
    // Builds a lookup that returns the given token and records which account it was asked for.
    auto store = [&](std::optional<QString> token) {
        return API::TokenLookup([&askedFor, token](const QString& account) {
            askedFor = account;
            return token;
        });
    };
    EXPECT_FALSE(API::hasValidAuth(store(std::nullopt)));
    EXPECT_FALSE(API::authorizationHeaderValue(store(std::nullopt)));
    EXPECT_EQ(askedFor, "apiAuthToken");
    // An empty token is no credential.
    EXPECT_FALSE(API::hasValidAuth(store(QString())));
    EXPECT_FALSE(API::authorizationHeaderValue(store(QString())));
    EXPECT_TRUE(API::hasValidAuth(store(QStringLiteral("abc"))));
    EXPECT_EQ(API::authorizationHeaderValue(store(QStringLiteral("abc"))), "Bearer abc");
    EXPECT_FALSE(API::hasValidAuth({}));
}
