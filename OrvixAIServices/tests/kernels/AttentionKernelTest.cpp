// The fused attention against a double-precision softmax, on every instruction path, for keys as rows, packed
// floats and packed halves with half values, scores further apart than the exponential's range among them; a NaN
// key; rows alone, together and on several threads with the same bits; the log-sum-exp over a vocabulary's
// logits; and the AVX-512 path's bits against the AVX2 path's for all of these. Then the same of the attention in
// 16-bit integers, with the sums at the largest its levels allow.

#include "kernels/AttentionKernels.h"
#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"
#include "whisper/WhisperMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace orvix;
using namespace orvix::kernels;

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
    whispermath::AttentionInput inIntegers() const
    {
        whispermath::AttentionInput input = rows();
        input.integers = true;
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

TEST(AttentionKernelTest, FusedAttentionAgreesWithADoublePrecisionSoftmax)
{
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        // Measured worst 1.6e-6 (the plain path, 72 columns over 200 keys).
        for (const auto& shape : attentionShapes)
            expectAgreesWithADoublePrecisionSoftmax(
                AttentionProblem(shape[0], shape[1], shape[2], shape[3]), set, 5e-6);
    }
}

TEST(AttentionKernelTest, ScoresFurtherApartThanTheExponentialsRangeAgreeToo)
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

TEST(AttentionKernelTest, ANaNAmongAHeadsKeysMakesThatHeadNaNAndLeavesTheOthers)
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

TEST(AttentionKernelTest, EachRowHasTheSameBitsAloneTogetherAndOnAnyNumberOfThreads)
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
                for (const int threads : {2, 3})
                    EXPECT_EQ(
                        0, std::memcmp(together.data(), attend(input, p.width(), threads).data(), together.size() * 4))
                        << threads << " threads";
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

TEST(AttentionKernelTest, LogSumExpOfLogitsAgreesWithDoublePrecision)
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

namespace {

// The bits of `count` values of type T from `a` and `b` are the same; otherwise the first that differ, as hex.
template <typename T>
testing::AssertionResult sameBits(const T* a, const T* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(a + i, b + i, sizeof(T)) != 0) {
            std::uint64_t x = 0, y = 0;
            std::memcpy(&x, a + i, sizeof(T));
            std::memcpy(&y, b + i, sizeof(T));
            std::ostringstream bits;
            bits << std::hex << " (0x" << x << " against 0x" << y << ")";
            return testing::AssertionFailure()
                << "element " << i << " of " << count << ": " << a[i] << " against " << b[i] << bits.str();
        }
    return testing::AssertionSuccess();
}

template <typename T, typename Run>
testing::AssertionResult sameBitsOnBothPaths(Run run)
{
    std::vector<T> avx2, avx512;
    {
        const ForcedInstructionSet forced(InstructionSet::avx2FmaF16c);
        avx2 = run();
    }
    {
        const ForcedInstructionSet forced(InstructionSet::avx512Vnni);
        avx512 = run();
    }
    if (avx2.size() != avx512.size())
        return testing::AssertionFailure() << avx2.size() << " values against " << avx512.size();
    return sameBits(avx2.data(), avx512.data(), avx2.size());
}

bool hasTheAvx512Path()
{
    return availableInstructionSets().contains(InstructionSet::avx512Vnni);
}

// Every pairing of keys (as rows, packed floats, packed halves) with values (floats or halves, as column ranges of
// the rows or head after head) of `p`, on both paths.
void expectTheAvx2PathsBits(const AttentionProblem& p, const std::string& what)
{
    const qsizetype headValues = qsizetype(p.kvRows) * p.headDim;
    std::vector<float> byHead(p.v.size());
    std::vector<quint16> byHeadHalves(p.v.size());
    for (int h = 0; h < p.heads; ++h)
        for (int row = 0; row < p.kvRows; ++row)
            for (int c = 0; c < p.headDim; ++c) {
                const std::size_t from = std::size_t(row) * p.width() + h * p.headDim + c;
                const std::size_t to = std::size_t(h * headValues + qsizetype(row) * p.headDim + c);
                byHead[to] = p.v[from];
                byHeadHalves[to] = p.halfValues[from];
            }
    const struct {
        const char* name;
        whispermath::AttentionInput input;
    } keys[]
        = {{"keys as rows", p.rows()}, {"packed float keys", p.packedFloats()}, {"packed half keys", p.packedHalves()}};
    for (const auto& key : keys)
        for (int values = 0; values < 4; ++values) {
            whispermath::AttentionInput input = key.input;
            const bool half = values % 2 == 1;
            input.v = half ? nullptr : p.v.data();
            input.halfValues = half ? p.halfValues.data() : nullptr;
            input.vStride = p.width();
            if (values >= 2) {
                input.v = half ? nullptr : byHead.data();
                input.halfValues = half ? byHeadHalves.data() : nullptr;
                input.vStride = p.headDim;
                input.valuesHeadStride = headValues;
            }
            EXPECT_TRUE(sameBitsOnBothPaths<float>([&] { return attend(input, p.width(), 1); }))
                << what << ", " << key.name << (half ? ", half" : ", float") << " values"
                << (values >= 2 ? " head after head" : "") << ": q " << p.qRows << " kv " << p.kvRows << " heads "
                << p.heads << "×" << p.headDim;
        }
}

// The shapes both paths are compared over: key counts within a tile, at its end and past it, head sizes odd, with
// tails of 8- and 16-column steps and without a whole step, every query row count from 1 to 13 several times over,
// scores a few units apart and far beyond the exponential's range in turn.
template <typename Compare>
void forEachComparedShape(Compare compare)
{
    int index = 0;
    for (const int kvRows : {1, 63, 64, 65, 150, 1500})
        for (const int headDim : {3, 8, 13, 20, 24, 40, 64, 72}) {
            compare(1 + (index * 5) % 13, kvRows, headDim, index % 2 == 0 ? 3.0f : 60.0f);
            ++index;
        }
}

} // namespace

// The AVX-512 path takes 16 keys, columns and exponentials a step where the AVX2 path takes 8, and adds a row's
// exponentials in the AVX2 path's order: every output must keep the AVX2 path's bits, so that the recogniser's text
// does not depend on the processor. Rows off the six-row blocks, key counts off the tiles, heads with tails of 8-
// and 16-column steps and without a whole step, each with scores a few units apart and far beyond the exponential's
// range.
TEST(AttentionKernelTest, TheAvx512PathHasTheAvx2PathsBits)
{
    if (!hasTheAvx512Path())
        return; // the AVX2 path is this processor's last: nothing to compare
    forEachComparedShape([](int qRows, int kvRows, int headDim, float queryScale) {
        expectTheAvx2PathsBits(
            AttentionProblem(qRows, kvRows, 2, headDim, queryScale), "scale " + std::to_string(int(queryScale)));
    });
}

TEST(AttentionKernelTest, TheAvx512PathKeepsTheAvx2PathsBitsForNaNAndInfinities)
{
    if (!hasTheAvx512Path())
        return; // the AVX2 path is this processor's last: nothing to compare
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    for (const auto& shape : {std::array{13, 150, 64}, std::array{7, 65, 20}, std::array{1, 200, 72}}) {
        const int qRows = shape[0], kvRows = shape[1], headDim = shape[2];
        // Head 0: a NaN key in the second tile. Head 1: keys of +∞ and −∞ scores (−∞ or +∞ by each query's sign,
        // NaN where a row's +∞ meets its +∞ maximum). Head 2: every score of the first tile −∞ (its maximum too),
        // then a row whose query is NaN. Head 3: a NaN key and an infinite one in the same tile.
        AttentionProblem p(qRows, kvRows, 4, headDim);
        const auto key = [&](int row, int head, int c) -> float& {
            return p.k[std::size_t(row) * p.width() + head * headDim + c];
        };
        key(70 % kvRows, 0, 1) = nan;
        key(3, 1, 0) = infinity;
        key(kvRows - 1, 1, headDim - 1) = -infinity;
        for (int r = 0; r < qRows; ++r)
            p.q[std::size_t(r) * p.width() + 2 * headDim]
                = 1.0f + std::abs(p.q[std::size_t(r) * p.width() + 2 * headDim]);
        for (int row = 0; row < std::min(kvRows, 64); ++row)
            key(row, 2, 0) = -infinity;
        p.q[std::size_t(qRows / 2) * p.width() + 2 * headDim + 1] = nan;
        key(10, 3, 2) = nan;
        key(20, 3, 2) = -infinity;
        key(30, 3, 2) = infinity;
        p.packKeys();
        expectTheAvx2PathsBits(p, "non-finite scores");
    }
}

TEST(AttentionKernelTest, TheAvx512PathsLogSumExpAndHalvesHaveTheAvx2PathsBits)
{
    if (!hasTheAvx512Path())
        return; // the AVX2 path is this processor's last: nothing to compare
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    std::mt19937 generator(116);
    // Logits far apart, so that many exponentials underflow, and past the first 5,000 one far above all the others.
    std::normal_distribution<float> logit(0.0f, 30.0f);
    std::vector<float> logits(51865);
    for (float& x : logits)
        x = logit(generator);
    logits[100] = -infinity;
    logits[5000] = 400.0f;
    std::vector<float> withNaN = logits;
    withNaN[7] = nan; // left aside by the maximum, kept by the sum
    for (const std::vector<float>* x : {&logits, &withNaN})
        for (const int count : {1, 7, 15, 16, 17, 31, 33, 51864, 51865}) {
            SCOPED_TRACE(testing::Message() << count << " logits" << (x == &withNaN ? " with a NaN" : ""));
            EXPECT_TRUE(sameBitsOnBothPaths<double>([&] { return std::vector{logSumExp(x->data(), count)}; }));
        }
    // Halves' subnormals, ties, the largest half and what rounds past it, a NaN with a payload; each count in the
    // 16-value steps and the tail, from two places.
    float signalling;
    const std::uint32_t signallingBits = 0x7fa12345u;
    std::memcpy(&signalling, &signallingBits, sizeof signalling);
    std::vector<float> special{nan, -infinity, infinity, 65504.0f, 65519.0f, 65520.0f, 1e-6f, -5.96e-8f, 2.98e-8f,
        -0.0f, 1.0f + 1.0f / 2048.0f, 1.0f + 3.0f / 2048.0f, signalling, 6.1e-5f, -1e-20f};
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    while (special.size() < 48)
        special.push_back(value(generator));
    for (const int from : {0, 5})
        for (int count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << count << " halves from " << from);
            EXPECT_TRUE(sameBitsOnBothPaths<float>([&] {
                // One more than the count, whose initial bits must stay.
                std::vector<quint16> halves(std::size_t(count) + 1, 0xabcd);
                toHalves(special.data() + from, count, halves.data());
                std::vector<float> out(halves.size(), -1.0f);
                fromHalves(halves.data(), count, out.data());
                for (const quint16 half : halves)
                    out.push_back(float(half));
                return out;
            }));
        }
}

namespace {

// The integer attention of `p` against the double-precision softmax on the calling thread's path: the worst
// difference of an output (outputs lie within ±1).
double integerAttentionsWorst(const AttentionProblem& p)
{
    const std::vector<double> expected = p.reference(p.k, p.v);
    const std::vector<float> out = attend(p.inIntegers(), p.width(), 1);
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(double(out[i]) - expected[i]));
    return worst;
}

// `check` on each instruction path that has the integer kernel; the portable path runs the floats there, which
// TheIntegerAttentionAgreesWithADoublePrecisionSoftmax holds to their bits.
template <typename Check>
void forEachIntegerPath(Check check)
{
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        if (!attendIntegersFunction())
            continue;
        SCOPED_TRACE(instructionSetName(set).toStdString());
        check();
    }
}

} // namespace

TEST(AttentionKernelTest, TheIntegerAttentionAgreesWithADoublePrecisionSoftmax)
{
    // Queries, keys and values to 5,792 levels of their rows' or columns' largest, the weights to 5,792 levels of
    // their tile's largest: about 10⁻³ of what the floats give, which keep 10⁻⁶. Measured worst, the same on both
    // vector paths: 1.0e-3 with scores a few units apart, 7.0e-3 at scale 60, where a score's elements up to 7.5 and
    // 3 round to about 10⁻³ each and its 64 terms move it by about 10⁻², and the weights by as much. An overflowing
    // sum or a misplaced pair is off by the size of the outputs (tenths).
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const auto& shape : attentionShapes) {
            SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " q " << shape[0] << " kv "
                                            << shape[1] << " heads " << shape[2] << "×" << shape[3]);
            if (!attendIntegersFunction()) {
                // The portable path has no integer kernel: the floats' bits.
                const AttentionProblem p(shape[0], shape[1], shape[2], shape[3]);
                const std::vector<float> floats = attend(p.rows(), p.width(), 1);
                EXPECT_TRUE(sameBits(floats.data(), attend(p.inIntegers(), p.width(), 1).data(), floats.size()));
                continue;
            }
            EXPECT_LT(integerAttentionsWorst(AttentionProblem(shape[0], shape[1], shape[2], shape[3])), 3e-3);
            EXPECT_LT(integerAttentionsWorst(AttentionProblem(shape[0], shape[1], shape[2], shape[3], 60.0f)), 2e-2);
        }
    }
}

TEST(AttentionKernelTest, TheIntegerAttentionHoldsAtTheEdgesOfItsLevels)
{
    // Sums at the top of their levels: every query and key element the same magnitude, so that each score's integer
    // sum is 64 · 5,792² (within 2³¹ by half a million), positive or negative by the key's sign, and values ±1 under
    // weights all at their top level (a tile of equal scores); a level more overflows. A tile far below a row's
    // maximum: one key scores 10 above the 1,499 others (each weight e⁻¹⁰, under half a level of 1 at 5,792 levels),
    // whose values are −1 where its own are +1; together they hold 6 % of the weight (the output 0.873). Rounded over
    // one scale for all, their weights would be nothing and the output 1; over their own tiles' largest, only the 63
    // beside the key lose theirs (3 · 10⁻³).
    EXPECT_EQ(5792, integerAttentionLevels(64));
    EXPECT_LE(std::int64_t(integerAttentionLevels(65)) * integerAttentionLevels(65) * 65, std::int64_t(INT32_MAX));
    const struct {
        const char* name;
        int qRows, kvRows;
        float (*key)(int row);
        float (*value)(int row, int c);
        double tolerance;
    } cases[] = {
        {"sums at the top of their levels", 7, 130, [](int row) { return row % 3 == 0 ? -1.0f : 1.0f; },
            [](int row, int c) { return (row + c) % 2 == 0 ? 1.0f : -1.0f; }, 1e-6},
        {"a tile far below a row's maximum", 2, 1500, [](int row) { return row == 0 ? 1.25f : 0.0f; },
            [](int row, int) { return row == 0 ? 1.0f : -1.0f; }, 1e-2},
    };
    forEachIntegerPath([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            AttentionProblem p(c.qRows, c.kvRows, 1, 64);
            std::fill(p.q.begin(), p.q.end(), 1.0f);
            for (int row = 0; row < p.kvRows; ++row)
                for (int column = 0; column < p.headDim; ++column) {
                    p.k[std::size_t(row) * p.width() + column] = c.key(row);
                    p.v[std::size_t(row) * p.width() + column] = c.value(row, column);
                }
            EXPECT_LT(integerAttentionsWorst(p), c.tolerance);
        }
    });
}

TEST(AttentionKernelTest, TinyKeysAndValuesKeepTheirSignAndSizeInTheIntegerAttention)
{
    // A value column of 1e-36, whose levels over its largest magnitude need a multiplier past the largest float.
    // Multiplied by infinity, a value of +1e-36 had rounded to the most negative level and came out as -1.08e-36
    // on both vector paths. Scaled up first, as x is for the decoder's 16-bit products, it keeps its sign and size,
    // within the few bits that the product of its scale (1.7e-40) and the weights' keeps among subnormal floats
    // (1.2 to 1.6 % here).
    forEachIntegerPath([&] {
        AttentionProblem p(3, 70, 1, 64);
        for (int row = 0; row < p.kvRows; ++row)
            p.v[std::size_t(row) * p.width() + 5] = 1e-36f * (1.0f + 0.01f * float(row % 7));
        const std::vector<double> expected = p.reference(p.k, p.v);
        const std::vector<float> out = attend(p.inIntegers(), p.width(), 1);
        for (int row = 0; row < p.qRows; ++row) {
            const std::size_t at = std::size_t(row) * p.width() + 5;
            EXPECT_NEAR(out[at], expected[at], 5e-2 * expected[at]) << "row " << row;
            for (int column = 0; column < p.headDim; ++column) {
                const std::size_t other = std::size_t(row) * p.width() + column;
                if (column != 5)
                    EXPECT_NEAR(out[other], expected[other], 3e-3) << "row " << row << " column " << column;
            }
        }
    });
}

TEST(AttentionKernelTest, ANonFiniteValueInTheIntegerAttentionMakesWhatItReachesNaN)
{
    // A NaN key makes its head NaN in every row; an infinite query element its row of its head; an infinite value
    // its column of its head (in every row: each weight is above 0 here). The other heads keep the bits they give
    // without it.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    forEachIntegerPath([&] {
        const AttentionProblem clean(8, 150, 4, 64);
        AttentionProblem p = clean;
        p.k[std::size_t(70) * p.width() + 5] = nan;
        p.q[std::size_t(3) * p.width() + p.headDim + 7] = infinity;
        p.v[std::size_t(100) * p.width() + 2 * p.headDim + 9] = -infinity;
        const std::vector<float> out = attend(p.inIntegers(), p.width(), 1);
        const std::vector<float> expected = attend(clean.inIntegers(), p.width(), 1);
        for (int r = 0; r < p.qRows; ++r)
            for (int c = 0; c < p.width(); ++c) {
                const std::size_t i = std::size_t(r) * p.width() + c;
                const int head = c / p.headDim;
                const bool reached = head == 0 || (head == 1 && r == 3) || (head == 2 && c % p.headDim == 9);
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                if (reached)
                    EXPECT_TRUE(std::isnan(out[i])) << out[i];
                else
                    EXPECT_EQ(0, std::memcmp(&out[i], &expected[i], sizeof(float)))
                        << out[i] << " against " << expected[i];
            }
    });
}

TEST(AttentionKernelTest, TheIntegerAttentionsRowsHaveTheSameBitsAloneTogetherAndOnAnyNumberOfThreads)
{
    forEachIntegerPath([] {
        for (const AttentionProblem& p : {AttentionProblem(11, 300, 4, 64), AttentionProblem(13, 70, 2, 13)}) {
            SCOPED_TRACE(testing::Message()
                << "q " << p.qRows << " kv " << p.kvRows << " heads " << p.heads << "×" << p.headDim);
            const std::vector<float> together = attend(p.inIntegers(), p.width(), 1);
            for (const int threads : {2, 3})
                EXPECT_TRUE(
                    sameBits(together.data(), attend(p.inIntegers(), p.width(), threads).data(), together.size()))
                    << threads << " threads";
            for (int r = 0; r < p.qRows; ++r) {
                whispermath::AttentionInput one = p.inIntegers();
                one.q = p.q.data() + std::size_t(r) * p.width();
                one.qRows = 1;
                const std::vector<float> alone = attend(one, p.width(), 2);
                EXPECT_TRUE(sameBits(alone.data(), together.data() + std::size_t(r) * p.width(), alone.size()))
                    << "row " << r;
            }
        }
    });
}

// As the floats' kernels, the integer one's AVX-512 path must keep the AVX2 path's bits (its sums are integers, its
// softmax the same steps a lane), so that the encoder's text does not depend on the processor: every row count of a
// block and off it, key counts off the tiles, heads odd (a pair ending in a zero), off the 16-column steps and
// without one, scores a few units and some hundreds apart, and non-finite keys, queries and values.
TEST(AttentionKernelTest, TheIntegerAttentionsAvx512PathHasTheAvx2PathsBits)
{
    if (!hasTheAvx512Path())
        return; // the AVX2 path is this processor's last: nothing to compare
    forEachComparedShape([](int qRows, int kvRows, int headDim, float queryScale) {
        const AttentionProblem p(qRows, kvRows, 2, headDim, queryScale);
        EXPECT_TRUE(sameBitsOnBothPaths<float>([&] { return attend(p.inIntegers(), p.width(), 1); }))
            << "q " << qRows << " kv " << kvRows << " head " << headDim << " scale " << queryScale;
    });
    AttentionProblem p(9, 150, 3, 64);
    p.k[std::size_t(70) * p.width() + 5] = std::numeric_limits<float>::quiet_NaN();
    p.q[std::size_t(4) * p.width() + p.headDim] = -std::numeric_limits<float>::infinity();
    p.v[std::size_t(149) * p.width() + 2 * p.headDim + 63] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(sameBitsOnBothPaths<float>([&] { return attend(p.inIntegers(), p.width(), 1); })) << "non-finite";
}

TEST(AttentionKernelTest, KeysAndValuesReadInBlocksWhereTheyLieGiveTheBitsOfTheHeadLaidOutWhole)
{
    // A sequence's cache grows a block at a time and the kernel reads each block where it lies: the same bits as
    // the head laid out in one piece, at a block's end, inside the last tile, for one key; what lies past the last
    // key in its block (NaN here) is never taken in.
    constexpr int headDim = 64;
    constexpr int blockTiles = 2;
    constexpr int blockRows = blockTiles * attentionKeyTile;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const int kvRows : {1, 100, blockRows, blockRows + 1, 3 * blockRows - 20}) {
            const AttentionProblem p(3, kvRows, 1, headDim);
            const int blocks = (kvRows + blockRows - 1) / blockRows;
            for (const bool half : {false, true}) {
                SCOPED_TRACE(testing::Message()
                    << instructionSetName(set).toStdString() << " halves " << half << " kv " << kvRows);
                // Whole: the packed keys and values rows as the other tests lay them out.
                AttentionHead whole;
                whole.q = p.q.data();
                whole.qStride = headDim;
                whole.rows = p.qRows;
                whole.halfKeys = whole.halfValues = half;
                whole.keys = half ? static_cast<const void*>(p.packedHalf.data()) : p.packed.data();
                whole.values = half ? static_cast<const void*>(p.halfValues.data()) : p.v.data();
                whole.valueStride = headDim;
                whole.kvRows = kvRows;
                whole.headDim = headDim;
                whole.outStride = headDim;
                std::vector<float> expected(std::size_t(p.qRows) * headDim);
                whole.out = expected.data();
                attend(whole);
                // In blocks of their own, each filled with NaN past what it holds.
                const std::size_t elementBytes = half ? 2 : 4;
                const std::size_t blockElements = std::size_t(blockRows) * headDim;
                std::vector<std::vector<float>> keyBlocks, valueBlocks;
                std::vector<const void*> keyPointers, valuePointers;
                const auto* packedBytes = reinterpret_cast<const char*>(whole.keys);
                const auto* valueBytes = reinterpret_cast<const char*>(whole.values);
                const std::size_t packedElements = std::size_t(packedAttentionKeysSize(kvRows, headDim));
                const std::size_t valueElements = std::size_t(kvRows) * headDim;
                for (int b = 0; b < blocks; ++b) {
                    keyBlocks.emplace_back(blockElements, nan);
                    valueBlocks.emplace_back(blockElements, nan);
                    const std::size_t from = std::size_t(b) * blockElements;
                    std::memcpy(keyBlocks.back().data(), packedBytes + from * elementBytes,
                        (std::min(packedElements, from + blockElements) - from) * elementBytes);
                    std::memcpy(valueBlocks.back().data(), valueBytes + from * elementBytes,
                        (std::min(valueElements, from + blockElements) - from) * elementBytes);
                    keyPointers.push_back(keyBlocks.back().data());
                    valuePointers.push_back(valueBlocks.back().data());
                }
                AttentionHead inBlocks = whole;
                inBlocks.keys = inBlocks.values = nullptr;
                inBlocks.keyBlocks = keyPointers.data();
                inBlocks.valueBlocks = valuePointers.data();
                inBlocks.blockTiles = blockTiles;
                std::vector<float> got(expected.size());
                inBlocks.out = got.data();
                attend(inBlocks);
                EXPECT_TRUE(sameBits(got.data(), expected.data(), got.size()));
            }
        }
    }
}
