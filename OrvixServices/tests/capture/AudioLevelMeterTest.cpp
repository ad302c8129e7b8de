/*
 * Checks the level meter from two sides: its transform alone against a directly summed DFT, then
 * whole blocks of silence and of a pure tone through to the band values. One meter serves the
 * entire second test, so the resets between its stages keep one tone's levels out of the next
 * reading.
 */
#include "capture/AudioLevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace orvix;

namespace {

// Yields exactly one transform block, so a single buffer feeds one `process` call; the phase
// starts at zero in each.
std::vector<float> levelMeterTone(double frequency, double rate, float amplitude)
{
    std::vector<float> samples(AudioLevelMeter::fftSize);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

} // namespace

TEST(AudioLevelMeter, TheTransformMatchesANaiveDft)
{
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1, 1);
    std::vector<float> input(AudioLevelMeter::fftSize);
    for (float& value : input)
        value = sample(random);
    std::vector<float> fast(AudioLevelMeter::binCount);
    AudioLevelMeter::magnitudes(input.data(), fast.data());
    const int n = AudioLevelMeter::fftSize;
    // Bin 0 is not compared. The factor 2 / n makes a sine of amplitude 0.3 that falls exactly on
    // a bin read 0.3, because its sum has magnitude 0.3 * n / 2.
    for (int k = 1; k < AudioLevelMeter::binCount; ++k) {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += double(input[size_t(i)]) * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        ASSERT_NEAR(fast[size_t(k)], 2 * std::abs(sum) / n, 1e-4) << k;
    }
}

TEST(AudioLevelMeter, SilenceReadsZeroAndAToneLightsItsOwnBand)
{
    const std::array<float, 20> centres = AudioLevelMeter::melCenterFrequencies(16000);
    EXPECT_GT(centres.front(), 80);
    EXPECT_LT(centres.back(), 8000);
    for (const auto& bins : AudioLevelMeter::bandBins(16000))
        EXPECT_GT(bins.count, 0);

    AudioLevelMeter meter;
    const std::vector<float> silence(AudioLevelMeter::fftSize, 0.0f);
    for (int i = 0; i < 5; ++i)
        meter.process(silence.data(), 16000, false);
    for (float band : meter.spectrum())
        EXPECT_EQ(band, 0);

    for (const double rate : {16000.0, 48000.0}) {
        SCOPED_TRACE(rate);
        // The tone at the centre of band 12 lights that band above all others.
        const float frequency = AudioLevelMeter::melCenterFrequencies(rate)[12];
        meter.reset();
        const std::vector<float> tone = levelMeterTone(frequency, rate, 0.3f);
        // Levels are read only after ten blocks, which leaves open how fast a band rises.
        for (int i = 0; i < 10; ++i)
            meter.process(tone.data(), rate, false);
        const auto& spectrum = meter.spectrum();
        const auto loudest = std::max_element(spectrum.begin(), spectrum.end());
        EXPECT_EQ(loudest - spectrum.begin(), 12);
        EXPECT_GT(*loudest, 0.5f);
        EXPECT_LE(*loudest, 1.0f);
        EXPECT_LT(spectrum[2], 0.2f);
    }
    meter.reset();
    for (float band : meter.spectrum())
        EXPECT_EQ(band, 0);
    EXPECT_EQ(meter.autoGain(), 1.0f);
}
