#include "files/AutoDeleteCleanupCoordinator.h"

#include "dictation/DelayScheduler.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

namespace orvix {

AutoDeleteCleanupCoordinator::AutoDeleteCleanupCoordinator(Settings& settings,
    TranscriptAutoDeleteService& cleanupService, DelayScheduler& scheduler, std::function<QDateTime()> clock,
    QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_cleanupService(cleanupService)
    , m_scheduler(scheduler)
    , m_clock(std::move(clock))
{
}

void AutoDeleteCleanupCoordinator::startIfNeeded()
{
    if (m_hasStarted)
        return;
    m_hasStarted = true;
    startTimer();
    runCleanup(QStringLiteral("startup"));
}

void AutoDeleteCleanupCoordinator::startTimer()
{
    // Each firing schedules the next: one run a day, the first a day after the start.
    m_scheduler.after(cleanupCheckInterval, this, [this] {
        startTimer();
        runCleanup(QStringLiteral("timer"));
    });
}

void AutoDeleteCleanupCoordinator::runCleanup(const QString& reason)
{
    if (!m_settings.value(SettingsKeys::automaticallyDeleteData))
        return;
    const QDateTime cutoff = m_clock().addMSecs(-static_cast<qint64>(gracePeriod * 1000));
    try {
        const TranscriptAutoDeleteCleanupResult result = m_cleanupService.cleanupOlderThan(cutoff);
        m_log.info(QStringLiteral("Auto-delete (%1) deleted %2 recordings, %3 transcripts, and %4 audio files.")
                       .arg(reason)
                       .arg(result.deletedRecordings)
                       .arg(result.deletedTranscripts)
                       .arg(result.deletedAudioFiles));
        emit cleanupFinished(reason, result);
    } catch (...) {
        m_log.error(QStringLiteral("Auto-delete (%1) failed: %2").arg(reason, describeError(std::current_exception())));
    }
}

} // namespace orvix
