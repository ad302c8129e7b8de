/*
 * Turns audio samples into a normalised log-mel spectrogram, with the Fourier transform done as a
 * matrix product. The constructor builds two tables, the windowed cosine and sine basis and the
 * mel filters, and compute only reads them. Each call cuts the samples into overlapping frames,
 * multiplies them by the basis, squares the result into power, multiplies that by the filters and
 * then scales the logarithms against the loudest value of the whole call.
 */
#include "WhisperLogMel.h"

#include "WhisperMath.h"
#include "local/OnDeviceSample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvix {

namespace {

// The two branches meet at 1000 Hz, which is mel 15; 8000 Hz comes to about 45.2. slaneyHertz must
// stay its exact inverse, since filterBank goes through both.
double slaneyMel(double hertz)
{
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    return hertz < logStart ? hertz / linearStep : logStart / linearStep + std::log(hertz / logStart) / logStep;
}

double slaneyHertz(double mel)
{
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    const double logStartMel = logStart / linearStep;
    return mel < logStartMel ? mel * linearStep : logStart * std::exp(logStep * (mel - logStartMel));
}

} // namespace

std::vector<float> WhisperLogMel::filterBank(int melBins)
{
    const double top = sampleRate / 2.0;
    // Filter m rises from edge m to m + 1 and falls to m + 2, so melBins filters need two more
    // edges.
    std::vector<double> edges(melBins + 2);
    const double lowMel = slaneyMel(0.0);
    const double highMel = slaneyMel(top);
    for (int i = 0; i < melBins + 2; ++i)
        edges[i] = slaneyHertz(lowMel + (highMel - lowMel) * i / (melBins + 1));
    std::vector<float> filters(size_t(melBins) * frequencyBins);
    for (int m = 0; m < melBins; ++m) {
        const double area = 2.0 / (edges[m + 2] - edges[m]);
        for (int f = 0; f < frequencyBins; ++f) {
            const double hertz = top * f / (frequencyBins - 1);
            const double rising = (hertz - edges[m]) / (edges[m + 1] - edges[m]);
            const double falling = (edges[m + 2] - hertz) / (edges[m + 2] - edges[m + 1]);
            // Outside the triangle one slope is negative, so the smaller of the two clamps to
            // zero.
            filters[size_t(m) * frequencyBins + f] = float(std::max(0.0, std::min(rising, falling)) * area);
        }
    }
    return filters;
}

WhisperLogMel::WhisperLogMel(int melBins) : m_melBins(melBins), m_filters(filterBank(melBins))
{
    // The transform as one matrix product: each frame against the windowed cosines and sines of every bin.
    m_basis.resize(size_t(2 * frequencyBins) * windowLength);
    for (int k = 0; k < frequencyBins; ++k) {
        for (int n = 0; n < windowLength; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / windowLength);
            // Reducing k * n modulo the window keeps the angle below a full turn: k = 200, n = 399
            // gives 79800 % 400 = 200, exactly pi.
            const double angle = 2.0 * M_PI * double((qint64(k) * n) % windowLength) / windowLength;
            m_basis[size_t(k) * windowLength + n] = float(window * std::cos(angle));
            m_basis[size_t(frequencyBins + k) * windowLength + n] = float(-window * std::sin(angle));
        }
    }
}

std::vector<float> WhisperLogMel::compute(const float* samples, qsizetype count, int frameCount, int threads) const
{
    const qsizetype length = qsizetype(frameCount) * hopLength;
    const qsizetype used = std::min(count, length);
    constexpr int half = windowLength / 2;
    // The padded signal read with reflected edges: x[-i] = x[i] and x[length - 1 + i] = x[length - 1 - i].
    const auto sample = [&](qsizetype at) -> float {
        if (at < 0)
            at = -at;
        // Tested after the left reflection, because a short signal can need both: with one frame,
        // length is 160 and -200 becomes 200, then 118.
        if (at >= length)
            at = 2 * (length - 1) - at;
        // Reflection is about length, not count, so past a short input it reads the zero padding.
        return at >= 0 && at < used ? onDeviceSample(samples[at]) : 0.0f;
    };
    std::vector<float> frames(size_t(frameCount) * windowLength);
    for (int t = 0; t < frameCount; ++t) {
        float* frame = frames.data() + size_t(t) * windowLength;
        const qsizetype start = qsizetype(t) * hopLength - half;
        for (int n = 0; n < windowLength; ++n)
            frame[n] = sample(start + n);
    }
    std::vector<float> spectrum(size_t(frameCount) * 2 * frequencyBins);
    whispermath::linear(
        frames.data(), frameCount, windowLength, m_basis.data(), 2 * frequencyBins, nullptr, spectrum.data(), threads);
    // A 30 s window's frames and spectrum are 5 MB each: the frames go once read, and each frame's power takes the
    // place of its spectrum (row t's power ends before row t's spectrum, read first, begins past it).
    std::vector<float>().swap(frames);
    float* power = spectrum.data();
    for (int t = 0; t < frameCount; ++t) {
        const float* bins = spectrum.data() + size_t(t) * 2 * frequencyBins;
        float* row = power + size_t(t) * frequencyBins;
        // Row 0's power overlaps its own spectrum, which works because entry k is written only
        // after k and its sine have been read.
        for (int k = 0; k < frequencyBins; ++k)
            row[k] = bins[k] * bins[k] + bins[frequencyBins + k] * bins[frequencyBins + k];
    }
    std::vector<float> mel(size_t(frameCount) * m_melBins);
    whispermath::linear(power, frameCount, frequencyBins, m_filters.data(), m_melBins, nullptr, mel.data(), threads);
    float loudest = -std::numeric_limits<float>::infinity();
    for (float& value : mel) {
        // The floor keeps log10 finite: digital silence gives -10 throughout, which ends as -1.5.
        value = std::log10(std::max(value, 1e-10f));
        loudest = std::max(loudest, value);
    }
    // Needs the maximum over every frame, hence a second pass. A loudest value of 1 puts the floor
    // at -7 and the output between -0.75 and 1.25.
    for (float& value : mel)
        value = (std::max(value, loudest - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

} // namespace orvix
