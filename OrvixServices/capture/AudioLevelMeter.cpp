/*
 * Turns one block of samples into twenty display levels: the block is windowed and transformed,
 * the magnitudes are averaged per band, and the result is scaled by a gain, compressed and blended
 * with the previous levels. Gain and levels carry over between calls, so the output depends on
 * earlier blocks until a reset. The band layout is worked out again only when the sample rate
 * changes. The returned reference points at storage that the next call overwrites.
 */
#include "capture/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvix {

namespace {

// In-place iterative radix-2 transform of `n` (a power of two) complex values. The butterflies multiply
// real and imaginary parts by hand: std::complex's operator* checks for infinities through a library call,
// which took most of the meter's time.
void levelMeterFft(std::complex<float>* data, int n)
{
    // Puts the values in bit-reversed order, with j counting in reversed bits: for n = 8, index 1
    // trades places with 4 and 3 with 6. The test i < j swaps each pair once instead of swapping
    // it back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // Each pass joins neighbouring transforms of half the length, so 512 values take nine passes.
    for (int length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / length;
        const float stepRe = float(std::cos(angle));
        const float stepIm = float(std::sin(angle));
        const int half = length / 2;
        for (int i = 0; i < n; i += length) {
            float wRe = 1;
            float wIm = 0;
            for (int k = 0; k < half; ++k) {
                const std::complex<float> u = data[i + k];
                const std::complex<float> x = data[i + k + half];
                const float vRe = x.real() * wRe - x.imag() * wIm;
                const float vIm = x.real() * wIm + x.imag() * wRe;
                data[i + k] = {u.real() + vRe, u.imag() + vIm};
                data[i + k + half] = {u.real() - vRe, u.imag() - vIm};
                // The new real part waits in a local because the imaginary part still needs the
                // old one.
                const float nextRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
            }
        }
    }
}

float levelMeterMagnitude(float re, float im)
{
    return std::sqrt(re * re + im * im);
}

} // namespace

AudioLevelMeter::AudioLevelMeter()
{
    for (int n = 0; n < fftSize; ++n)
        m_window[size_t(n)] = float(0.5 * (1 - std::cos(2 * std::numbers::pi * n / fftSize)));
}

std::array<float, AudioLevelMeter::bandCount> AudioLevelMeter::melCenterFrequencies(double sampleRate)
{
    const double top = std::min(sampleRate / 2, 8000.0);
    const double melTop = 2595 * std::log10(1 + top / 700);
    // The mel value of 80 Hz, by the same formula as the top.
    const double melBottom = 121.95607;
    // Twenty centres need 21 steps, which leaves both ends of the range out.
    const double step = (melTop - melBottom) / (bandCount + 1);
    std::array<float, bandCount> centres{};
    for (int k = 1; k <= bandCount; ++k)
        centres[size_t(k - 1)] = float(700 * (std::pow(10.0, (melBottom + k * step) / 2595) - 1));
    return centres;
}

std::array<AudioLevelMeter::BandBins, AudioLevelMeter::bandCount> AudioLevelMeter::bandBins(double sampleRate)
{
    const std::array<float, bandCount> c = melCenterFrequencies(sampleRate);
    const double binWidth = sampleRate / fftSize;
    std::array<BandBins, bandCount> bins{};
    for (int b = 0; b < bandCount; ++b) {
        // Neighbouring bands meet halfway between their centres. At 16 kHz a bin is 31.25 Hz wide
        // and the first band runs from about 140 to 228 Hz, so it takes bins 4 to 7; the second
        // starts at bin 7 too, as both ends count.
        const double low = b == 0 ? 0.8 * c[0] : (c[size_t(b - 1)] + c[size_t(b)]) / 2.0;
        const double high = b == bandCount - 1 ? 1.2 * c[size_t(b)] : (c[size_t(b)] + c[size_t(b + 1)]) / 2.0;
        const int lowBin = int(low / binWidth);
        int highBin = int(high / binWidth);
        const int start = std::max(0, lowBin);
        // A band that starts past the last bin stays empty; one that only reaches past it is cut
        // at bin 255.
        if (highBin >= binCount) {
            if (lowBin > binCount - 1)
                continue;
            highBin = binCount - 1;
        }
        if (highBin < start)
            continue;
        const int count = highBin - start + 1;
        bins[size_t(b)] = {start, count, 1.0f / float(count)};
    }
    return bins;
}

void AudioLevelMeter::magnitudes(const float* samples, float* out)
{
    std::array<std::complex<float>, fftSize> data{};
    for (int i = 0; i < fftSize; ++i)
        data[size_t(i)] = {samples[i], 0};
    levelMeterFft(data.data(), fftSize);
    const float scale = 2.0f / fftSize;
    out[0] = levelMeterMagnitude(data[0].real(), data[fftSize / 2].real()) * scale;
    for (int k = 1; k < binCount; ++k)
        out[k] = levelMeterMagnitude(data[size_t(k)].real(), data[size_t(k)].imag()) * scale;
}

const AudioLevelMeter::Spectrum& AudioLevelMeter::process(
    const float* samples, double sampleRate, bool mixesSystemAudio)
{
    if (sampleRate != m_binsSampleRate) {
        m_bins = bandBins(sampleRate);
        m_binsSampleRate = sampleRate;
    }
    for (int i = 0; i < fftSize; ++i)
        m_windowed[size_t(i)] = samples[i] * m_window[size_t(i)];
    magnitudes(m_windowed.data(), m_magnitudes.data());

    Spectrum values{};
    float sum = 0;
    for (int b = 0; b < bandCount; ++b) {
        const BandBins& bins = m_bins[size_t(b)];
        float total = 0;
        for (int k = bins.start; k < bins.start + bins.count; ++k)
            total += m_magnitudes[size_t(k)];
        // An empty band has an inverse count of 0 and so reads 0 without a division.
        values[size_t(b)] = total * bins.invCount;
        sum += values[size_t(b)];
    }
    const float mean = sum / bandCount;

    const float target = mixesSystemAudio ? 0.14f : 0.05f;
    const float floor = mixesSystemAudio ? 0.0015f : 0.008f;
    const float lowMax = mixesSystemAudio ? 4.0f : 1.1f;
    // A microphone mean of 0.01 asks for a gain of 5. The lower bound on the mean keeps silence
    // from dividing by zero.
    float desired = target / std::max(mean, 0.0002f);
    if (floor > mean && desired > lowMax)
        desired = lowMax;
    else
        desired = std::clamp(desired, 0.5f, 12.0f);
    // Each call goes 12% of the way to the wanted gain: from 1 towards 5 it first reaches 1.48.
    m_autoGain = 0.88f * m_autoGain + 0.12f * desired;

    for (int b = 0; b < bandCount; ++b) {
        // The logarithm reaches 1 when value times gain is 1/15; the root lifts the quiet bands.
        const float v = std::sqrt(std::log10(1 + values[size_t(b)] * m_autoGain * 15 * 9));
        // The new level is limited before the blend, so the blend stays between 0 and 1 as well.
        m_smoothing[size_t(b)] = 0.8f * std::min(std::max(v, 0.0f), 1.0f) + 0.2f * m_smoothing[size_t(b)];
    }
    return m_smoothing;
}

void AudioLevelMeter::reset()
{
    m_smoothing.fill(0);
    m_autoGain = 1.0f;
}

} // namespace orvix
