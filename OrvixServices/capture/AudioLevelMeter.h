#pragma once

#include <QList>

#include <array>
#include <complex>

namespace orvix {

// The live spectrum shown while recording: a 512-sample snapshot, Hann-windowed and transformed, grouped into
// 20 mel-spaced bands between 80 Hz and 8 kHz (or half the rate), brought into view by a slow automatic gain,
// compressed and smoothed to values between 0 and 1. Owned by one thread; nothing allocates after construction.
class AudioLevelMeter {
public:
    static constexpr int fftSize = 512;
    static constexpr int binCount = fftSize / 2;
    static constexpr int bandCount = 20;
    using Spectrum = std::array<float, bandCount>;

    AudioLevelMeter();

    // Takes `fftSize` samples at `sampleRate`; `mixesSystemAudio` chooses the gain's target and floor.
    const Spectrum& process(const float* samples, double sampleRate, bool mixesSystemAudio);
    void reset();

    const Spectrum& spectrum() const { return m_smoothing; }
    float autoGain() const { return m_autoGain; }

    struct BandBins {
        int start = 0;
        int count = 0; // 0: the band lies outside the transform and reads 0
        float invCount = 0;
    };
    // Centre frequencies evenly spaced in mel strictly between 80 Hz and min(rate / 2, 8 kHz).
    static std::array<float, bandCount> melCenterFrequencies(double sampleRate);
    static std::array<BandBins, bandCount> bandBins(double sampleRate);
    // The magnitudes of bins 0…255 of a 512-point real transform, as a packed real transform scales them
    // (twice the plain transform, over 512); bin 0 carries the DC and Nyquist terms together.
    static void magnitudes(const float* samples, float* out);

private:
    std::array<float, fftSize> m_window{};
    std::array<float, fftSize> m_windowed{};
    std::array<float, binCount> m_magnitudes{};
    std::array<BandBins, bandCount> m_bins{};
    double m_binsSampleRate = 0;
    Spectrum m_smoothing{};
    float m_autoGain = 1.0f;
};

} // namespace orvix
