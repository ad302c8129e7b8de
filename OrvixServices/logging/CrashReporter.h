#pragma once

#include "logging/AppLogger.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace orvix {

// One event for the crash reporter: a message, the error's description and
// named contexts of key-value pairs; its level, its tags for filtering, and a
// fingerprint that groups events (empty: the reporter groups by itself).
struct CrashReportEvent {
    enum class Level { warning, error };
    QString message;
    QString errorDescription;
    QHash<QString, QHash<QString, QString>> contexts;
    Level level = Level::error;
    QHash<QString, QString> tags = {};
    QStringList fingerprint = {};
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void capture(const CrashReportEvent& event) = 0;
};

// Stand-in for a crash-reporting service: appends each event as one JSON line
// to a file (in the application's data folder in production).
class FileCrashReporter : public CrashReporter {
public:
    explicit FileCrashReporter(QString filePath) : m_filePath(std::move(filePath)) { }
    // "<data folder>/CrashReports/events.jsonl".
    static QString defaultFilePath();
    void capture(const CrashReportEvent& event) override;
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    QMutex m_lock;
};

// Turns an AppLogger payload into a crash-report event: one context
// "app_logger" holding category, file, function, line and message, then every
// entry of the payload's context. Returns nothing for a payload whose context
// maps "_suppress_sentry" to "true": such failures stay in the local log.
std::optional<CrashReportEvent> crashReportEvent(const AppLogPayload& payload);

// Installs the AppLogger reporter that forwards to `reporter`, which must
// outlive the installation (the application shell does this at launch).
void installAppLogReporter(CrashReporter& reporter);

} // namespace orvix
