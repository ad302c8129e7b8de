#include "SoundlessStretches.h"

#include <cmath>

namespace orvix {

namespace {

// -80 dBFS: a 16-bit capture's last bits of rounding and a resampler's ringing, never a microphone's hiss.
constexpr double soundlessRms = 0.0001;

} // namespace

SoundlessStretches::SoundlessStretches(int sampleRate, double minimumSeconds)
    : m_sampleRate(sampleRate)
    , m_frameSamples(qMax<qsizetype>(1, sampleRate / 100))
    , m_minimumFrames(qMax<qsizetype>(1, qsizetype(std::ceil(minimumSeconds * 100))))
{
}

void SoundlessStretches::append(const float* samples, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        m_frameEnergy += double(samples[i]) * samples[i];
        if (++m_inFrame == m_frameSamples)
            endFrame();
    }
}

void SoundlessStretches::endFrame()
{
    const bool quiet = std::sqrt(m_frameEnergy / double(m_inFrame)) < soundlessRms;
    const qsizetype frame = m_framesSeen++;
    if (quiet && m_quietFrom < 0)
        m_quietFrom = frame;
    if (!quiet && m_quietFrom >= 0) {
        if (frame - m_quietFrom >= m_minimumFrames)
            m_stretches.append({secondsAt(m_quietFrom), secondsAt(frame)});
        m_quietFrom = -1;
    }
    m_inFrame = 0;
    m_frameEnergy = 0;
}

void SoundlessStretches::finish()
{
    const double end = (double(m_framesSeen) * double(m_frameSamples) + double(m_inFrame)) / m_sampleRate;
    // The audio's last part, shorter than a frame, is judged as one.
    if (m_inFrame > 0)
        endFrame();
    if (m_quietFrom >= 0 && m_framesSeen - m_quietFrom >= m_minimumFrames)
        m_stretches.append({secondsAt(m_quietFrom), end});
    m_quietFrom = -1;
}

double SoundlessStretches::secondsAt(qsizetype frame) const
{
    return double(frame) * double(m_frameSamples) / m_sampleRate;
}

void SoundlessStretches::keepOut(double& start, double& end) const
{
    for (const auto& [from, to] : m_stretches) {
        if (from >= end)
            break;
        if (to <= start)
            continue;
        if (start < from) {
            // Runs into the stretch: said before it.
            end = from;
            return;
        }
        if (end > to)
            // Begins in the stretch and goes on past it: said after it.
            start = to;
        // Inside the stretch: left as it is.
    }
}

} // namespace orvix
