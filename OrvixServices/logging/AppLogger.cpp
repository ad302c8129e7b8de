/*
 * Writes log messages with secrets masked and passes error entries on to a reporter.
 * Logger::write() redacts a message and gives it to Qt, whose installed handler redacts again
 * before the real writer sees it, which also covers messages that did not come from a Logger.
 * AppLogger::error() first logs, then builds a payload and calls the reporter. Two things are
 * shared by the whole process: the reporter, guarded by a mutex, and the writer behind the
 * handler, held in an atomic.
 */
#include "logging/AppLogger.h"

#include "Error.h"
#include "providers/ProviderKeyShapes.h"

#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>

namespace orvix {

namespace {

struct ReporterSlot {
    QMutex lock;
    AppLogger::Reporter reporter;
};

ReporterSlot& reporterSlot()
{
    // Built on first use, so a logger called while other static objects are still being set up
    // finds the slot ready.
    static ReporterSlot slot;
    return slot;
}

// The handler that writes what the redacting handler passes on; messages arrive from any thread.
std::atomic<QtMessageHandler> redactedLogWriter{nullptr};

void redactingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString redacted = redactSecrets(message);
    // The writer is null until installLogRedaction() has stored the former handler; a message that
    // arrives in that gap goes to standard error.
    if (const QtMessageHandler writer = redactedLogWriter.load())
        writer(type, context, redacted);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, redacted) + u'\n'), stderr);
}

struct Redaction {
    QRegularExpression pattern;
    QString replacement;
};

} // namespace

QString redactSecrets(const QString& text)
{
    static const QString hidden = QStringLiteral("<redacted>");
    static const Redaction redactions[] = {
        // A URL's query string may carry keys and tokens: keep the address only.
        {QRegularExpression(QStringLiteral("(\\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s?#]*)\\?[^\\s#]*")),
            QStringLiteral("\\1?") + hidden},
        // Bot tokens inside a path ("/bot123456:ABC…/sendMessage") and bare.
        {QRegularExpression(QStringLiteral("\\b(bot)?\\d{6,12}:[A-Za-z0-9_-]{30,}")), QStringLiteral("\\1") + hidden},
        {QRegularExpression(QStringLiteral("(?i)\\b(bearer|basic)\\s+[A-Za-z0-9._~+/=-]+")),
            QStringLiteral("\\1 ") + hidden},
        {QRegularExpression(QStringLiteral("(?i)([\"']?[\\w-]*(?:api[_-]?key|token|secret|password|passwd|"
                                           "authorization|auth|credential)[\\w-]*[\"']?\\s*[:=]\\s*)"
                                           "(?:(?:bearer|basic)\\s+)?(?:\"[^\"]*\"|'[^']*'|[^\\s,;&}]+)")),
            QStringLiteral("\\1") + hidden},
        // Key shapes of the providers, wherever a word starts with one.
        {providerKeyPattern(true), hidden},
        {QRegularExpression(QStringLiteral("\\beyJ[\\w-]{8,}\\.[\\w-]{8,}\\.[\\w-]+")), hidden},
    };
    QString result = text;
    // The patterns run in order, each on the result of the one before. "Authorization: Bearer abc"
    // first becomes "Authorization: Bearer <redacted>", and the key=value pattern then shortens it
    // to "Authorization: <redacted>".
    for (const Redaction& r : redactions)
        result.replace(r.pattern, r.replacement);
    return result;
}

void installLogRedaction()
{
    // Holds the swap of handlers and the storing of the former one together when two threads
    // install at once.
    static QMutex installing;
    QMutexLocker locker(&installing);
    const QtMessageHandler previous = qInstallMessageHandler(redactingMessageHandler);
    // On a repeated call the former handler is the redacting one itself; stored as the writer, it
    // would call itself without end.
    if (previous != redactingMessageHandler)
        redactedLogWriter.store(previous);
}

// m_name is declared before m_category and so is built first, which the category needs because it
// keeps a pointer into those bytes.
Logger::Logger(const QString& category, const QString& subsystem)
    : m_name((subsystem + u'.' + category).toUtf8())
    , m_category(std::make_shared<QLoggingCategory>(m_name.constData()))
    , m_categoryName(category)
{
}

void Logger::write(AppLogLevel level, const QString& message) const
{
    // Nothing is formatted for a level that is not recorded.
    switch (level) {
    case AppLogLevel::debug:
        // noquote() keeps Qt from putting the text in quotes and escaping it. Passing m_name makes
        // Qt record this category instead of its default one.
        if (m_category->isDebugEnabled())
            QMessageLogger(nullptr, 0, nullptr, m_name.constData()).debug().noquote() << redactSecrets(message);
        break;
    case AppLogLevel::info:
        if (m_category->isInfoEnabled())
            QMessageLogger(nullptr, 0, nullptr, m_name.constData()).info().noquote() << redactSecrets(message);
        break;
    case AppLogLevel::warning:
        if (m_category->isWarningEnabled())
            QMessageLogger(nullptr, 0, nullptr, m_name.constData()).warning().noquote() << redactSecrets(message);
        break;
    // Critical is Qt's highest level that does not end the process. AppLogger::warning() entries
    // arrive here too.
    case AppLogLevel::error:
        if (m_category->isCriticalEnabled())
            QMessageLogger(nullptr, 0, nullptr, m_name.constData()).critical().noquote() << redactSecrets(message);
        break;
    }
}

QString AppLogPayload::errorDescription() const
{
    return describeError(error);
}

void AppLogger::error(const QString& message, std::exception_ptr error, const QHash<QString, QString>& context,
    SourceLocation where) const
{
    m_logger.error(message);

    AppLogPayload payload;
    payload.level = AppLogLevel::error;
    payload.category = m_logger.category();
    payload.message = redactSecrets(message);
    payload.error = error;
    payload.file = QString::fromUtf8(where.file_name());
    payload.function = QString::fromUtf8(where.function_name());
    payload.line = int(where.line());
    // Keys stay as given, so that crashReportEvent() can still find the suppress key.
    for (auto it = context.begin(); it != context.end(); ++it)
        payload.context.insert(it.key(), redactSecrets(it.value()));

    Reporter reporter;
    {
        QMutexLocker locker(&reporterSlot().lock);
        // A copy is called, so a reporter that has just been replaced may still be running after
        // setReporter() has returned.
        reporter = reporterSlot().reporter;
    }
    // Outside the lock, so the reporter may itself log or replace itself.
    if (reporter)
        reporter(payload);
}

void AppLogger::setReporter(Reporter reporter)
{
    // Declared outside the locked block so that the old reporter is destroyed after the unlock: a
    // destructor of something it captured could log an error and wait for the same mutex.
    Reporter old;
    {
        QMutexLocker locker(&reporterSlot().lock);
        old = std::exchange(reporterSlot().reporter, std::move(reporter));
    }
}

} // namespace orvix
