/*
 * Turns error payloads of AppLogger into crash-report events and stores events as lines of JSON.
 * installAppLogReporter() connects the two ends: an error logged anywhere reaches the installed
 * function, which converts it with crashReportEvent() and passes the result to a CrashReporter.
 * FileCrashReporter is the one that appends to a file, on the thread that logged the error.
 */
#include "logging/CrashReporter.h"

#include "providers/LocalModelPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvix {

QString FileCrashReporter::defaultFilePath()
{
    return QDir(LocalModelPaths::dataDirectory()).filePath(QStringLiteral("CrashReports/events.jsonl"));
}

void FileCrashReporter::capture(const CrashReportEvent& event)
{
    QJsonObject contexts;
    for (auto it = event.contexts.begin(); it != event.contexts.end(); ++it) {
        QJsonObject entries;
        for (auto e = it.value().begin(); e != it.value().end(); ++e)
            entries.insert(e.key(), e.value());
        contexts.insert(it.key(), entries);
    }
    // These four keys are present in each line, "contexts" even when empty; "error", "tags" and
    // "fingerprint" appear only when they hold something.
    QJsonObject line{
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"),
            event.level == CrashReportEvent::Level::warning ? QStringLiteral("warning") : QStringLiteral("error")},
        {QStringLiteral("message"), event.message},
        {QStringLiteral("contexts"), contexts},
    };
    if (!event.errorDescription.isEmpty())
        line.insert(QStringLiteral("error"), event.errorDescription);
    if (!event.tags.isEmpty()) {
        QJsonObject tags;
        for (auto it = event.tags.begin(); it != event.tags.end(); ++it)
            tags.insert(it.key(), it.value());
        line.insert(QStringLiteral("tags"), tags);
    }
    if (!event.fingerprint.isEmpty())
        line.insert(QStringLiteral("fingerprint"), QJsonArray::fromStringList(event.fingerprint));

    // Taken once the JSON is built, so that threads wait only for the file work and their lines do
    // not mix. Do not call AppLogger::error() below: it can lead back into capture() and wait for
    // this same lock.
    QMutexLocker locker(&m_lock);
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QFile file(m_filePath);
    // Compact JSON escapes line breaks inside strings, so one event stays on one line. If the file
    // cannot be opened, the event is dropped without an error.
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<CrashReportEvent> crashReportEvent(const AppLogPayload& payload)
{
    // Only the exact text "true" suppresses; "True" or "1" does not.
    if (payload.context.value(QString::fromLatin1(AppLogger::suppressSentryContextKey)) == u"true")
        return std::nullopt;
    QHash<QString, QString> appLogger{
        {QStringLiteral("category"), payload.category},
        {QStringLiteral("file"), payload.file},
        {QStringLiteral("function"), payload.function},
        {QStringLiteral("line"), QString::number(payload.line)},
        {QStringLiteral("message"), payload.message},
    };
    // Runs after the fixed entries, so a context entry named "file", for example, replaces the
    // source file above.
    for (auto it = payload.context.begin(); it != payload.context.end(); ++it)
        appLogger.insert(it.key(), it.value());
    CrashReportEvent event;
    event.message = payload.message;
    // Message and context were redacted when AppLogger::error() built the payload, but the
    // description is read from the exception only now.
    event.errorDescription = redactSecrets(payload.errorDescription());
    event.contexts.insert(QStringLiteral("app_logger"), appLogger);
    return event;
}

void installAppLogReporter(CrashReporter& reporter)
{
    // Holds a reference and takes no ownership; it replaces the reporter set before.
    AppLogger::setReporter([&reporter](const AppLogPayload& payload) {
        if (auto event = crashReportEvent(payload))
            reporter.capture(*event);
    });
}

} // namespace orvix
