#pragma once

#include "PulseAudioTestServer.h"

#include <QByteArray>
#include <QProcess>

#include <optional>
#include <vector>

namespace orvix::test {

// The default sink's monitor of a private sound server ("speakers.monitor"), recorded with parec as 48 kHz 16-bit
// samples of its left channel: what a mono player played, counted in the sink's own samples.
class SinkMonitorRecording {
public:
    static constexpr int rate = 48000;
    // A sample louder than this, a fifth of the range, is sound rather than the edge of one.
    static constexpr int soundLevel = int(0.2 * 32767);

    SinkMonitorRecording() = default;
    SinkMonitorRecording(const SinkMonitorRecording&) = delete;
    SinkMonitorRecording& operator=(const SinkMonitorRecording&) = delete;
    ~SinkMonitorRecording();

    // What the recording asks of the sink: a short latency (20 ms), or none, as a recorder left at its defaults
    // does. Then the null sink renders two seconds at a time, each block once it has played the last, and the
    // recording gets every block whole as soon as it is rendered: what it holds runs up to two seconds ahead of
    // the speakers, and what the sink rewrites of that later (a stream that joins it) never reaches it.
    enum class Latency { short_, sinksOwn };

    // Recording once the first samples have come (a null sink's monitor gives silence while nothing plays).
    // Start it before the player opens its file. With no client asking for a short latency, the null sink
    // runs up to two seconds ahead of the clock; it cannot take back what it has rendered into its monitor, so
    // it first waits for the clock to catch up, and only then sends the recording its first samples, in blocks
    // of this recording's 20 ms from then on (of two seconds, with `Latency::sinksOwn`).
    bool start(const PulseAudioTestServer& server, Latency latency = Latency::short_);
    // With `Latency::sinksOwn`: waits for the next block, blocking without the event loop, and takes it in whole
    // (until a fifth of a second passes without samples). Says how many samples there are then: all the sink had
    // rendered, until it renders the next block. None when nothing came.
    std::optional<size_t> waitForNextBlock();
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
