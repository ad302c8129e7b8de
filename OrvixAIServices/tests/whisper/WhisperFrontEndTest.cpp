// The log-mel front end against values the publisher's feature extractor gives for the same signal.

#include "whisper/WhisperLogMel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvix;

// Checks the log-mel front end in two steps against stored reference numbers: first the filter
// tables alone, by the place and height of chosen peaks, then whole spectrograms of a synthetic
// two-tone signal, across thread counts and window lengths.
TEST(WhisperLogMelTest, FilterBanksMatchThePublishersSlaneyFilters)
{
    const std::vector<float> bank80 = WhisperLogMel::filterBank(80);
    const std::vector<float> bank128 = WhisperLogMel::filterBank(128);
    ASSERT_EQ(bank80.size(), size_t(80 * 201));
    const struct {
        const std::vector<float>& bank;
        int mel;
        int frequency;
        double value;
    } peaks[] = {{bank80, 0, 1, 0.024862593984176087}, {bank80, 7, 7, 0.013935753216686492},
        {bank80, 30, 29, 0.01585603806172199}, {bank80, 79, 192, 0.003164711739176461},
        {bank128, 0, 1, 0.012373986332636965}, {bank128, 64, 43, 0.01809151762107613},
        {bank128, 127, 195, 0.005041601675024642}};
    for (const auto& peak : peaks) {
        // Each filter is a row of 201 frequency weights, one row after another, so mel 30 starts
        // at index 6030.
        const float* filter = peak.bank.data() + size_t(peak.mel) * 201;
        EXPECT_EQ(int(std::max_element(filter, filter + 201) - filter), peak.frequency) << peak.mel;
        EXPECT_NEAR(filter[peak.frequency], peak.value, 1e-7) << peak.mel;
    }
}

TEST(WhisperLogMelTest, SpectrogramMatchesThePublishersFeatures)
{
    // 440 Hz and 3 kHz for one second, then the rest of a 30 s window of zeros.
    std::vector<float> samples(16000);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = float(
            0.5 * std::sin(2 * M_PI * 440 * double(n) / 16000) + 0.25 * std::sin(2 * M_PI * 3000 * double(n) / 16000));
    const WhisperLogMel frontEnd(80);
    for (int threads : {1, 2}) {
        // Only the tone's 16000 samples are passed; the 3000 frames asked for make the front end
        // supply the silence after them.
        const std::vector<float> mel = frontEnd.compute(samples.data(), qsizetype(samples.size()), 3000, threads);
        ASSERT_EQ(mel.size(), size_t(3000 * 80));
        // At 160 samples a frame the tone ends at frame 100, hence the checks at 99 to 101. The
        // value -0.5618 is the floor, 2 below the loudest value (1.4382 - 2): the log10 range is
        // cut at 8 below its peak, then divided by 4.
        const struct {
            int frame;
            int bin;
            double value;
        } expected[] = {{0, 11, 1.1099605560302734}, {50, 10, 1.3487379550933838}, {50, 11, 1.4382038116455078},
            {50, 12, 1.2935234308242798}, {50, 53, -0.5617961883544922}, {50, 54, 1.1635267734527588},
            {99, 54, 1.163423776626587}, {100, 11, 1.2928457260131836}, {101, 11, 0.3539280891418457},
            {2999, 0, -0.5617961883544922}};
        for (const auto& e : expected)
            EXPECT_NEAR(mel[size_t(e.frame) * 80 + e.bin], e.value, 2e-4) << e.frame << ", " << e.bin;
    }
    // A shorter window holds the same first frames, up to the edge it reflects at.
    const std::vector<float> full = frontEnd.compute(samples.data(), qsizetype(samples.size()), 3000, 1);
    const std::vector<float> shorter = frontEnd.compute(samples.data(), qsizetype(samples.size()), 1000, 1);
    // The last 10 of the 1000 frames are left out. ASSERT stops at the first mismatch instead of
    // reporting up to 79200 of them.
    for (size_t i = 0; i < size_t(990 * 80); ++i)
        ASSERT_NEAR(shorter[i], full[i], 1e-5) << i;
}
