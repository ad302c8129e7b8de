#include "whisper/WhisperMath.h"
#include "whisper/WhisperMathVariants.h"
#include "whisper/kernels/WhisperKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace orvix;
using namespace orvix::whispermath;

namespace {

// The builds this processor runs: the AVX2 one only where it has AVX2 and FMA.
std::vector<const MathVariant*> packedLinearVariants()
{
    std::vector<const MathVariant*> variants{&genericVariant()};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        variants.push_back(&avx2Variant());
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
            w = half ? whisperkernels::fromHalf(whisperkernels::toHalf(value(generator))) : value(generator);
        bias.resize(size_t(shape.out));
        for (float& b : bias)
            b = value(generator);
        // y's columns past `out` in each row hold a mark that must stay; the others a residual.
        y0.assign(size_t(shape.rows) * shape.yStride, 777.0f);
        for (int r = 0; r < shape.rows; ++r)
            for (int c = 0; c < shape.out; ++c)
                y0[size_t(r) * shape.yStride + c] = value(generator);
    }

    PackedWeights pack(bool withBias) const
    {
        return packWeights(
            shape.out, shape.in,
            [&](int r, float* row) { std::copy_n(weights.data() + size_t(r) * shape.in, shape.in, row); },
            withBias ? bias.data() : nullptr, half);
    }

    std::vector<float> run(
        const MathVariant& variant, const PackedWeights& packed, LinearEpilogue epilogue, int threads) const
    {
        std::vector<float> y = y0;
        variant.packedLinear(x.data(), shape.rows, shape.xStride, packed, y.data(), shape.yStride, epilogue, threads);
        return y;
    }

    // Each value's exact sum and the rounding any order of in + 2 single-precision operations may add to it, then
    // the epilogue in double precision: GELU's slope is under 1.13 and its erf is good to a few units of 2^-24;
    // the residual's add rounds once more.
    void expectNear(const std::vector<float>& y, bool withBias, LinearEpilogue epilogue, const std::string& what) const
    {
        for (int r = 0; r < shape.rows; ++r) {
            for (int c = 0; c < shape.yStride; ++c) {
                const size_t at = size_t(r) * shape.yStride + c;
                if (c >= shape.out) {
                    ASSERT_EQ(y[at], 777.0f) << what << ": written past the outputs at row " << r;
                    continue;
                }
                double exact = withBias ? bias[size_t(c)] : 0.0;
                double magnitude = std::fabs(exact);
                for (int k = 0; k < shape.in; ++k) {
                    const double term = double(x[size_t(r) * shape.xStride + k]) * weights[size_t(c) * shape.in + k];
                    exact += term;
                    magnitude += std::fabs(term);
                }
                double bound = double(shape.in + 2) * std::ldexp(magnitude, -24) + 1e-30;
                if (epilogue.gelu) {
                    exact = exact * 0.5 * (1.0 + std::erf(exact / std::sqrt(2.0)));
                    bound = 1.13 * bound + 8 * std::ldexp(std::fabs(exact) + 1e-3, -24);
                }
                if (epilogue.accumulate) {
                    exact += y0[at];
                    bound += std::ldexp(std::fabs(exact), -24);
                }
                ASSERT_NEAR(y[at], exact, bound) << what << " row " << r << " column " << c;
            }
        }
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
                    for (const LinearEpilogue epilogue : {LinearEpilogue{}, LinearEpilogue{.gelu = true},
                             LinearEpilogue{.accumulate = true}, LinearEpilogue{.gelu = true, .accumulate = true}}) {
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

TEST(WhisperPackedLinearTest, TheGeluOfTheEpilogueHasTheBitsOfTheSeparatePass)
{
    // The encoder's text was decoded with GELU as a pass of its own over aligned buffers: fused into the product's
    // store it must give the same values, tile row by tile row.
    const PackedShape shape{23, 40, 40, 40, 40};
    const PackedProblem problem(shape, 42);
    const PackedWeights packed = problem.pack(true);
    for (const MathVariant* variant : packedLinearVariants()) {
        WhisperAlignedFloats separate(size_t(shape.rows) * shape.out);
        variant->packedLinear(problem.x.data(), shape.rows, shape.xStride, packed, separate.data(), shape.out, {}, 2);
        variant->gelu(separate.data(), qsizetype(separate.size()));
        WhisperAlignedFloats fused(separate.size());
        variant->packedLinear(
            problem.x.data(), shape.rows, shape.xStride, packed, fused.data(), shape.out, {.gelu = true}, 2);
        ASSERT_EQ(0, std::memcmp(fused.data(), separate.data(), fused.size() * sizeof(float)))
            << variant->name.toStdString();
    }
}
