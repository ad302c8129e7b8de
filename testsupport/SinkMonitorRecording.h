#pragma once

#include "PulseAudioTestServer.h"

#include <QByteArray>
#include <QProcess>

#include <optional>
#include <vector>

namespace orvix::test {

// The default sink's monitor of a private sound server ("speakers.monitor"), recorded with parec as 48 kHz mono
// 16-bit samples: what a player played, counted in the sink's own samples.
class SinkMonitorRecording {
public:
    static constexpr int rate = 48000;
    // A sample louder than this, a fifth of the range, is sound rather than the edge of one.
    static constexpr int soundLevel = int(0.2 * 32767);

    SinkMonitorRecording() = default;
    SinkMonitorRecording(const SinkMonitorRecording&) = delete;
    SinkMonitorRecording& operator=(const SinkMonitorRecording&) = delete;
    ~SinkMonitorRecording();

    // Recording once the first samples have come (a null sink's monitor gives silence while nothing plays).
    // Start it before the player opens its file. With no client asking for a short latency, the null sink
    // runs up to two seconds ahead of the clock; it cannot take back what it has rendered into its monitor, so
    // it first waits for the clock to catch up, and only then sends the recording its first samples, in blocks
    // of this recording's 20 ms from then on.
    bool start(const PulseAudioTestServer& server);
    // Takes in the samples that have come since the last call, without waiting for more.
    void read();
    // Records until a sound has come and then `quiet` seconds of silence after it, as counted in samples.
    bool recordUntilSilentAfterSound(double quiet = 0.3);
    // The first sample from `from` on louder than `level`.
    std::optional<size_t> firstSoundFrom(size_t from, int level = soundLevel) const;
    const std::vector<qint16>& samples() const { return m_samples; }

private:
    QProcess m_process;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
};

} // namespace orvix::test
