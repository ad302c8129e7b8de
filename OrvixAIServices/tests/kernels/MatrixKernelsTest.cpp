#include "kernels/MatrixKernels.h"
#include "kernels/KernelDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace orvix::kernels;

namespace {

// int8Grouped: a scale per 16 columns, the smallest group, so that most shapes hold several and a shorter last one.
enum class KernelWeights { f16, f32, int8, int8Grouped };
constexpr int kernelTestGroup = 16;

const char* kernelWeightsName(KernelWeights kind)
{
    switch (kind) {
    case KernelWeights::f16:
        return "f16";
    case KernelWeights::f32:
        return "f32";
    case KernelWeights::int8:
        return "int8";
    case KernelWeights::int8Grouped:
        break;
    }
    return "int8 grouped";
}

// A product with random weights of one shape in one of the three forms, and its reference in double precision
// over the very weights the kernel reads (the halves' values, the int8 values times their scale).
struct KernelProblem {
    int rows = 0;
    int cols = 0;
    KernelWeights kind = KernelWeights::f32;
    std::vector<float> f32;
    std::vector<quint16> f16;
    Int8Matrix int8;
    std::vector<float> x;
    std::vector<float> bias;

    KernelProblem(int rows, int cols, KernelWeights kind, unsigned seed) : rows(rows), cols(cols), kind(kind)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        f32.resize(std::size_t(rows) * cols);
        for (float& w : f32)
            w = value(generator);
        for (float w : f32)
            f16.push_back(toHalf(w));
        int8 = quantizeInt8(f32.data(), rows, cols, kind == KernelWeights::int8Grouped ? kernelTestGroup : 0);
        x.resize(std::size_t(cols));
        for (float& v : x)
            v = value(generator);
        bias.resize(std::size_t(rows));
        for (float& b : bias)
            b = value(generator);
    }

    double weight(int r, int c) const
    {
        const std::size_t at = std::size_t(r) * cols + c;
        switch (kind) {
        case KernelWeights::f16:
            return fromHalf(f16[at]);
        case KernelWeights::f32:
            return f32[at];
        case KernelWeights::int8:
        case KernelWeights::int8Grouped:
            break;
        }
        const int group = int8.group > 0 ? c / int8.group : 0;
        return double(int8.scales[qsizetype(r) * int8.scalesPerRow() + group]) * int8.values[qsizetype(at)];
    }

    // The result with a spare element after it, which no product may write.
    std::vector<float> run(bool withBias, int threads) const
    {
        std::vector<float> y(std::size_t(rows) + 1, 12345.0f);
        const float* b = withBias ? bias.data() : nullptr;
        switch (kind) {
        case KernelWeights::f16:
            matVecF16(f16.data(), rows, cols, x.data(), b, y.data(), threads);
            break;
        case KernelWeights::f32:
            matVecF32(f32.data(), rows, cols, x.data(), b, y.data(), threads);
            break;
        case KernelWeights::int8:
        case KernelWeights::int8Grouped:
            matVecInt8(int8, x.data(), b, y.data(), threads);
            break;
        }
        EXPECT_EQ(y.back(), 12345.0f) << "written past the last row";
        y.pop_back();
        return y;
    }

    // The exact result of each row, and the rounding any order of cols + 2 single-precision operations may add
    // to it: (cols + 2) units of 2^-24 of the sum of the magnitudes.
    struct Reference {
        std::vector<double> exact;
        std::vector<double> bound;
    };
    Reference reference(bool withBias) const
    {
        Reference reference;
        for (int r = 0; r < rows; ++r) {
            double exact = withBias ? bias[std::size_t(r)] : 0.0;
            double magnitude = std::fabs(exact);
            for (int c = 0; c < cols; ++c) {
                exact += weight(r, c) * x[std::size_t(c)];
                magnitude += std::fabs(weight(r, c) * x[std::size_t(c)]);
            }
            reference.exact.push_back(exact);
            reference.bound.push_back(double(cols + 2) * std::ldexp(magnitude, -24) + 1e-30);
        }
        return reference;
    }

    static void expectNear(const std::vector<float>& y, const Reference& reference, const std::string& what)
    {
        for (std::size_t r = 0; r < y.size(); ++r)
            ASSERT_NEAR(y[r], reference.exact[r], reference.bound[r]) << what << " row " << r;
    }
};

struct KernelShape {
    int rows;
    int cols;
};

// One row, one column, sizes of no vector width (below, between and above the 4-row and 8/16-column steps) and
// the decoder's own.
const KernelShape kernelShapes[] = {{1, 1}, {1, 37}, {37, 1}, {3, 5}, {4, 8}, {5, 16}, {7, 24}, {9, 23}, {13, 33},
    {67, 129}, {130, 515}, {64, 512}, {512, 64}};

std::string kernelCaseName(InstructionSet set, KernelWeights kind, const KernelShape& shape)
{
    return instructionSetName(set).toStdString() + " " + kernelWeightsName(kind) + " " + std::to_string(shape.rows)
        + "x" + std::to_string(shape.cols);
}

} // namespace

TEST(MatrixKernelsTest, EveryPathMatchesTheDoublePrecisionReference)
{
    const QList<InstructionSet> sets = availableInstructionSets();
    ASSERT_TRUE(sets.contains(InstructionSet::plain));
#if defined(__x86_64__)
    ASSERT_TRUE(sets.contains(InstructionSet::sse2));
#endif
    unsigned seed = 1;
    for (InstructionSet set : sets) {
        ForcedInstructionSet forced(set);
        for (KernelWeights kind :
            {KernelWeights::f16, KernelWeights::f32, KernelWeights::int8, KernelWeights::int8Grouped}) {
            for (const KernelShape& shape : kernelShapes) {
                const KernelProblem problem(shape.rows, shape.cols, kind, seed++);
                const std::string name = kernelCaseName(set, kind, shape);
                for (bool withBias : {false, true}) {
                    const std::vector<float> y = problem.run(withBias, 1);
                    KernelProblem::expectNear(y, problem.reference(withBias), name + (withBias ? " with bias" : ""));
                    // Rows split across threads are computed as they are on one, to the bit.
                    for (int threads : {2, 3, 8}) {
                        const std::vector<float> split = problem.run(withBias, threads);
                        ASSERT_EQ(0, std::memcmp(split.data(), y.data(), y.size() * sizeof(float)))
                            << name << " on " << threads << " threads";
                    }
                }
            }
        }
    }
}

TEST(MatrixKernelsTest, TheDecodersLargestProductMatchesOnEveryPath)
{
    // The logits' 51865 rows (over 43 columns: both vector steps and a tail), split over several threads: every row
    // is someone's.
    for (KernelWeights kind : {KernelWeights::f16, KernelWeights::int8, KernelWeights::int8Grouped}) {
        const KernelProblem problem(51865, 43, kind, 99);
        const KernelProblem::Reference reference = problem.reference(true);
        for (InstructionSet set : availableInstructionSets()) {
            ForcedInstructionSet forced(set);
            KernelProblem::expectNear(problem.run(true, 4), reference, kernelCaseName(set, kind, {51865, 43}));
        }
    }
}

TEST(MatrixKernelsTest, WithoutColumnsTheResultIsTheBias)
{
    const std::vector<float> bias{1.5f, -2.0f, 0.25f};
    const std::vector<float> noWeights;
    const std::vector<quint16> noHalves;
    const Int8Matrix empty = quantizeInt8(nullptr, 3, 0);
    for (bool withBias : {false, true}) {
        const std::vector<float> expected = withBias ? bias : std::vector<float>(3, 0.0f);
        const float* b = withBias ? bias.data() : nullptr;
        std::vector<float> y(3, 9.0f);
        matVecF32(noWeights.data(), 3, 0, nullptr, b, y.data(), 2);
        EXPECT_EQ(y, expected);
        y.assign(3, 9.0f);
        matVecF16(noHalves.data(), 3, 0, nullptr, b, y.data(), 1);
        EXPECT_EQ(y, expected);
        y.assign(3, 9.0f);
        matVecInt8(empty, nullptr, b, y.data(), 2);
        EXPECT_EQ(y, expected);
    }
}

TEST(MatrixKernelsTest, QuantizesEachRowSymmetricallyToItsLargestMagnitude)
{
    const std::vector<float> weights{
        1.0f, -0.5f, 0.25f, 0.0f, // largest positive
        0.3f, -2.54f, 1.27f, 0.01f, // largest negative
        0.0f, 0.0f, 0.0f, 0.0f, // zeros: scale 0, no division by it
        1e-30f, -3e-30f, 2e-30f, 0.0f, // tiny values keep their ratio
    };
    const Int8Matrix q = quantizeInt8(weights.data(), 4, 4);
    ASSERT_EQ(q.rows, 4);
    ASSERT_EQ(q.cols, 4);
    ASSERT_EQ(q.values.size(), 16);
    ASSERT_EQ(q.scales.size(), 4);
    EXPECT_EQ(q.values.mid(0, 4), (QList<qint8>{127, -64, 32, 0})); // -63.5 and 31.75 rounded to nearest
    EXPECT_EQ(q.values.mid(4, 4), (QList<qint8>{15, -127, 64, 0}));
    EXPECT_EQ(q.values.mid(8, 4), (QList<qint8>{0, 0, 0, 0}));
    EXPECT_EQ(q.scales[2], 0.0f);
    EXPECT_EQ(q.values.mid(12, 4), (QList<qint8>{42, -127, 85, 0}));
    EXPECT_FLOAT_EQ(q.scales[0], 1.0f / 127);
    EXPECT_FLOAT_EQ(q.scales[1], 2.54f / 127);

    // Random rows: every value within half a step of its weight.
    std::mt19937 generator(5);
    std::normal_distribution<float> value(0.0f, 0.05f);
    std::vector<float> random(37 * 61);
    for (float& w : random)
        w = value(generator);
    const Int8Matrix r = quantizeInt8(random.data(), 37, 61);
    for (int row = 0; row < 37; ++row)
        for (int c = 0; c < 61; ++c) {
            const float w = random[std::size_t(row) * 61 + c];
            const qint8 v = r.values[qsizetype(row) * 61 + c];
            ASSERT_GE(v, -127);
            ASSERT_LE(std::fabs(double(r.scales[row]) * v - w), r.scales[row] * 0.5000001) << row << " " << c;
        }
}

TEST(MatrixKernelsTest, GroupedQuantizationScalesEachGroupToItsOwnLargestMagnitude)
{
    // Two rows of 40 columns in groups of 16: 16 + 16 + a last group of 8. The first group holds an outlier that a
    // scale per row would let round the rest of the row to zero.
    std::vector<float> weights(80, 0.01f);
    weights[3] = 100.0f;
    weights[20] = -0.5f;
    weights[35] = 0.03f;
    for (int c = 40; c < 80; ++c)
        weights[std::size_t(c)] = c % 2 ? 0.25f : -0.125f;
    const Int8Matrix q = quantizeInt8(weights.data(), 2, 40, 16);
    ASSERT_EQ(q.group, 16);
    ASSERT_EQ(q.scalesPerRow(), 3);
    ASSERT_EQ(q.scales.size(), 6);
    EXPECT_FLOAT_EQ(q.scales[0], 100.0f / 127);
    EXPECT_FLOAT_EQ(q.scales[1], 0.5f / 127);
    EXPECT_FLOAT_EQ(q.scales[2], 0.03f / 127);
    EXPECT_FLOAT_EQ(q.scales[3], 0.25f / 127);
    EXPECT_FLOAT_EQ(q.scales[5], 0.25f / 127);
    EXPECT_EQ(q.values[3], 127);
    EXPECT_EQ(q.values[0], 0); // under half a step of the outlier's group
    EXPECT_EQ(q.values[16], 3); // 0.01 in steps of 0.5 / 127
    EXPECT_EQ(q.values[20], -127);
    EXPECT_EQ(q.values[32], 42); // 0.01 in steps of 0.03 / 127
    EXPECT_EQ(q.values[35], 127);
    EXPECT_EQ(q.values[41], 127);
    EXPECT_EQ(q.values[40], -64);

    for (int group : {-16, 8, 24})
        EXPECT_THROW(quantizeInt8(weights.data(), 2, 40, group), std::invalid_argument) << group;
    // Scales per row where the groups need three each.
    Int8Matrix rowScales = q;
    rowScales.scales.resize(2);
    const std::vector<float> x(40, 1.0f);
    std::vector<float> y(2);
    EXPECT_THROW(matVecInt8(rowScales, x.data(), nullptr, y.data(), 1), std::invalid_argument);
    EXPECT_THROW(matMatInt8(rowScales, x.data(), 1, y.data(), 1), std::invalid_argument);
}

// A downloaded checkpoint may hold NaN or infinities: converting NaN to an integer is undefined, and an infinity
// made the row's scale infinite and every finite weight 0.
TEST(MatrixKernelsTest, WeightsThatAreNotFiniteQuantizeAsZeros)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> weights{nan, 0.5f, -infinity, -0.25f, infinity, nan, 1.0f, 0.0f};
    const Int8Matrix q = quantizeInt8(weights.data(), 2, 4);
    EXPECT_EQ(q.values, (QList<qint8>{0, 127, 0, -64, 0, 0, 127, 0}));
    EXPECT_FLOAT_EQ(q.scales[0], 0.5f / 127);
    EXPECT_FLOAT_EQ(q.scales[1], 1.0f / 127);
}

TEST(MatrixKernelsTest, AnInt8MatrixOfTheWrongShapeIsRefused)
{
    const std::vector<float> weights(12, 0.5f);
    const Int8Matrix good = quantizeInt8(weights.data(), 3, 4);
    const std::vector<float> x(4, 1.0f);
    std::vector<float> y(3);
    Int8Matrix shortValues = good;
    shortValues.values.removeLast();
    Int8Matrix missingScale = good;
    missingScale.scales.removeLast();
    Int8Matrix moreRows = good;
    moreRows.rows = 4;
    for (const Int8Matrix* bad : {&shortValues, &missingScale, &moreRows})
        EXPECT_THROW(matVecInt8(*bad, x.data(), nullptr, y.data(), 1), std::invalid_argument);
    matVecInt8(good, x.data(), nullptr, y.data(), 1);
    EXPECT_FLOAT_EQ(y[0], 2.0f);
}

TEST(MatrixKernelsTest, ForcingAPathHoldsForItsScopeAndNamesIt)
{
    const QList<InstructionSet> sets = availableInstructionSets();
    EXPECT_EQ(sets.last(), InstructionSet::plain);
    EXPECT_EQ(activeInstructionSet(), sets.first());
    EXPECT_EQ(instructionSetName(), instructionSetName(sets.first()));
    {
        ForcedInstructionSet plain(InstructionSet::plain);
        EXPECT_EQ(instructionSetName(), QStringLiteral("plain"));
        {
#if defined(__x86_64__)
            ForcedInstructionSet sse2(InstructionSet::sse2);
            EXPECT_EQ(instructionSetName(), QStringLiteral("sse2"));
#endif
        }
        EXPECT_EQ(instructionSetName(), QStringLiteral("plain"));
    }
    EXPECT_EQ(activeInstructionSet(), sets.first());
    EXPECT_EQ(instructionSetName(InstructionSet::avx2FmaF16c), QStringLiteral("avx2-fma-f16c"));
    EXPECT_EQ(instructionSetName(InstructionSet::avx512Vnni), QStringLiteral("avx2-fma-f16c-avx512vnni"));
    for (const InstructionSet set : {InstructionSet::avx2FmaF16c, InstructionSet::avx512Vnni}) {
        if (!sets.contains(set)) {
            EXPECT_THROW({ ForcedInstructionSet forced(set); }, std::invalid_argument);
        }
    }
    // The VNNI path is the AVX2 one's with more: a processor that runs it runs that too.
    EXPECT_EQ(hasAvx512Vnni() && sets.contains(InstructionSet::avx2FmaF16c), sets.contains(InstructionSet::avx512Vnni));
}

TEST(MatrixKernelsTest, NonFiniteValuesReachTheResult)
{
    // A NaN or an infinity in the weights or the input must not vanish in a vector lane or a tail.
    for (InstructionSet set : availableInstructionSets()) {
        ForcedInstructionSet forced(set);
        for (int at : {0, 9, 20}) { // in the 16-column step, the 8-column step and the tail
            for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
                std::vector<float> weights(2 * 21, 0.5f);
                weights[std::size_t(21 + at)] = odd;
                std::vector<quint16> halves;
                for (float w : weights)
                    halves.push_back(toHalf(w));
                const std::vector<float> x(21, 1.0f);
                std::vector<float> y(2);
                matVecF32(weights.data(), 2, 21, x.data(), nullptr, y.data(), 1);
                EXPECT_EQ(y[0], 10.5f);
                EXPECT_EQ(std::isnan(y[1]), std::isnan(odd)) << instructionSetName(set).toStdString() << " " << at;
                EXPECT_FALSE(std::isfinite(y[1]));
                matVecF16(halves.data(), 2, 21, x.data(), nullptr, y.data(), 1);
                EXPECT_EQ(y[0], 10.5f);
                EXPECT_EQ(std::isnan(y[1]), std::isnan(odd)) << instructionSetName(set).toStdString() << " " << at;
                EXPECT_FALSE(std::isfinite(y[1]));
            }
        }
    }
}
