#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"
#include "whisper/WhisperMath.h"
#include "whisper/WhisperMathVariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace orvix;
using namespace orvix::whispermath;

namespace {

// The builds this processor runs: the AVX2 one only where it has AVX2 and FMA, the one with AVX-512's VNNI
// products only where it has those too.
std::vector<const MathVariant*> packedLinearVariants()
{
    std::vector<const MathVariant*> variants{&genericVariant()};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        variants.push_back(&avx2Variant());
        if (kernels::hasAvx512Vnni())
            variants.push_back(&avx512VnniVariant());
    }
#endif
    return variants;
}

struct PackedShape {
    int rows;
    int in;
    int out;
    int xStride; // < in: each row's window overlaps the next, as the convolutions read their frames
    int yStride;
};

// Rows and outputs off the 6 × 16 tile, depths below, at and past the 256-deep slice, products large enough to be
// shared out in bands of rows, in groups of panels (few rows), or both, strides wider than a row and overlapping.
const PackedShape packedShapes[] = {{1, 1, 1, 1, 1}, {5, 3, 17, 3, 17}, {7, 256, 16, 256, 16}, {13, 257, 33, 260, 40},
    {6, 600, 40, 600, 120}, {61, 300, 70, 300, 70}, {130, 515, 48, 515, 48}, {7, 512, 512, 512, 1536},
    {40, 2048, 20, 2048, 20}, {201, 240, 32, 80, 32}, {66, 96, 64, 64, 64}};

// Those and a product 1,500 columns deep, across six of the 256-deep slices.
std::vector<PackedShape> packedShapesAndADeepOne()
{
    std::vector<PackedShape> shapes(std::begin(packedShapes), std::end(packedShapes));
    shapes.push_back({25, 1500, 48, 1500, 48});
    return shapes;
}

// Every epilogue the products take.
const LinearEpilogue everyEpilogue[] = {LinearEpilogue{}, LinearEpilogue{.gelu = true},
    LinearEpilogue{.accumulate = true}, LinearEpilogue{.gelu = true, .accumulate = true}};

// A bias of random values, and y as the product finds it: its columns past `out` in each row hold a mark that must
// stay, the others a residual.
void packedBiasAndResidual(
    const PackedShape& shape, std::mt19937& generator, std::vector<float>& bias, std::vector<float>& y0)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    bias.resize(size_t(shape.out));
    for (float& b : bias)
        b = value(generator);
    y0.assign(size_t(shape.rows) * shape.yStride, 777.0f);
    for (int r = 0; r < shape.rows; ++r)
        for (int c = 0; c < shape.out; ++c)
            y0[size_t(r) * shape.yStride + c] = value(generator);
}

// The epilogue over a sum in double precision, and what it adds to the sum's bound: GELU's slope is under 1.13 and
// its erf is good to a few units of 2^-24; the residual's add rounds once more.
void applyReferenceEpilogue(LinearEpilogue epilogue, double residual, double& exact, double& bound)
{
    if (epilogue.gelu) {
        exact = exact * 0.5 * (1.0 + std::erf(exact / std::sqrt(2.0)));
        bound = 1.13 * bound + 8 * std::ldexp(std::fabs(exact) + 1e-3, -24);
    }
    if (epilogue.accumulate) {
        exact += residual;
        bound += std::ldexp(std::fabs(exact), -24);
    }
}

// y against a reference for each output: `reference(r, c, exact, bound)` gives the sum in double precision before
// the epilogue and its bound; the columns past `out` must still hold their mark. Stops at the first failure.
template <typename Reference>
void expectPackedOutputsNear(const PackedShape& shape, const std::vector<float>& y, const std::vector<float>& y0,
    LinearEpilogue epilogue, const std::string& what, Reference reference)
{
    for (int r = 0; r < shape.rows; ++r) {
        for (int c = 0; c < shape.yStride; ++c) {
            const size_t at = size_t(r) * shape.yStride + c;
            if (c >= shape.out) {
                ASSERT_EQ(y[at], 777.0f) << what << ": written past the outputs at row " << r;
                continue;
            }
            double exact = 0.0, bound = 0.0;
            reference(r, c, exact, bound);
            applyReferenceEpilogue(epilogue, y0[at], exact, bound);
            ASSERT_NEAR(y[at], exact, bound) << what << " row " << r << " column " << c;
        }
    }
}

struct PackedProblem {
    PackedShape shape;
    std::vector<float> x, weights, bias, y0;

    bool half = false;

    // With `half`, weights a half holds exactly, so that the reference is the same sum.
    PackedProblem(const PackedShape& shape, unsigned seed, bool half = false) : shape(shape), half(half)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // What no row reads past the last is NaN, so a read beyond a row's `in` values shows in its result.
        x.assign(size_t(shape.rows - 1) * shape.xStride + shape.in + 7, std::numeric_limits<float>::quiet_NaN());
        for (int r = 0; r < shape.rows; ++r)
            for (int c = 0; c < shape.in; ++c)
                x[size_t(r) * shape.xStride + c] = value(generator);
        weights.resize(size_t(shape.out) * shape.in);
        for (float& w : weights)
            w = half ? kernels::fromHalf(kernels::toHalf(value(generator))) : value(generator);
        packedBiasAndResidual(shape, generator, bias, y0);
    }

    PackedWeights pack(bool withBias) const
    {
        return packWeights(
            shape.out, shape.in,
            [&](int r, float* row) { std::copy_n(weights.data() + size_t(r) * shape.in, shape.in, row); },
            withBias ? bias.data() : nullptr, half ? PackedPrecision::f16 : PackedPrecision::f32);
    }

    std::vector<float> run(
        const MathVariant& variant, const PackedWeights& packed, LinearEpilogue epilogue, int threads) const
    {
        std::vector<float> y = y0;
        variant.packedLinear(x.data(), shape.rows, shape.xStride, packed, y.data(), shape.yStride, epilogue, threads);
        return y;
    }

    // Each value's exact sum and the rounding any order of in + 2 single-precision operations may add to it, then
    // the epilogue in double precision.
    void expectNear(const std::vector<float>& y, bool withBias, LinearEpilogue epilogue, const std::string& what) const
    {
        expectPackedOutputsNear(shape, y, y0, epilogue, what, [&](int r, int c, double& exact, double& bound) {
            exact = withBias ? bias[size_t(c)] : 0.0;
            double magnitude = std::fabs(exact);
            for (int k = 0; k < shape.in; ++k) {
                const double term = double(x[size_t(r) * shape.xStride + k]) * weights[size_t(c) * shape.in + k];
                exact += term;
                magnitude += std::fabs(term);
            }
            bound = double(shape.in + 2) * std::ldexp(magnitude, -24) + 1e-30;
        });
    }
};

std::string packedCaseName(
    const MathVariant& variant, const PackedShape& s, const PackedWeights& packed, LinearEpilogue e, bool withBias)
{
    return variant.name.toStdString() + " " + std::to_string(s.rows) + "x" + std::to_string(s.in) + "x"
        + std::to_string(s.out) + " strides " + std::to_string(s.xStride) + "/" + std::to_string(s.yStride)
        + (packed.half() ? " half" : "") + (withBias ? " bias" : "") + (e.gelu ? " gelu" : "")
        + (e.accumulate ? " accumulate" : "");
}

} // namespace

// Panels of 32-bit floats and of halves alike.
TEST(WhisperPackedLinearTest, EveryBuildMatchesTheDoublePrecisionReferenceWithTheSameBitsOnAnyThreads)
{
    unsigned seed = 1;
    for (const MathVariant* variant : packedLinearVariants()) {
        for (const PackedShape& shape : packedShapes) {
            for (bool half : {false, true}) {
                const PackedProblem problem(shape, seed++, half);
                for (bool withBias : {false, true}) {
                    const PackedWeights packed = problem.pack(withBias);
                    for (const LinearEpilogue epilogue : everyEpilogue) {
                        const std::string name = packedCaseName(*variant, shape, packed, epilogue, withBias);
                        const std::vector<float> y = problem.run(*variant, packed, epilogue, 1);
                        problem.expectNear(y, withBias, epilogue, name);
                        // However the rows and panels are shared out, every value is computed as on one thread.
                        for (int threads : {2, 3, 8}) {
                            const std::vector<float> split = problem.run(*variant, packed, epilogue, threads);
                            ASSERT_EQ(0, std::memcmp(split.data(), y.data(), y.size() * sizeof(float)))
                                << name << " on " << threads << " threads";
                        }
                    }
                }
            }
        }
    }
}

TEST(WhisperPackedLinearTest, TheEpilogueHasTheBitsOfTheSeparatePasses)
{
    // The encoder's text was decoded with GELU as a pass of its own over aligned buffers and the residual added
    // after it: fused into the product's store, in every form of the weights, each value must be the same bits, row
    // by row of the tiles (23 rows and 40 outputs leave both short of a tile).
    const PackedShape shape{23, 40, 40, 40, 40};
    const PackedProblem problem(shape, 42);
    const auto pack = [&](PackedPrecision precision, int group) {
        return packWeights(
            shape.out, shape.in,
            [&](int r, float* row) { std::copy_n(problem.weights.data() + size_t(r) * shape.in, shape.in, row); },
            problem.bias.data(), precision, 0, group);
    };
    for (const auto& [precision, group] : {std::pair{PackedPrecision::f32, 0}, {PackedPrecision::f16, 0},
             {PackedPrecision::int8, 0}, {PackedPrecision::int16, 0}, {PackedPrecision::int16, 32}}) {
        const PackedWeights packed = pack(precision, group);
        for (const MathVariant* variant : packedLinearVariants()) {
            const std::string name = variant->name.toStdString() + " precision " + std::to_string(int(precision))
                + " group " + std::to_string(group);
            WhisperAlignedFloats separate(size_t(shape.rows) * shape.out);
            variant->packedLinear(
                problem.x.data(), shape.rows, shape.xStride, packed, separate.data(), shape.out, {}, 2);
            variant->gelu(separate.data(), qsizetype(separate.size()));
            WhisperAlignedFloats fused(separate.size());
            variant->packedLinear(
                problem.x.data(), shape.rows, shape.xStride, packed, fused.data(), shape.out, {.gelu = true}, 2);
            ASSERT_EQ(0, std::memcmp(fused.data(), separate.data(), fused.size() * sizeof(float))) << name;
            // The residual added after the GELU, rounded apart from it.
            WhisperAlignedFloats residual(problem.y0.begin(), problem.y0.end());
            for (size_t i = 0; i < separate.size(); ++i)
                separate[i] = residual[i] + separate[i];
            variant->packedLinear(problem.x.data(), shape.rows, shape.xStride, packed, residual.data(), shape.out,
                {.gelu = true, .accumulate = true}, 2);
            ASSERT_EQ(0, std::memcmp(residual.data(), separate.data(), residual.size() * sizeof(float)))
                << name << " with the residual";
        }
    }
}

TEST(WhisperPackedLinearTest, TheEpiloguesGeluHasTheBitsOfGeluOverATableOfValues)
{
    // Each value passed through a product of one column with a weight of 1 and no bias, which gives it exactly
    // (-0 as +0, the sums starting from +0):
    // where the erf's clamp begins (±4·√2), far past it, zero of either sign, subnormals, the largest floats,
    // infinities and NaN, in rows of 17 outputs (a whole tile row and one more).
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const std::vector<float> values{0.0f, -0.0f, denormal, -denormal, 1e-39f, -3e-38f, 1e-20f, -1e-7f, 0.5f, -0.5f,
        1.0f, -1.0f, 2.5f, -2.5f, 5.656854f, -5.656854f, 5.6568546f, -5.6568546f, 6.0f, -6.0f, 40.0f, -40.0f, 1e30f,
        -1e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), inf, -inf,
        std::numeric_limits<float>::quiet_NaN()};
    const int out = 17;
    const PackedWeights packed = packWeights(
        out, 1, [](int, float* row) { row[0] = 1.0f; }, nullptr);
    for (const MathVariant* variant : packedLinearVariants()) {
        WhisperAlignedFloats y(values.size() * out), plain(y.size());
        variant->packedLinear(values.data(), int(values.size()), 1, packed, y.data(), out, {.gelu = true}, 1);
        variant->packedLinear(values.data(), int(values.size()), 1, packed, plain.data(), out, {}, 1);
        for (size_t i = 0; i < values.size(); ++i) {
            // `gelu` over a whole aligned row of the product's value, as the encoder's buffers give it: no scalar
            // steps.
            WhisperAlignedFloats expected(16, plain[i * out]);
            variant->gelu(expected.data(), qsizetype(expected.size()));
            for (int c = 0; c < out; ++c)
                ASSERT_EQ(0, std::memcmp(&y[i * out + size_t(c)], &expected[0], sizeof(float)))
                    << variant->name.toStdString() << " GELU(" << values[i] << ") in column " << c << ": "
                    << y[i * out + size_t(c)] << " against " << expected[0];
        }
    }
}

namespace {

// A problem for the integer products: x and the weights either random or exactly what the quantisation holds (each
// row integers times a power of two, its largest magnitude at the levels and at the weights' (127 in 8 bits); with
// groups, each group of a weight row with a power of two of its own, which one scale per output would not hold),
// where the integer sums are exact and only the float steps round.
struct PackedInt8Problem {
    PackedShape shape;
    int levels;
    bool representable;
    int group; // columns per weight scale, 0 for one per output
    PackedPrecision precision;
    std::vector<float> x, weights, bias, y0;

    PackedInt8Problem(const PackedShape& shape, int levels, bool representable, unsigned seed, int group = 0,
        PackedPrecision precision = PackedPrecision::int8)
        : shape(shape)
        , levels(levels)
        , representable(representable)
        , group(group)
        , precision(precision)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        const auto integers = [&](int count, int largest, float unit, float* out) {
            std::uniform_int_distribution<int> integer(-largest, largest);
            for (int i = 0; i < count; ++i)
                out[i] = float(integer(generator)) * unit;
            out[size_t(generator()) % size_t(count)] = float(generator() % 2 ? largest : -largest) * unit;
        };
        const size_t used = size_t(shape.rows - 1) * shape.xStride + shape.in;
        x.assign(used + 7, std::numeric_limits<float>::quiet_NaN());
        // Rows overlap where the stride is under `in` (a convolution's windows), so x takes one unit, and each
        // row's first value is its largest.
        const float unit = std::ldexp(1.0f, -int(generator() % 20));
        std::uniform_int_distribution<int> integer(-levels, levels);
        for (size_t i = 0; i < used; ++i)
            x[i] = representable ? float(integer(generator)) * unit : value(generator);
        if (representable)
            for (int r = 0; r < shape.rows; ++r)
                x[size_t(r) * shape.xStride] = float(r % 2 ? levels : -levels) * unit;
        weights.resize(size_t(shape.out) * shape.in);
        for (int r = 0; r < shape.out; ++r) {
            float* w = weights.data() + size_t(r) * shape.in;
            if (representable)
                for (int begin = 0; begin < shape.in; begin += columnsPerScale())
                    integers(std::min(columnsPerScale(), shape.in - begin), weightLevels(),
                        std::ldexp(1.0f, -int(generator() % 20)), w + begin);
            else
                for (int c = 0; c < shape.in; ++c)
                    w[c] = value(generator);
        }
        packedBiasAndResidual(shape, generator, bias, y0);
        referenceSums();
    }

    const float* xRow(int r) const { return x.data() + size_t(r) * shape.xStride; }
    int columnsPerScale() const { return group > 0 ? std::min(group, shape.in) : shape.in; }
    int groups() const { return (shape.in + columnsPerScale() - 1) / columnsPerScale(); }
    int weightLevels() const { return topLevel; }
    const int topLevel = precision == PackedPrecision::int16 ? int16WeightLevels(columnsPerScale()) : 127;

    // The double-precision sum of x and the weights as given, the sum of its terms' magnitudes, and the most their
    // quantisation can move it: each value of a row of x off by at most half its scale (its largest magnitude over
    // the levels; the inverse the quantisation multiplies by rounds too), each weight by half of its output's (or
    // its group's).
    // Made once per problem: every bias and epilogue of it is checked against them.
    std::vector<double> sums, magnitudes, quantisations;
    void referenceSums()
    {
        const size_t count = size_t(shape.rows) * shape.out;
        sums.assign(count, 0.0);
        magnitudes.assign(count, 0.0);
        quantisations.assign(count, 0.0);
        // Each weight's error bound, by its output and column.
        std::vector<double> wErrors(size_t(shape.out) * shape.in);
        for (int c = 0; c < shape.out; ++c) {
            const float* w = weights.data() + size_t(c) * shape.in;
            for (int begin = 0; begin < shape.in; begin += columnsPerScale()) {
                const int end = std::min(shape.in, begin + columnsPerScale());
                double wLargest = 0;
                for (int k = begin; k < end; ++k)
                    wLargest = std::max(wLargest, std::fabs(double(w[k])));
                for (int k = begin; k < end; ++k)
                    wErrors[size_t(c) * shape.in + k]
                        = representable ? 0.0 : wLargest / weightLevels() * (0.5 + 0x1p-16);
            }
        }
        for (int r = 0; r < shape.rows; ++r) {
            const float* xr = xRow(r);
            double xLargest = 0;
            for (int k = 0; k < shape.in; ++k)
                xLargest = std::max(xLargest, std::fabs(double(xr[k])));
            const double xError = representable ? 0.0 : xLargest / levels * (0.5 + levels * 0x1p-21);
            for (int c = 0; c < shape.out; ++c) {
                const float* w = weights.data() + size_t(c) * shape.in;
                const double* wError = wErrors.data() + size_t(c) * shape.in;
                double exact = 0.0, magnitude = 0.0, quantisation = 0.0;
                for (int k = 0; k < shape.in; ++k) {
                    exact += double(xr[k]) * w[k];
                    magnitude += std::fabs(double(xr[k]) * w[k]);
                    quantisation += xError * std::fabs(w[k]) + (std::fabs(xr[k]) + xError) * wError[k];
                }
                const size_t at = size_t(r) * shape.out + c;
                sums[at] = exact;
                magnitudes[at] = magnitude;
                quantisations[at] = quantisation;
            }
        }
    }

    PackedWeights pack(bool withBias) const
    {
        return packWeights(
            shape.out, shape.in,
            [&](int r, float* row) { std::copy_n(weights.data() + size_t(r) * shape.in, shape.in, row); },
            withBias ? bias.data() : nullptr, precision, levels, group);
    }

    // Within the quantisation of the reference sum, and three float roundings of the exact integer sum (to float,
    // the two scales' product, their product) and the bias's add; with groups, two more for each group (its sum to
    // float, its scaled add). Inputs the quantisation holds exactly leave the quantisation's part alone.
    void expectNear(const std::vector<float>& y, bool withBias, LinearEpilogue epilogue, const std::string& what) const
    {
        const int roundings = 4 + (group > 0 ? 2 * groups() : 0);
        expectPackedOutputsNear(shape, y, y0, epilogue, what, [&](int r, int c, double& exact, double& bound) {
            const size_t reference = size_t(r) * shape.out + c;
            const double quantisation = quantisations[reference];
            const double b = withBias ? bias[size_t(c)] : 0.0;
            bound = quantisation + roundings * std::ldexp(magnitudes[reference] + quantisation + std::fabs(b), -24)
                + 1e-30;
            exact = sums[reference] + b;
        });
    }
};

} // namespace

// The sums of 8-bit (and 16-bit) products are exact integers: within the quantisation of the double-precision sum,
// at 8-bit values of x and at the most levels the depth (or a group) allows (a row of them all at the largest
// magnitude, against weights all at their largest, adds up to just under 2^31), and the same bits however the work
// is shared out. With a scale per group of columns, from two columns (every pair its own) to a whole slice, over
// depths that leave a group short at the end or hold less than one.
TEST(WhisperPackedLinearTest, TheInt8ProductIsWithinItsQuantisationOfTheDoublePrecisionSumWithTheSameBitsOnAnyThreads)
{
    std::vector<PackedShape> shapes(std::begin(packedShapes), std::end(packedShapes));
    shapes.push_back({9, 4096, 20, 4096, 20});
    unsigned seed = 100;
    for (const MathVariant* variant : packedLinearVariants()) {
        for (const PackedShape& shape : shapes) {
            for (const auto& [precision, group] : {std::pair{PackedPrecision::int8, 0}, {PackedPrecision::int8, 2},
                     {PackedPrecision::int8, 64}, {PackedPrecision::int8, 256}, {PackedPrecision::int16, 0},
                     {PackedPrecision::int16, 32}, {PackedPrecision::int16, 256}}) {
                const int columns = group > 0 ? std::min(group, shape.in) : shape.in;
                const int bound = int8ActivationLevelsBound(
                    columns, precision == PackedPrecision::int16 ? int16WeightLevels(columns) : 127);
                for (const int levels : {127, bound}) {
                    for (bool representable : {true, false}) {
                        const PackedInt8Problem problem(shape, levels, representable, seed++, group, precision);
                        for (bool withBias : {false, true}) {
                            const PackedWeights packed = problem.pack(withBias);
                            ASSERT_TRUE(precision == PackedPrecision::int16 ? packed.int16() : packed.int8());
                            for (const LinearEpilogue epilogue :
                                {LinearEpilogue{}, LinearEpilogue{.gelu = true}, LinearEpilogue{.accumulate = true}}) {
                                const std::string name = packedCaseName(*variant, shape, packed, epilogue, withBias)
                                    + (packed.int16() ? " int16" : " int8") + " at " + std::to_string(levels)
                                    + " group " + std::to_string(group) + (representable ? " representable" : "");
                                std::vector<float> y = problem.y0;
                                variant->packedLinear(problem.x.data(), shape.rows, shape.xStride, packed, y.data(),
                                    shape.yStride, epilogue, 1);
                                problem.expectNear(y, withBias, epilogue, name);
                                for (int threads : {2, 3, 8}) {
                                    std::vector<float> split = problem.y0;
                                    variant->packedLinear(problem.x.data(), shape.rows, shape.xStride, packed,
                                        split.data(), shape.yStride, epilogue, threads);
                                    ASSERT_EQ(0, std::memcmp(split.data(), y.data(), y.size() * sizeof(float)))
                                        << name << " on " << threads << " threads";
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // The extremes themselves: every value of x at the levels, every weight at its largest (negative in the second
    // output, whose 16-bit pairs would saturate a multiply-add that kept 16-bit sums), over one scale and in groups.
    const int in = 4096;
    for (const auto& [precision, group] : {std::pair{PackedPrecision::int8, 0}, {PackedPrecision::int8, 64},
             {PackedPrecision::int8, 256}, {PackedPrecision::int16, 0}, {PackedPrecision::int16, 32}}) {
        const int columns = group > 0 ? group : in;
        const int top = precision == PackedPrecision::int16 ? int16WeightLevels(columns) : 127;
        const int levels = int8ActivationLevelsBound(columns, top);
        const std::vector<float> x(size_t(3) * in, float(levels));
        const PackedWeights packed = packWeights(
            2, in, [&](int r, float* row) { std::fill_n(row, in, float(r == 0 ? top : -top)); }, nullptr, precision,
            levels, group);
        for (const MathVariant* variant : packedLinearVariants()) {
            std::vector<float> y(6);
            variant->packedLinear(x.data(), 3, in, packed, y.data(), 2, {}, 1);
            for (size_t i = 0; i < y.size(); ++i)
                EXPECT_FLOAT_EQ(y[i], float((i % 2 ? -1.0 : 1.0) * double(in) * levels * top))
                    << variant->name.toStdString() << " group " << group << " at " << top;
        }
    }
}

namespace {

// Each build's product (of floats or integers) on two threads against the first build's, bit for bit.
template <typename Problem>
void expectTheFirstBuildsBits(const std::vector<const MathVariant*>& variants, const Problem& problem,
    const PackedWeights& packed, LinearEpilogue epilogue, const std::string& what)
{
    const PackedShape& shape = problem.shape;
    std::vector<std::vector<float>> results;
    for (const MathVariant* variant : variants) {
        results.push_back(problem.y0);
        variant->packedLinear(
            problem.x.data(), shape.rows, shape.xStride, packed, results.back().data(), shape.yStride, epilogue, 2);
    }
    for (size_t v = 1; v < variants.size(); ++v)
        ASSERT_EQ(0, std::memcmp(results[0].data(), results[v].data(), results[0].size() * sizeof(float)))
            << packedCaseName(*variants[v], shape, packed, epilogue, true)
            << (packed.int16()         ? " int16"
                       : packed.int8() ? " int8"
                                       : "")
            << what;
}

} // namespace

// With one scale per output, every step after the exact integer sums is a plain multiplication or addition
// (the sum to float, the two scales' product, their product, the bias, the residual), each rounded on its own: the
// AVX2 build, which keeps them in registers where a compiler would fuse a product and a sum into one multiply-add,
// must give the bits of the plain loops.
TEST(WhisperPackedLinearTest, TheIntegerProductWithOneScalePerOutputHasTheSameBitsInEveryBuild)
{
    const std::vector<const MathVariant*> variants = packedLinearVariants();
    if (variants.size() < 2)
        GTEST_SKIP() << "this processor runs one build";
    unsigned seed = 500;
    for (const PackedShape& shape : packedShapes) {
        for (const PackedPrecision precision : {PackedPrecision::int8, PackedPrecision::int16}) {
            const PackedInt8Problem problem(shape, 127, false, seed++, 0, precision);
            const PackedWeights packed = problem.pack(true);
            for (const LinearEpilogue epilogue : {LinearEpilogue{}, LinearEpilogue{.accumulate = true}}) {
                expectTheFirstBuildsBits(variants, problem, packed, epilogue, "");
            }
        }
    }
}

// The VNNI products take tiles of 12 rows where the AVX2 ones take 6, keep a group's float sums in another
// order of loads and stores, and with groups take the epilogue in 512-bit registers; with the same integer sums and
// the same rounding steps after them (each group's multiply-add of its scale included), they must give the AVX2
// build's bits, for every group width the integers are packed in, rows off both tiles, slices whose last group is
// short and every epilogue. Where the processor has no VNNI the AVX2 build is the only one with groups in those
// steps, and there is nothing to compare.
TEST(WhisperPackedLinearTest, TheVnniProductsHaveTheBitsOfTheAvx2BuildWithGroups)
{
    std::vector<const MathVariant*> variants = packedLinearVariants();
    variants.erase(variants.begin());
    unsigned seed = 900;
    for (const PackedShape& shape : packedShapesAndADeepOne()) {
        for (const auto& [precision, group] :
            {std::pair{PackedPrecision::int8, 0}, {PackedPrecision::int8, 16}, {PackedPrecision::int8, 64},
                {PackedPrecision::int16, 0}, {PackedPrecision::int16, 32}, {PackedPrecision::int16, 256}}) {
            const PackedInt8Problem problem(shape, 127, false, seed++, group, precision);
            const PackedWeights packed = problem.pack(true);
            for (const LinearEpilogue epilogue : everyEpilogue) {
                expectTheFirstBuildsBits(variants, problem, packed, epilogue, " group " + std::to_string(group));
            }
        }
    }
}

// Where the processor has AVX-512, the float products take tiles of 12 rows in 512-bit registers; each sum is the
// same multiply-adds in the order of k, sliced alike, so they must give the AVX2 build's bits for panels of either
// precision, rows off both tiles, depths across slices and every epilogue. Where it has not, the AVX2 build is the
// only one of those steps, and there is nothing to compare.
TEST(WhisperPackedLinearTest, TheAvx512FloatProductsHaveTheBitsOfTheAvx2Build)
{
    std::vector<const MathVariant*> variants = packedLinearVariants();
    variants.erase(variants.begin());
    unsigned seed = 700;
    for (const PackedShape& shape : packedShapesAndADeepOne()) {
        for (bool half : {false, true}) {
            const PackedProblem problem(shape, seed++, half);
            const PackedWeights packed = problem.pack(true);
            for (const LinearEpilogue epilogue : everyEpilogue) {
                expectTheFirstBuildsBits(variants, problem, packed, epilogue, "");
            }
        }
    }
}

// A scale per group is what keeps a row's small weights when one weight of it is far larger: one scale for the
// row rounds every other weight of it to zero, while the groups without the large one keep 127 levels of their own.
TEST(WhisperPackedLinearTest, TheInt8GroupsKeepTheSmallWeightsOfARowWithOneLargeOne)
{
    const int in = 512, out = 16, rows = 6, group = 64;
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(size_t(rows) * in), weights(size_t(out) * in);
    for (float& v : x)
        v = value(generator);
    for (float& v : weights)
        v = 0.01f * value(generator);
    // 400 times the others, whose magnitudes then fall under a third of its scale's level.
    const auto large = [](int c) { return 29 * c + 3; };
    for (int c = 0; c < out; ++c)
        weights[size_t(c) * in + large(c)] = 4.0f;
    for (const MathVariant* variant : packedLinearVariants()) {
        for (const int columns : {0, group}) {
            const PackedWeights packed = packWeights(
                out, in, [&](int r, float* row) { std::copy_n(weights.data() + size_t(r) * in, in, row); }, nullptr,
                PackedPrecision::int8, 0, columns);
            std::vector<float> y(size_t(rows) * out);
            variant->packedLinear(x.data(), rows, in, packed, y.data(), out, {}, 1);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < out; ++c) {
                    const float* xr = x.data() + size_t(r) * in;
                    const float* w = weights.data() + size_t(c) * in;
                    // What is left: the large weight, and with groups the other groups' weights, each within half
                    // a level of its group; x's 16-bit levels (half of 1/32767 against the weights' magnitudes,
                    // under 9.2) and the float steps within the margin.
                    double kept = double(xr[large(c)]) * w[large(c)], bound = 2e-4;
                    for (int begin = 0; columns > 0 && begin < in; begin += group) {
                        if (large(c) / group == begin / group)
                            continue;
                        double largest = 0;
                        for (int k = begin; k < begin + group; ++k)
                            largest = std::max(largest, std::fabs(double(w[k])));
                        for (int k = begin; k < begin + group; ++k) {
                            kept += double(xr[k]) * w[k];
                            bound += std::fabs(xr[k]) * largest / 254;
                        }
                    }
                    EXPECT_NEAR(y[size_t(r) * out + c], kept, bound)
                        << variant->name.toStdString() << " group " << columns << " row " << r << " output " << c;
                }
            }
        }
    }
}

TEST(WhisperPackedLinearTest, TheInt8ProductGivesNaNOnlyForTheRowOrOutputThatHoldsOne)
{
    // A row of x or of the weights with a NaN or an infinity makes its own values NaN, as the floats' sums would,
    // and leaves the others as they were (the quantisation of the rest never sees it), every group of the output
    // included.
    const PackedShape shape{8, 40, 20, 40, 20};
    for (const int group : {0, 16}) {
        const PackedInt8Problem problem(shape, 127, false, 7, group);
        const PackedWeights clean = problem.pack(true);
        for (const float hostile : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            std::vector<float> x = problem.x;
            x[size_t(3) * shape.xStride + 5] = hostile;
            std::vector<float> weights = problem.weights;
            weights[size_t(17) * shape.in + 2] = -hostile;
            const PackedWeights packed = packWeights(
                shape.out, shape.in,
                [&](int r, float* row) { std::copy_n(weights.data() + size_t(r) * shape.in, shape.in, row); },
                problem.bias.data(), PackedPrecision::int8, 127, group);
            for (const MathVariant* variant : packedLinearVariants()) {
                std::vector<float> expected(size_t(shape.rows) * shape.out), y(expected.size());
                variant->packedLinear(
                    problem.x.data(), shape.rows, shape.xStride, clean, expected.data(), shape.out, {}, 2);
                variant->packedLinear(x.data(), shape.rows, shape.xStride, packed, y.data(), shape.out, {}, 2);
                for (int r = 0; r < shape.rows; ++r) {
                    for (int c = 0; c < shape.out; ++c) {
                        const size_t at = size_t(r) * shape.out + c;
                        if (r == 3 || c == 17)
                            EXPECT_TRUE(std::isnan(y[at]))
                                << variant->name.toStdString() << " group " << group << " " << r << ", " << c;
                        else
                            EXPECT_EQ(y[at], expected[at])
                                << variant->name.toStdString() << " group " << group << " " << r << ", " << c;
                    }
                }
            }
        }
    }
}

// The encoder's norms shared over its threads: every row as one call over all the rows makes it, whatever share
// it falls in (row counts that the threads do not divide, and one too small to be shared).
TEST(WhisperPackedLinearTest, TheLayerNormOverThreadsHasTheBitsOfOneCall)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (const auto& [rows, width] : {std::pair{37, 512}, std::pair{500, 384}, std::pair{3, 64}}) {
        std::vector<float> x(size_t(rows) * width), gamma(width), beta(width);
        for (float& v : x)
            v = normal(random);
        for (int c = 0; c < width; ++c) {
            gamma[c] = 1.0f + 0.1f * normal(random);
            beta[c] = 0.1f * normal(random);
        }
        std::vector<float> one(x.size());
        layerNorm(x.data(), rows, width, gamma.data(), beta.data(), one.data());
        for (int threads : {2, 3}) {
            std::vector<float> shared(x.size(), -1.0f);
            layerNorm(x.data(), rows, width, gamma.data(), beta.data(), shared.data(), threads);
            EXPECT_EQ(0, std::memcmp(shared.data(), one.data(), one.size() * sizeof(float)))
                << rows << " rows of " << width << " on " << threads << " threads";
        }
    }
}

// A thread that takes several parts of one band quantises its rows once for them: the next call, over the same
// buffer with other values in it (as the encoder's buffers are kept from layer to layer), quantises them anew.
TEST(WhisperPackedLinearTest, AProductOverRowsChangedInPlaceSinceTheLastCallTakesTheNewRows)
{
    const PackedShape shape{61, 300, 70, 300, 70};
    const int levels = int8ActivationLevelsBound(32, int16WeightLevels(32));
    const PackedInt8Problem before(shape, levels, false, 1200, 32, PackedPrecision::int16);
    const PackedInt8Problem after(shape, levels, false, 1201, 32, PackedPrecision::int16);
    const PackedWeights packed = after.pack(true);
    for (const MathVariant* variant : packedLinearVariants()) {
        std::vector<float> expected = after.y0;
        variant->packedLinear(after.x.data(), shape.rows, shape.xStride, packed, expected.data(), shape.yStride, {}, 1);
        for (int threads : {2, 3}) {
            std::vector<float> x = before.x;
            std::vector<float> y = before.y0;
            variant->packedLinear(x.data(), shape.rows, shape.xStride, packed, y.data(), shape.yStride, {}, threads);
            std::copy(after.x.begin(), after.x.end(), x.begin());
            std::copy(after.y0.begin(), after.y0.end(), y.begin());
            variant->packedLinear(x.data(), shape.rows, shape.xStride, packed, y.data(), shape.yStride, {}, threads);
            EXPECT_EQ(0, std::memcmp(y.data(), expected.data(), y.size() * sizeof(float)))
                << variant->name.toStdString() << " on " << threads << " threads";
        }
    }
}
