#pragma once

#include "SourceLocation.h"

#include <QHash>
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace orvix {

// The subsystem every logger of the application names.
inline constexpr const char* appLogSubsystem = "com.brentavox.orvix";

enum class AppLogLevel { debug, info, warning, error };

// Removes what must never reach a log or a crash report: URL query strings,
// bearer and bot tokens, API keys and key=value pairs whose key names a secret.
QString redactSecrets(const QString& text);

// Puts redactSecrets in front of whatever writes the process's log, so that no message reaches it
// unredacted, whatever its source: a Logger, a plain Qt category of the layers below the services, Qt
// itself or QML. The handler installed before it (Qt's own, by default) writes the redacted message.
// The application calls it once at start; calling it again while it is installed changes nothing.
void installLogRedaction();

// A plain logger over a Qt logging category named "<subsystem>.<category>".
// Entries hold the (redacted) message only; Qt records level and category.
class Logger {
public:
    explicit Logger(const QString& category, const QString& subsystem = QString::fromLatin1(appLogSubsystem));

    void debug(const QString& message) const { write(AppLogLevel::debug, message); }
    void info(const QString& message) const { write(AppLogLevel::info, message); }
    void warning(const QString& message) const { write(AppLogLevel::warning, message); }
    void error(const QString& message) const { write(AppLogLevel::error, message); }

    const QLoggingCategory& loggingCategory() const { return *m_category; }
    QString category() const { return m_categoryName; }

    void write(AppLogLevel level, const QString& message) const;

private:
    QByteArray m_name; // QLoggingCategory keeps the pointer
    std::shared_ptr<QLoggingCategory> m_category;
    QString m_categoryName;
};

struct AppLogPayload {
    AppLogLevel level = AppLogLevel::error;
    QString category;
    QString message;
    std::exception_ptr error; // null when the caller gave none
    QString file;
    QString function;
    int line = 0;
    QHash<QString, QString> context;

    // The error's description (orvix::Error's user text, else what()), or empty.
    QString errorDescription() const;
};

// The logging wrapper of the services that report failures: every error entry
// is also handed, as a payload, to the one process-wide reporter the
// application installs. May be used from any thread.
class AppLogger {
public:
    using Reporter = std::function<void(const AppLogPayload&)>;
    static constexpr const char* suppressSentryContextKey = "_suppress_sentry";

    explicit AppLogger(const QString& category, const QString& subsystem = QString::fromLatin1(appLogSubsystem))
        : m_logger(category, subsystem)
    {
    }

    void debug(const QString& message, SourceLocation = SourceLocation::current()) const { m_logger.debug(message); }
    void info(const QString& message, SourceLocation = SourceLocation::current()) const { m_logger.info(message); }
    // Qt's log has a warning level, but the unified log this mirrors records
    // warnings at error level; keeping that lets log filters match both alike.
    void warning(const QString& message, SourceLocation = SourceLocation::current()) const
    {
        m_logger.write(AppLogLevel::error, message);
    }
    void error(const QString& message, std::exception_ptr error = nullptr, const QHash<QString, QString>& context = {},
        SourceLocation where = SourceLocation::current()) const;

    // Installs the reporter, or removes it when given an empty function.
    static void setReporter(Reporter reporter);

    QString category() const { return m_logger.category(); }
    const QLoggingCategory& loggingCategory() const { return m_logger.loggingCategory(); }

private:
    Logger m_logger;
};

} // namespace orvix
