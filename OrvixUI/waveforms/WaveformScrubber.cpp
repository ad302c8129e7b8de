#include "waveforms/WaveformScrubber.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(waveformScrubberLog, "com.brentavox.orvix.WaveformScrubber")

} // namespace

WaveformScrubber::WaveformScrubber(QList<float> samples, double duration, Color primary)
    : m_samples(std::move(samples))
    , m_duration(duration)
    , m_primary(primary)
{
}

double WaveformScrubber::progress() const
{
    return m_duration > 0 ? m_currentTime / m_duration : 0.0;
}

void WaveformScrubber::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    if (!m_dragging)
        m_localProgress = progress();
}

void WaveformScrubber::appear(double width)
{
    m_width = width;
    m_localProgress = progress();
    qCDebug(waveformScrubberLog, "WaveformScrubberView appeared with %lld samples",
        static_cast<long long>(m_samples.size()));
}

double WaveformScrubber::scrollOffset() const
{
    return m_width / 2 - static_cast<double>(m_samples.size()) * barPitch * progress();
}

QList<WaveformScrubber::Bar> WaveformScrubber::bars(double width, double height) const
{
    if (m_samples.isEmpty() || !(width > 0) || !(height > 0))
        return {};
    float reference = 0;
    for (const float s : m_samples)
        reference = std::max(reference, std::fabs(s));
    const double denominator = std::max(0.001, static_cast<double>(reference));
    const double maxH = std::max(height - 4, 4.0);
    const double offset = scrollOffset();
    QList<Bar> bars;
    for (qsizetype i = 0; i < m_samples.size(); ++i) {
        const double x = static_cast<double>(i) * barPitch + offset;
        if (x > width || x + barWidth < 0)
            continue;
        const double v = std::clamp(static_cast<double>(m_samples[i]) / denominator, 0.0, 1.0);
        const double h = std::max(4.0, v * maxH);
        bars.append({i, QRectF(x, (height - h) / 2, barWidth, h)});
    }
    return bars;
}

void WaveformScrubber::dragChanged(double translation)
{
    if (!m_dragging) {
        m_dragging = true;
        if (onDraggingChanged)
            onDraggingChanged(true);
        qCDebug(waveformScrubberLog, "Started dragging");
    }
    // With no samples the waveform has no length to drag along: nothing is sought.
    if (m_samples.isEmpty())
        return;
    const double p
        = std::clamp(m_localProgress - translation / (static_cast<double>(m_samples.size()) * barPitch), 0.0, 1.0);
    const double t = p * m_duration;
    m_currentTime = t;
    if (currentTimeWritten)
        currentTimeWritten(t);
    if (onSeek)
        onSeek(t);
}

void WaveformScrubber::dragEnded()
{
    qCDebug(waveformScrubberLog, "Drag ended at time: %fs", m_currentTime);
    m_localProgress = progress();
    m_dragging = false;
    if (onDraggingChanged)
        onDraggingChanged(false);
}

} // namespace orvix
