// The fused attention against a double-precision softmax, on every instruction path, for keys as rows, packed
// floats and packed halves with half values, scores further apart than the exponential's range among them; a NaN
// key; rows alone, together and on several threads with the same bits; and the log-sum-exp over a vocabulary's
// logits.

#include "whisper/WhisperMath.h"
#include "whisper/kernels/WhisperAttention.h"
#include "whisper/kernels/WhisperKernels.h"
#include "whisper/kernels/WhisperKernelsDispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace orvix;
using namespace orvix::whisperkernels;

namespace {

struct AttentionProblem {
    int qRows, kvRows, heads, headDim;
    int width() const { return heads * headDim; }
    std::vector<float> q, k, v;
    std::vector<float> packed;
    std::vector<quint16> packedHalf, halfValues;
    std::vector<float> halfKeysWide, halfValuesWide; // what the halves hold, for the reference

    // `queryScale` spreads the scores: at 3 a row's lie within a few units of its largest, at 60 many lie further
    // below it than the exponential's range (87), and a tile's maximum can lie that far above the one before.
    AttentionProblem(int qRows, int kvRows, int heads, int headDim, float queryScale = 3.0f)
        : qRows(qRows)
        , kvRows(kvRows)
        , heads(heads)
        , headDim(headDim)
    {
        std::mt19937 generator(unsigned(qRows * 7919 + kvRows * 31 + heads * 7 + headDim));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // Peaked scores whose largest come late, so that later tiles rescale what earlier ones added.
        q.resize(std::size_t(qRows) * width());
        for (float& x : q)
            x = queryScale * value(generator);
        k.resize(std::size_t(kvRows) * width());
        for (int row = 0; row < kvRows; ++row)
            for (int c = 0; c < width(); ++c)
                k[std::size_t(row) * width() + c] = value(generator) * (1.0f + 2.0f * float(row) / float(kvRows));
        v.resize(k.size());
        for (float& x : v)
            x = value(generator);
        packKeys();
        for (float x : v) {
            halfValues.push_back(toHalf(x));
            halfValuesWide.push_back(fromHalf(halfValues.back()));
        }
    }

    // The packed forms of k, again after a change to it.
    void packKeys()
    {
        const std::ptrdiff_t headSize = packedAttentionKeysSize(kvRows, headDim);
        packed.resize(std::size_t(headSize * heads));
        packedHalf.resize(packed.size());
        for (int h = 0; h < heads; ++h) {
            packAttentionKeys(k.data() + h * headDim, kvRows, width(), headDim, packed.data() + h * headSize);
            packAttentionKeys(k.data() + h * headDim, kvRows, width(), headDim, packedHalf.data() + h * headSize);
        }
        halfKeysWide.clear();
        for (float x : k)
            halfKeysWide.push_back(fromHalf(toHalf(x)));
    }

    whispermath::AttentionInput rows() const
    {
        return {q.data(), qRows, width(), k.data(), width(), v.data(), width(), kvRows, heads, headDim};
    }
    whispermath::AttentionInput packedFloats() const
    {
        whispermath::AttentionInput input = rows();
        input.k = nullptr;
        input.packedKeys = packed.data();
        input.packedHeadStride = packedAttentionKeysSize(kvRows, headDim);
        return input;
    }
    whispermath::AttentionInput packedHalves() const
    {
        whispermath::AttentionInput input = packedFloats();
        input.packedKeys = packedHalf.data();
        input.halfKeys = true;
        input.v = nullptr;
        input.halfValues = halfValues.data();
        return input;
    }

    std::vector<double> reference(const std::vector<float>& keys, const std::vector<float>& values) const
    {
        std::vector<double> out(std::size_t(qRows) * width());
        std::vector<double> scores(static_cast<std::size_t>(kvRows));
        for (int h = 0; h < heads; ++h) {
            for (int r = 0; r < qRows; ++r) {
                double top = -std::numeric_limits<double>::infinity();
                for (int j = 0; j < kvRows; ++j) {
                    double s = 0;
                    for (int c = 0; c < headDim; ++c)
                        s += double(q[std::size_t(r) * width() + h * headDim + c])
                            * keys[std::size_t(j) * width() + h * headDim + c];
                    scores[std::size_t(j)] = s / std::sqrt(double(headDim));
                    top = std::max(top, scores[std::size_t(j)]);
                }
                double total = 0;
                for (double& s : scores) {
                    s = std::exp(s - top);
                    total += s;
                }
                for (int c = 0; c < headDim; ++c) {
                    double sum = 0;
                    for (int j = 0; j < kvRows; ++j)
                        sum += scores[std::size_t(j)] * values[std::size_t(j) * width() + h * headDim + c];
                    out[std::size_t(r) * width() + h * headDim + c] = sum / total;
                }
            }
        }
        return out;
    }
};

std::vector<float> attend(const whispermath::AttentionInput& input, int width, int threads)
{
    std::vector<float> out(std::size_t(input.qRows) * width, std::numeric_limits<float>::quiet_NaN());
    whispermath::attention(input, out.data(), width, threads);
    return out;
}

// Query rows (one, a block of six and remainders), keys within one tile, at a tile's end and past it, head sizes
// with an 8-lane tail (72) and a scalar one (13); many rows in blocks of six and a remainder of four.
const int attentionShapes[][4] = {
    {1, 1, 1, 8}, {3, 63, 2, 8}, {5, 64, 1, 13}, {9, 130, 2, 64}, {6, 200, 3, 72}, {1, 500, 8, 64}, {70, 130, 2, 64}};

} // namespace

namespace {

// The kernel on the calling thread's path against the double-precision softmax, for keys as rows, packed floats and
// packed halves with half values, each output within `tolerance` (outputs lie within ±1).
void expectAgreesWithADoublePrecisionSoftmax(const AttentionProblem& p, InstructionSet set, double tolerance)
{
    const std::vector<double> wide = p.reference(p.k, p.v);
    const std::vector<double> narrow = p.reference(p.halfKeysWide, p.halfValuesWide);
    const struct {
        const char* name;
        whispermath::AttentionInput input;
        const std::vector<double>& expected;
    } forms[] = {{"rows", p.rows(), wide}, {"packed floats", p.packedFloats(), wide},
        {"packed halves", p.packedHalves(), narrow}};
    for (const auto& form : forms) {
        SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " " << form.name << " q " << p.qRows
                                        << " kv " << p.kvRows << " heads " << p.heads << "×" << p.headDim);
        const std::vector<float> out = attend(form.input, p.width(), 1);
        double worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(double(out[i]) - form.expected[i]));
        EXPECT_LT(worst, tolerance);
    }
}

} // namespace

TEST(WhisperAttentionKernelTest, FusedAttentionAgreesWithADoublePrecisionSoftmax)
{
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        // Measured worst 1.6e-6 (the plain path, 72 columns over 200 keys).
        for (const auto& shape : attentionShapes)
            expectAgreesWithADoublePrecisionSoftmax(
                AttentionProblem(shape[0], shape[1], shape[2], shape[3]), set, 5e-6);
    }
}

TEST(WhisperAttentionKernelTest, ScoresFurtherApartThanTheExponentialsRangeAgreeToo)
{
    // Exponentials that underflow to nothing, within a tile (below its maximum) and across tiles (what earlier
    // tiles added, under a maximum that came later), in blocks of six rows, a remainder and a ragged last tile.
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const auto& shape : {std::array{8, 130, 2, 64}, std::array{3, 200, 1, 72}, std::array{13, 64, 1, 8}})
            // Scores of some hundreds carry their rounding in floats (a few units in 10⁻⁵) into the weights: measured
            // worst 7.4e-6 on every path, where an exponential that does not underflow cleanly is off by far more.
            expectAgreesWithADoublePrecisionSoftmax(
                AttentionProblem(shape[0], shape[1], shape[2], shape[3], 60.0f), set, 2e-5);
    }
}

TEST(WhisperAttentionKernelTest, ANaNAmongAHeadsKeysMakesThatHeadNaNAndLeavesTheOthers)
{
    // A checkpoint's NaN is never read as a weight of nothing: the head whose key holds it gives NaN in every row,
    // the other head the bits it gives without it. The key lies in the second of three tiles, after a first tile
    // that has set each row's maximum.
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        const AttentionProblem clean(8, 150, 2, 64);
        AttentionProblem p = clean;
        p.k[std::size_t(70) * p.width() + 5] = std::numeric_limits<float>::quiet_NaN();
        p.packKeys();
        const whispermath::AttentionInput cleanForms[] = {clean.rows(), clean.packedFloats(), clean.packedHalves()};
        const whispermath::AttentionInput forms[] = {p.rows(), p.packedFloats(), p.packedHalves()};
        for (std::size_t f = 0; f < std::size(forms); ++f) {
            SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " form " << f);
            const std::vector<float> out = attend(forms[f], p.width(), 1);
            const std::vector<float> expected = attend(cleanForms[f], p.width(), 1);
            for (int r = 0; r < p.qRows; ++r)
                for (int c = 0; c < p.width(); ++c) {
                    const std::size_t i = std::size_t(r) * p.width() + c;
                    if (c < p.headDim)
                        EXPECT_TRUE(std::isnan(out[i])) << "row " << r << " column " << c << ": " << out[i];
                    else
                        EXPECT_EQ(0, std::memcmp(&out[i], &expected[i], sizeof(float)))
                            << "row " << r << " column " << c;
                }
        }
    }
}

TEST(WhisperAttentionKernelTest, EachRowHasTheSameBitsAloneTogetherAndOnAnyNumberOfThreads)
{
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        // The second is large enough to be split over threads (a decoder's draft over a 10 s window), and so is
        // each of its rows alone (a decoder step). The third's blocks of six rows end in an 8-lane tail of columns
        // and a row alone: each row's sums still go in the order of a row computed alone.
        for (const AttentionProblem& p :
            {AttentionProblem(11, 300, 4, 64), AttentionProblem(8, 500, 8, 64), AttentionProblem(13, 70, 2, 72)})
            for (const whispermath::AttentionInput& input : {p.rows(), p.packedHalves()}) {
                SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " halves " << input.halfKeys
                                                << " q " << p.qRows << " kv " << p.kvRows);
                const std::vector<float> together = attend(input, p.width(), 1);
                EXPECT_EQ(0, std::memcmp(together.data(), attend(input, p.width(), 3).data(), together.size() * 4));
                // The decoder's parts go to the vector products' threads, each taking heads in turn.
                whispermath::AttentionInput pooled = input;
                pooled.vectorPool = true;
                for (const int threads : {2, 3})
                    EXPECT_EQ(
                        0, std::memcmp(together.data(), attend(pooled, p.width(), threads).data(), together.size() * 4))
                        << "on the vector products' pool, " << threads << " threads";
                for (int r = 0; r < p.qRows; ++r) {
                    whispermath::AttentionInput one = input;
                    one.q = input.q + std::size_t(r) * p.width();
                    one.qRows = 1;
                    const std::vector<float> alone = attend(one, p.width(), 2);
                    EXPECT_EQ(
                        0, std::memcmp(alone.data(), together.data() + std::size_t(r) * p.width(), alone.size() * 4))
                        << "row " << r;
                }
            }
    }
}

TEST(WhisperAttentionKernelTest, LogSumExpOfLogitsAgreesWithDoublePrecision)
{
    constexpr float suppressed = -std::numeric_limits<float>::infinity();
    std::mt19937 generator(115);
    std::normal_distribution<float> logit(0.0f, 6.0f);
    std::vector<float> vocabulary(51865);
    for (float& x : vocabulary)
        x = logit(generator);
    std::vector<float> someSuppressed = vocabulary;
    for (std::size_t i = 0; i < someSuppressed.size(); i += 3)
        someSuppressed[i] = suppressed;
    // Far below the largest, exponentials underflow to nothing; the tail past the last 16 is summed one by one.
    const std::vector<float> spread{0.0f, -90.0f, -200.0f, 5.0f, 4.5f};
    const struct {
        const char* name;
        std::vector<float> values;
    } cases[] = {{"vocabulary", vocabulary}, {"a third suppressed", someSuppressed}, {"spread", spread},
        {"one", {3.25f}}, {"tail of 17", std::vector<float>(vocabulary.begin(), vocabulary.begin() + 17)}};
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " " << c.name);
            double top = -std::numeric_limits<double>::infinity();
            for (float x : c.values)
                top = std::max(top, double(x));
            double sum = 0;
            for (float x : c.values)
                sum += std::exp(double(x) - top);
            EXPECT_NEAR(top + std::log(sum), logSumExp(c.values.data(), int(c.values.size())), 1e-6);
        }
        const std::vector<float> none(40, suppressed);
        EXPECT_EQ(-std::numeric_limits<double>::infinity(), logSumExp(none.data(), int(none.size())));
        EXPECT_EQ(-std::numeric_limits<double>::infinity(), logSumExp(nullptr, 0));
    }
}
