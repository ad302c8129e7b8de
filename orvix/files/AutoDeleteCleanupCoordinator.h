#pragma once

#include "logging/AppLogger.h"
#include "transcription/TranscriptAutoDeleteService.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

namespace orvix {

class DelayScheduler;
class Settings;

// Deletes recordings and transcripts older than an hour while the user has asked for it ("automatically
// delete data"): once at start-up and then once a day while the application runs. The setting is read at
// every run. Lives on the main thread.
class AutoDeleteCleanupCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr double gracePeriod = 3600;
    static constexpr std::chrono::milliseconds cleanupCheckInterval{86400LL * 1000};

    AutoDeleteCleanupCoordinator(Settings& settings, TranscriptAutoDeleteService& cleanupService,
        DelayScheduler& scheduler, std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc,
        QObject* parent = nullptr);

    // Starts the daily schedule and runs once now; only the first call does anything.
    void startIfNeeded();
    // One run; "startup" or "timer" names what started it. Never throws.
    void runCleanup(const QString& reason);

    bool hasStarted() const { return m_hasStarted; }

signals:
    // After each run that deleted, with what it deleted.
    void cleanupFinished(const QString& reason, const orvix::TranscriptAutoDeleteCleanupResult& result);

private:
    void startTimer();

    Settings& m_settings;
    TranscriptAutoDeleteService& m_cleanupService;
    DelayScheduler& m_scheduler;
    std::function<QDateTime()> m_clock;
    bool m_hasStarted = false;
    Logger m_log{QStringLiteral("AutoDeleteCleanupCoordinator")};
};

} // namespace orvix
