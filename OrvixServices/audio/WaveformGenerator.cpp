#include "audio/WaveformGenerator.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioProcessor.h"
#include "common/BackgroundWork.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>

namespace orvix {

namespace {

const Logger& waveformLog()
{
    static const Logger logger(QStringLiteral("WaveformGenerator"));
    return logger;
}

QString seconds(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 3);
}

} // namespace

WaveformGenerationTaskCache& WaveformGenerationTaskCache::shared()
{
    static WaveformGenerationTaskCache cache;
    return cache;
}

int WaveformGenerationTaskCache::inFlightCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_inFlightTasks.size());
}

QCoro::Task<QList<float>> WaveformGenerationTaskCache::waveform(WaveformGenerationRequestKey key, Operation operation)
{
    QMutexLocker lock(&m_mutex);
    const auto running = m_inFlightTasks.constFind(key);
    if (running != m_inFlightTasks.cend()) {
        waveformLog().debug(QStringLiteral("Joining in-flight waveform generation for: %1").arg(key.normalizedPath));
        return awaitInBackground(*running);
    }
    // The entry goes when the analysis ends, on the pool, so that it cannot
    // outlive its task even when the request that started it is abandoned;
    // whoever holds the future still gets the outcome. The lock held here
    // keeps the removal after the insertion.
    auto task = startInBackground<QList<float>>([this, key, operation = std::move(operation)] {
        const auto removeEntry = qScopeGuard([&] {
            QMutexLocker lock(&m_mutex);
            m_inFlightTasks.remove(key);
        });
        return operation();
    });
    m_inFlightTasks.insert(key, task);
    return awaitInBackground(task);
}

namespace WaveformGenerator {

qint64 targetSampleCount(double s)
{
    if (std::isnan(s) || s > 3600)
        return 2000;
    if (s <= 10)
        return 100;
    if (s <= 60)
        return qint64((s - 10) / 50 * 200 + 100);
    if (s <= 600)
        return qint64(std::log2(s / 60) * 100 + 300);
    return qint64(std::log10(s / 600) * 100 + 500);
}

WaveformGenerationRequestKey requestKey(const QUrl& url, qint64 targetSampleCount)
{
    const QString standard = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
    const QString resolved = QFileInfo(standard).canonicalFilePath();
    return {resolved.isEmpty() ? standard : resolved, std::max<qint64>(1, targetSampleCount)};
}

QCoro::Task<QList<float>> generateWaveform(QUrl url)
{
    // The reader's duration: frames over the sample rate. (Awaitables are
    // built outside co_await: GCC 12 destroys temporaries of a co_await
    // expression twice.)
    QCoro::Task<double> reading
        = runInBackground<double>([url] { return AudioFileReader(url.toLocalFile()).durationSeconds(); });
    const double duration = co_await std::move(reading);
    const qint64 count = targetSampleCount(duration);
    waveformLog().debug(
        QStringLiteral("Target sample count: %1 for duration: %2s").arg(count).arg(QString::number(duration, 'f', 1)));
    QCoro::Task<QList<float>> generation = generateWaveform(url, count);
    QList<float> values = co_await std::move(generation);
    co_return values;
}

QCoro::Task<QList<float>> generateWaveform(QUrl url, qint64 targetSampleCount)
{
    const WaveformGenerationRequestKey key = requestKey(url, targetSampleCount);
    const qint64 count = key.targetSampleCount;
    return WaveformGenerationTaskCache::shared().waveform(key, [url, count] {
        waveformLog().info(QStringLiteral("Starting waveform generation for: %1").arg(url.fileName()));
        QElapsedTimer timer;
        timer.start();
        // The caller's location, not the normalised one.
        QList<float> values
            = AudioProcessor::extractSamplesBlocking(url, count, AudioProcessor::ProcessingStrategy::adaptive);
        waveformLog().debug(QStringLiteral("Generated %1 samples for target %2").arg(values.size()).arg(count));
        waveformLog().info(
            QStringLiteral("Waveform generation completed in %1s - %2 samples").arg(seconds(timer)).arg(values.size()));
        return values;
    });
}

} // namespace WaveformGenerator

} // namespace orvix
