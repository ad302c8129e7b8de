#include "SinkMonitorRecording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvix::test {

SinkMonitorRecording::~SinkMonitorRecording()
{
    m_process.kill();
    m_process.waitForFinished(int(hangGuard.count()));
}

bool SinkMonitorRecording::start(const PulseAudioTestServer& server, Latency latency)
{
    m_process.setProcessEnvironment(server.environment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both channels, of which the left is kept: a mono recording of a stereo sink is the server's downmix, which
    // PulseAudio takes as the channels' mean and PipeWire as their sum less 3 dB, so a mono player's samples
    // would reach it at a level, and with values, of the server's choosing.
    QStringList arguments{QStringLiteral("--device=speakers.monitor"), QStringLiteral("--format=s16le"),
        QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=2")};
    if (latency == Latency::short_)
        arguments << QStringLiteral("--latency-msec=20");
    m_process.start(QStringLiteral("parec"), arguments);
    return m_process.waitForStarted(int(hangGuard.count())) && waitUntil([this] {
        read();
        return !m_samples.empty();
    });
}

std::optional<size_t> SinkMonitorRecording::waitForNextBlock()
{
    read();
    if (!m_process.waitForReadyRead(int(hangGuard.count())))
        return std::nullopt;
    // A block comes as several writes of parec's, a few milliseconds apart; blocks come two seconds apart.
    do
        read();
    while (m_process.waitForReadyRead(200));
    return m_samples.size();
}

void SinkMonitorRecording::read()
{
    m_pending += m_process.readAllStandardOutput();
    // Frames of two 16-bit samples, left first.
    const qsizetype whole = m_pending.size() / 4;
    if (whole == 0)
        return;
    const size_t at = m_samples.size();
    m_samples.resize(at + size_t(whole));
    for (qsizetype i = 0; i < whole; ++i)
        std::memcpy(&m_samples[at + size_t(i)], m_pending.constData() + i * 4, 2);
    m_pending.remove(0, whole * 4);
}

bool SinkMonitorRecording::recordUntilSilentAfterSound(double quiet)
{
    return waitUntil([&] {
        read();
        const auto last = std::find_if(
            m_samples.rbegin(), m_samples.rend(), [](qint16 sample) { return std::abs(int(sample)) > soundLevel; });
        return last != m_samples.rend() && double(last - m_samples.rbegin()) / rate >= quiet;
    });
}

std::optional<size_t> SinkMonitorRecording::firstSoundFrom(size_t from, int level) const
{
    for (size_t i = from; i < m_samples.size(); ++i)
        if (std::abs(int(m_samples[i])) > level)
            return i;
    return std::nullopt;
}

} // namespace orvix::test
