/*
 * Answers questions about the build's configuration from a JSON object of texts.
 * BuildSettings::current() fills that object from the compiled-in file and then lets environment
 * variables replace entries; the accessors read it through text() and flag(), which decide what
 * counts as present. The AppConfig functions each take a new snapshot and ask it one thing.
 * Validation throws on the first bad address and logs success only when it gets to the end.
 */
#include "shell/AppConfig.h"

#include "constants/APIConstants.h"
#include "logging/AppLogger.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUrl>

namespace orvix {

namespace {

const Logger& appConfigLog()
{
    static const Logger logger(QStringLiteral("AppConfig"));
    return logger;
}

const QString configResource = QStringLiteral(":/orvix/config/AppConfig.json");

const QStringList& allKeys()
{
    static const QStringList keys{BuildSettings::apiBaseURLKey, BuildSettings::backendWebSocketURLKey,
        BuildSettings::environmentKey, BuildSettings::debugLoggingKey, BuildSettings::networkLoggingKey};
    return keys;
}

// Strict mode refuses malformed characters instead of repairing them. The scheme is tested as well
// because a bare host name parses as a valid relative path.
bool parsesWithScheme(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

ConfigurationError::ConfigurationError(Kind kind, QString key, QString value)
    : m_kind(kind)
    , m_key(std::move(key))
    , m_value(std::move(value))
{
}

QString ConfigurationError::errorDescription() const
{
    switch (m_kind) {
    case Kind::missingValue:
        return QStringLiteral("Missing required configuration value: ") + m_key;
    case Kind::invalidURL:
        return QStringLiteral("Invalid URL for ") + m_key + QStringLiteral(": ") + m_value;
    }
    // Reached only if the kind holds none of the named values.
    return {};
}

BuildSettings BuildSettings::current()
{
    // The file comes first so that the environment can overwrite it. A file that can't be opened
    // or parsed leaves the object empty, and each accessor then falls back to its default.
    QJsonObject values;
    QFile file(configResource);
    if (file.open(QIODevice::ReadOnly))
        values = QJsonDocument::fromJson(file.readAll()).object();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : allKeys()) {
        // Tests for presence, not content: a variable set to an empty text still replaces the
        // file's value, which for the base URL means no backend.
        if (environment.contains(key))
            values.insert(key, environment.value(key));
    }
    return BuildSettings(values);
}

QString BuildSettings::defaultAPIBaseURL()
{
    return APIConstants::productionBaseURL();
}

// Only the scheme is exchanged; host, port and path stay. A scheme other than https or http is
// kept as it is, and an address that doesn't parse gives an empty text.
QString BuildSettings::webSocketURL(const QString& apiBaseURL)
{
    QUrl url(apiBaseURL);
    if (apiBaseURL.isEmpty() || !url.isValid())
        return {};
    if (url.scheme() == u"https")
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == u"http")
        url.setScheme(QStringLiteral("ws"));
    return url.toString();
}

// logRead is meant for the base URL alone, as the debug message names it.
QString BuildSettings::text(const QString& key, const QString& fallback, bool logRead) const
{
    // A missing key yields an undefined value, which is no string. A JSON number or boolean is
    // treated like a missing key too.
    const QJsonValue value = m_values.value(key);
    if (value.isString()) {
        if (logRead) {
            appConfigLog().debug(QStringLiteral("Using API Base URL: ") + value.toString());
        }
        return value.toString();
    }
    if (logRead)
        appConfigLog().error(key + QStringLiteral(" not found in the build configuration"));
    return fallback;
}

// "yes" and "YES" are true; "true", "1" and a JSON true are false, as is a missing key.
bool BuildSettings::flag(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isString() && value.toString().toUpper() == u"YES";
}

QString BuildSettings::apiBaseURL() const
{
    return text(apiBaseURLKey, defaultAPIBaseURL(), true);
}

QString BuildSettings::backendWebSocketURL() const
{
    const QJsonValue value = m_values.value(backendWebSocketURLKey);
    // An empty text that is present wins over the derived address. Deriving reads the base URL
    // again, so that read is logged again.
    return value.isString() ? value.toString() : webSocketURL(apiBaseURL());
}

QString BuildSettings::environment() const
{
    return text(environmentKey, QStringLiteral("Unknown"), false);
}

QString BuildSettings::documentationHost() const
{
    return text(documentationHostKey, QString(), false);
}

bool BuildSettings::isDebugLoggingEnabled() const
{
    return flag(debugLoggingKey);
}

bool BuildSettings::isNetworkLoggingEnabled() const
{
    return flag(networkLoggingKey);
}

void BuildSettings::validateConfiguration() const
{
    if (const QString base = apiBaseURL(); !base.isEmpty() && !parsesWithScheme(base))
        throw ConfigurationError::invalidURL(apiBaseURLKey, base);
    // Checks the derived address too when none was given. An empty one passes, as it does without
    // a backend.
    if (const QString socket = backendWebSocketURL(); !socket.isEmpty() && !parsesWithScheme(socket))
        throw ConfigurationError::invalidURL(backendWebSocketURLKey, socket);
    appConfigLog().info(QStringLiteral("Configuration validated successfully"));
}

namespace AppConfig {

QString apiBaseURL()
{
    return BuildSettings::current().apiBaseURL();
}

QString backendWebSocketURL()
{
    return BuildSettings::current().backendWebSocketURL();
}

QString environment()
{
    return BuildSettings::current().environment();
}

QString documentationHost()
{
    return BuildSettings::current().documentationHost();
}

bool isDebugLoggingEnabled()
{
    return BuildSettings::current().isDebugLoggingEnabled();
}

bool isNetworkLoggingEnabled()
{
    return BuildSettings::current().isNetworkLoggingEnabled();
}

void validateConfiguration()
{
    BuildSettings::current().validateConfiguration();
}

void printConfiguration()
{
    // Release builds leave here, before any configuration is read.
    if constexpr (isRelease)
        return;
    // One snapshot serves all five values, so the line describes a single state.
    const BuildSettings settings = BuildSettings::current();
    const auto yesNo = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // The arguments go in with a single arg() call, so a percent sign and digit inside a value is
    // not taken for a placeholder.
    appConfigLog().info(QStringLiteral("Build configuration: environment %1 API %2 WebSocket %3 debug logging %4 "
                                       "network logging %5")
                            .arg(settings.environment(), settings.apiBaseURL(), settings.backendWebSocketURL(),
                                yesNo(settings.isDebugLoggingEnabled()), yesNo(settings.isNetworkLoggingEnabled())));
}

} // namespace AppConfig

} // namespace orvix
