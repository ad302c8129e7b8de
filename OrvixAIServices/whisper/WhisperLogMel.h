#pragma once

#include <QtGlobal>

#include <vector>

namespace orvix {

// Whisper's front end: 16 kHz samples to a log-mel spectrogram of 10 ms frames (a periodic Hann window of 400
// samples every 160, centred with reflected edges; the 201-bin power spectrum through a Slaney mel filter bank;
// log10, floored 8 below the loudest value, then (x + 4) / 4).
class WhisperLogMel {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int windowLength = 400;
    static constexpr int hopLength = 160;
    static constexpr int frequencyBins = windowLength / 2 + 1;

    explicit WhisperLogMel(int melBins);

    int melBins() const { return m_melBins; }
    // frameCount × melBins values, frame by frame, of the samples zero-padded (or cut) to frameCount hops.
    std::vector<float> compute(const float* samples, qsizetype count, int frameCount, int threads) const;

    // melBins × frequencyBins weights: triangles between mel-spaced edges from 0 to 8 kHz, each of unit area
    // in hertz (Slaney's normalisation), on Slaney's mel scale (linear below 1 kHz, logarithmic above).
    static std::vector<float> filterBank(int melBins);

private:
    int m_melBins;
    std::vector<float> m_filters;
    std::vector<float> m_basis; // (2 × frequencyBins) × windowLength: the windowed cosines, then sines
};

} // namespace orvix
