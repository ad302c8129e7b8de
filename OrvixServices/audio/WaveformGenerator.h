#pragma once

#include "common/BackgroundWork.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <functional>

namespace orvix {

struct WaveformGenerationRequestKey {
    QString normalizedPath;
    qint64 targetSampleCount = 1;
    bool operator==(const WaveformGenerationRequestKey&) const = default;
};

inline size_t qHash(const WaveformGenerationRequestKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.normalizedPath, key.targetSampleCount);
}

// Runs at most one waveform analysis per key at a time: a request for a key
// whose analysis is running waits for that analysis instead of starting
// another. Results are not kept once the analysis has ended.
class WaveformGenerationTaskCache {
public:
    // A blocking analysis; it runs on the thread pool.
    using Operation = std::function<QList<float>()>;

    static WaveformGenerationTaskCache& shared();

    // The analysis' values, or its error; every request that joined it gets
    // the same outcome. Cancelling a caller does not stop the analysis.
    QCoro::Task<QList<float>> waveform(WaveformGenerationRequestKey key, Operation operation);

    int inFlightCount() const;

private:
    mutable QMutex m_mutex;
    QHash<WaveformGenerationRequestKey, QFuture<BackgroundOutcome<QList<float>>>> m_inFlightTasks;
};

// The amplitude values the application draws as a recording's waveform.
namespace WaveformGenerator {

// The count for a recording's duration: 100 up to 10 s, then rising with the
// duration, 2000 beyond an hour (and for a duration that is not a number).
qint64 targetSampleCount(double durationSeconds);

// The key a request for this file and count runs under: the standardised
// path with symbolic links resolved, and at least one value.
WaveformGenerationRequestKey requestKey(const QUrl& url, qint64 targetSampleCount);

// With the count taken from the file's duration. Throws the reader's error
// when the duration cannot be read.
QCoro::Task<QList<float>> generateWaveform(QUrl url);
QCoro::Task<QList<float>> generateWaveform(QUrl url, qint64 targetSampleCount);

} // namespace WaveformGenerator

} // namespace orvix
