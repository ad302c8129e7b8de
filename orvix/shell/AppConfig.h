#pragma once

#include "Error.h"

#include <QJsonObject>
#include <QString>

namespace orvix {

// A build setting that the validation found missing or unusable.
class ConfigurationError : public Error {
public:
    enum class Kind { missingValue, invalidURL };

    static ConfigurationError missingValue(QString key)
    {
        return ConfigurationError(Kind::missingValue, std::move(key), {});
    }
    static ConfigurationError invalidURL(QString key, QString value)
    {
        return ConfigurationError(Kind::invalidURL, std::move(key), std::move(value));
    }

    Kind kind() const { return m_kind; }
    const QString& key() const { return m_key; }
    const QString& value() const { return m_value; }
    QString errorDescription() const override;

private:
    ConfigurationError(Kind kind, QString key, QString value);
    Kind m_kind;
    QString m_key;
    QString m_value;
};

// The settings fixed when the application is built. The build writes them into a configuration file
// compiled into the application (AppConfig.json under the build folder, from the cache variables
// ORVIX_API_BASE_URL, ORVIX_APP_ENVIRONMENT, ORVIX_ENABLE_DEBUG_LOGGING and ORVIX_ENABLE_NETWORK_LOGGING);
// an environment variable of the key's own name overrides the file, so tests and developers can point the
// application elsewhere without rebuilding. The backend's WebSocket address follows from its base URL
// (https gives wss, http ws) unless BACKEND_WS_URL is set. An empty base URL means no backend.
//
// A `BuildSettings` answers from one set of values; `AppConfig` reads the current ones afresh on every
// access, holding no state.
class BuildSettings {
public:
    explicit BuildSettings(QJsonObject values) : m_values(std::move(values)) { }
    // The compiled-in file with the environment's overrides.
    static BuildSettings current();

    static inline const QString apiBaseURLKey = QStringLiteral("API_BASE_URL");
    static inline const QString backendWebSocketURLKey = QStringLiteral("BACKEND_WS_URL");
    static inline const QString environmentKey = QStringLiteral("APP_ENVIRONMENT");
    static inline const QString debugLoggingKey = QStringLiteral("ENABLE_DEBUG_LOGGING");
    static inline const QString networkLoggingKey = QStringLiteral("ENABLE_NETWORK_LOGGING");
    static inline const QString documentationHostKey = QStringLiteral("DOCUMENTATION_HOST");

    // The default when the build gives no value: the base URL the models were built with.
    static QString defaultAPIBaseURL();
    // The WebSocket address of a base URL: https becomes wss and http ws; empty for an empty one.
    static QString webSocketURL(const QString& apiBaseURL);

    // A value that is missing or not text gives the default (and logs an error for the base URL); an
    // empty text is present and returned as it is.
    QString apiBaseURL() const;
    // BACKEND_WS_URL when it is given, else the base URL's WebSocket address.
    QString backendWebSocketURL() const;
    QString environment() const;
    // True only for a text that reads "YES" in any case.
    bool isDebugLoggingEnabled() const;
    bool isNetworkLoggingEnabled() const;
    // The documentation site's address ("https://docs.example.org"); empty when the build names none.
    QString documentationHost() const;

    // Throws the first URL that is given but has no scheme (invalidURL). An empty base URL is no error:
    // it means no backend.
    void validateConfiguration() const;

private:
    QString text(const QString& key, const QString& fallback, bool logRead) const;
    bool flag(const QString& key) const;
    QJsonObject m_values;
};

namespace AppConfig {

QString apiBaseURL();
QString backendWebSocketURL();
QString environment();
bool isDebugLoggingEnabled();
bool isNetworkLoggingEnabled();
QString documentationHost();
void validateConfiguration();
void printConfiguration();

inline const QString keyboardBundleId = QStringLiteral("com.brentavox.orvix.keyboard");
#ifdef NDEBUG
inline constexpr bool isDebug = false;
#else
inline constexpr bool isDebug = true;
#endif
inline constexpr bool isRelease = !isDebug;

} // namespace AppConfig

} // namespace orvix
