/*
 * Checks how build settings become the application's configuration. BuildSettings is tried on JSON
 * objects made here: it reads text and switches, falls back to defaults and throws on the first
 * bad address. AppConfig is tried on the compiled-in settings, which environment variables
 * override. The environment belongs to the whole process, so a variable set here has to be removed
 * again.
 */
#include "shell/AppConfig.h"
#include "constants/APIConstants.h"
#include "shell/DictationInitiator.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvix;

TEST(AppConfigTest, ReadsTextKeysAndSwitches)
{
    const BuildSettings settings(
        QJsonObject{{"API_BASE_URL", "https://api.example.test"}, {"BACKEND_WS_URL", "wss://api.example.test/ws"},
            {"APP_ENVIRONMENT", "development"}, {"ENABLE_DEBUG_LOGGING", "yes"}, {"ENABLE_NETWORK_LOGGING", "true"}});
    EXPECT_EQ(settings.apiBaseURL(), "https://api.example.test");
    EXPECT_EQ(settings.backendWebSocketURL(), "wss://api.example.test/ws");
    EXPECT_EQ(settings.environment(), "development");
    EXPECT_TRUE(settings.isDebugLoggingEnabled());
    EXPECT_FALSE(settings.isNetworkLoggingEnabled()) << "only YES in any case switches on";
    EXPECT_NO_THROW(settings.validateConfiguration());

    // Missing keys, and values that are not text, give the defaults: the base URL the models were built
    // with, and its WebSocket address.
    const BuildSettings empty(QJsonObject{{"API_BASE_URL", 42}, {"ENABLE_DEBUG_LOGGING", true}});
    // The number 42 is not converted to the text "42"; it counts as a missing key.
    EXPECT_EQ(empty.apiBaseURL(), BuildSettings::defaultAPIBaseURL());
    EXPECT_EQ(empty.apiBaseURL(), APIConstants::productionBaseURL());
    EXPECT_EQ(empty.backendWebSocketURL(), BuildSettings::webSocketURL(empty.apiBaseURL()));
    EXPECT_EQ(empty.environment(), "Unknown");
    // A JSON true is not the text YES, so the switch stays off.
    EXPECT_FALSE(empty.isDebugLoggingEnabled());
    EXPECT_NO_THROW(empty.validateConfiguration());
}

TEST(AppConfigTest, TheWebSocketAddressFollowsTheBaseURL)
{
    // Only the scheme changes, https to wss and http to ws. Host and port are carried over, as in
    // the second case with port 8080.
    const struct {
        const char* base;
        const char* socket;
    } cases[] = {
        {"https://api.example.test", "wss://api.example.test"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildSettings::webSocketURL(c.base), c.socket) << c.base;
        // No BACKEND_WS_URL is given, so the settings object has to derive the same address from
        // the base URL.
        EXPECT_EQ(BuildSettings(QJsonObject{{"API_BASE_URL", c.base}}).backendWebSocketURL(), c.socket) << c.base;
    }
    // An empty base URL is no backend, not a broken configuration.
    EXPECT_NO_THROW(BuildSettings(QJsonObject{{"API_BASE_URL", ""}}).validateConfiguration());
}

TEST(AppConfigTest, ValidationReportsTheFirstFailure)
{
    struct Case {
        QJsonObject values;
        ConfigurationError::Kind kind;
        const char* description;
    };
    // In the first case both addresses are bad, yet the error names API_BASE_URL, because the base
    // URL is checked first. The second case leaves the base URL at its default, which passes, so
    // the check goes on to the socket address.
    const Case cases[] = {
        {{{"API_BASE_URL", "api.example.test"}, {"BACKEND_WS_URL", "bad"}}, ConfigurationError::Kind::invalidURL,
            "Invalid URL for API_BASE_URL: api.example.test"},
        {{{"BACKEND_WS_URL", "socket host"}}, ConfigurationError::Kind::invalidURL,
            "Invalid URL for BACKEND_WS_URL: socket host"},
    };
    for (const Case& c : cases) {
        try {
            BuildSettings(c.values).validateConfiguration();
            // Reached only if nothing was thrown. The other checks sit in the catch block, so
            // without this line a missing exception would pass unnoticed.
            ADD_FAILURE() << c.description;
        } catch (const ConfigurationError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.errorDescription(), c.description);
        }
    }
}

TEST(AppConfigTest, TheBuildFileIsCompiledInAndTheEnvironmentOverridesIt)
{
    // The generated file holds the one base URL the models were built with.
    EXPECT_EQ(AppConfig::apiBaseURL(), APIConstants::productionBaseURL());
    EXPECT_NO_THROW(AppConfig::validateConfiguration());

    qputenv("API_BASE_URL", "http://127.0.0.1:9");
    qputenv("ENABLE_NETWORK_LOGGING", "Yes");
    EXPECT_EQ(AppConfig::apiBaseURL(), "http://127.0.0.1:9");
    EXPECT_EQ(AppConfig::backendWebSocketURL(), "ws://127.0.0.1:9");
    EXPECT_TRUE(AppConfig::isNetworkLoggingEnabled());
    // Later tests in the same process would otherwise run with this address and switch.
    qunsetenv("API_BASE_URL");
    qunsetenv("ENABLE_NETWORK_LOGGING");
    EXPECT_NE(AppConfig::apiBaseURL(), "http://127.0.0.1:9") << "read afresh on every access";
    EXPECT_EQ(AppConfig::keyboardBundleId, "com.brentavox.orvix.keyboard");
    // Whatever the build type, exactly one of the two flags is true.
    EXPECT_NE(AppConfig::isDebug, AppConfig::isRelease);
}

// The keyboard is the exception: app and liveActivity are logged as their enumerators are spelt.
TEST(DictationInitiatorTest, TheKeyboardIsLoggedUnderItsOwnName)
{
    EXPECT_EQ(logName(DictationInitiator::iOSKeyboard), "keyboard");
    EXPECT_EQ(logName(DictationInitiator::app), "app");
    EXPECT_EQ(logName(DictationInitiator::liveActivity), "liveActivity");
}
