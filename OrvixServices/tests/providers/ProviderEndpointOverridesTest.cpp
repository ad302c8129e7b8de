/*
 * Checks how an environment variable sends one provider's addresses to a server on the same
 * machine. The helper builds an environment with a single variable, the overrides are read from it
 * once, and each address is then passed through them for its provider. An accepted value changes
 * the address; a refused one leaves it alone and is listed by variable name. No connection is
 * opened, as the results are compared as addresses.
 */
#include "providers/ProviderEndpointOverrides.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

using Provider = AIProvider::Configurable;

// Starts from an empty environment, not the process's own, so variables set on the machine running
// the tests cannot change a result.
ProviderEndpointOverrides overridesOf(const QString& name, const QString& value)
{
    QProcessEnvironment environment;
    environment.insert(name, value);
    return ProviderEndpointOverrides::fromEnvironment(environment);
}

} // namespace

TEST(ProviderEndpointOverridesTest, EachProviderButTheUsersOwnEndpointsHasAVariable)
{
    EXPECT_EQ(ProviderEndpointOverrides::variableName(Provider::openai), "ORVIX_TEST_OPENAI_BASE_URL");
    EXPECT_EQ(ProviderEndpointOverrides::variableName(Provider::elevenlabs), "ORVIX_TEST_ELEVENLABS_BASE_URL");
    EXPECT_EQ(ProviderEndpointOverrides::variableName(Provider::google), "ORVIX_TEST_GOOGLE_BASE_URL");
    // An empty name stands for "no variable": this provider cannot be redirected.
    EXPECT_TRUE(ProviderEndpointOverrides::variableName(Provider::openaiCompatible).isEmpty());

    // A variable of one provider moves that provider's addresses only.
    const auto overrides = overridesOf("ORVIX_TEST_DEEPGRAM_BASE_URL", "http://127.0.0.1:4100");
    // Walking all providers covers one added later without touching the test. It also includes the
    // provider that has no variable, whose address must pass through unchanged.
    for (const Provider provider : Provider::allCases()) {
        if (provider == Provider::deepgram)
            continue;
        EXPECT_EQ(overrides.resolve(provider, QStringLiteral("https://api.example.com/v1")),
            QStringLiteral("https://api.example.com/v1"))
            << provider.rawValue().toStdString();
    }
    // The other overload, taking a URL object instead of text: the origin is replaced and the path
    // stays.
    EXPECT_EQ(
        overrides.resolve(Provider::deepgram, QUrl("https://api.deepgram.com/v1")), QUrl("http://127.0.0.1:4100/v1"));
}

TEST(ProviderEndpointOverridesTest, AServerReplacesTheOriginAndPrefixesItsPath)
{
    struct Case {
        QString value;
        QString fixed;
        QString resolved;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4100", "https://api.openai.com/v1", "http://127.0.0.1:4100/v1"},
        {"http://127.0.0.1:4100/", "https://api.openai.com/v1", "http://127.0.0.1:4100/v1"},
        {"http://127.0.0.1:4100/stand-in/", "https://api.openai.com/v1", "http://127.0.0.1:4100/stand-in/v1"},
        // A socket keeps its path and query, in the variable's security.
        {"http://127.0.0.1:4100", "wss://api.openai.com/v1/realtime?intent=transcription",
            "ws://127.0.0.1:4100/v1/realtime?intent=transcription"},
        {"https://localhost:4443", "wss://api.deepgram.com/v1/listen", "wss://localhost:4443/v1/listen"},
        {"ws://127.0.0.1:4100", "https://api.openai.com/v1", "http://127.0.0.1:4100/v1"},
        {"wss://127.0.0.1:4100", "https://api.openai.com/v1", "https://127.0.0.1:4100/v1"},
        {"http://[::1]:4100", "https://api.openai.com/v1", "http://[::1]:4100/v1"},
        {"http://127.0.0.2", "https://api.openai.com", "http://127.0.0.2"},
    };
    for (const Case& c : cases) {
        const auto overrides = overridesOf("ORVIX_TEST_OPENAI_BASE_URL", c.value);
        // Shows that the value was accepted; a refused value would leave the fixed address as it
        // was.
        EXPECT_TRUE(overrides.ignoredVariables().isEmpty()) << c.value.toStdString();
        EXPECT_EQ(overrides.resolve(Provider::openai, c.fixed), c.resolved) << c.value.toStdString();
    }
}

TEST(ProviderEndpointOverridesTest, AnythingButALoopbackWebAddressIsIgnored)
{
    // The first five fail on form: another scheme, no scheme, or no host. The last shows that the
    // host is compared as a whole, since a name merely starting with "localhost" can lie anywhere.
    const QString ignored[] = {
        "ftp://127.0.0.1:21",
        "file:///tmp/socket",
        "127.0.0.1:4100",
        "not an address",
        "http://",
        // The clients send the user's keys there: never off this machine.
        "http://10.0.0.7:4100",
        "https://api.example.com",
        "http://localhost.example.com",
    };
    for (const QString& value : ignored) {
        const auto overrides = overridesOf("ORVIX_TEST_ANTHROPIC_BASE_URL", value);
        // A refused value must be reported by its variable's name and also leave no override
        // behind, so the provider's real address is used.
        EXPECT_EQ(overrides.ignoredVariables(), QStringList{"ORVIX_TEST_ANTHROPIC_BASE_URL"}) << value.toStdString();
        EXPECT_TRUE(overrides.isEmpty()) << value.toStdString();
        EXPECT_EQ(overrides.resolve(Provider::anthropic, QStringLiteral("https://api.anthropic.com/v1")),
            QStringLiteral("https://api.anthropic.com/v1"));
    }
    // Blank is the same as unset, not a mistake to warn of.
    const auto blank = overridesOf("ORVIX_TEST_ANTHROPIC_BASE_URL", "  ");
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_TRUE(blank.ignoredVariables().isEmpty());
}
