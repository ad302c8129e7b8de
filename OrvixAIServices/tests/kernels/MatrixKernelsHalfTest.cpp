/*
 * Checks the conversions between floats and 16-bit halves against a slow reference in double that
 * decodes a half's fields and finds the nearest half by search. Fixed edge cases come first, then
 * all 65,536 half patterns there and back, then 400,000 pseudo-random floats. On x86-64, where the
 * kernels offer their AVX2 path, the F16C instructions serve as a second reference. Comparisons go
 * by bits or check the sign separately, because a plain float comparison takes -0 for 0 and finds
 * no NaN equal to itself.
 */
#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace orvix::kernels;

namespace {

float halfTestFloat(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// The value of a half from its fields, in double, written apart from the conversion under test.
double halfTestValue(quint16 half)
{
    const int exponent = (half >> 10) & 0x1f;
    const int fraction = half & 0x3ff;
    const double sign = (half & 0x8000) ? -1.0 : 1.0;
    // Subnormals have no implicit leading one and count steps of 2^-24, so 0x0001 is 2^-24 and
    // 0x03ff is 1023 × 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(double(fraction), -24);
    if (exponent == 31)
        return fraction ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    // The implicit one is the 1024 added to the fraction, hence 25 (the bias 15 plus 10 fraction
    // bits): 0x3c00 has exponent 15 and fraction 0, giving 1024 × 2^-10 = 1.
    return sign * std::ldexp(double(1024 + fraction), exponent - 25);
}

// The nearest half to a finite float, ties to the even one, by search over the ordered positive halves.
quint16 halfTestNearest(float value)
{
    const quint16 sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(double(value));
    // 65520 lies midway between the largest half, 65504, and 65536, the next step had the exponent
    // gone on. The tie goes to infinity because 0x7bff is odd.
    if (magnitude >= 65520.0)
        return sign | 0x7c00;
    int low = 0;
    int high = 0x7bff;
    while (low < high) { // the largest half not above the magnitude
        // Rounding the middle up keeps the loop moving: with low = 4 and high = 5, a middle of 4
        // would set low to itself for ever.
        const int middle = (low + high + 1) / 2;
        if (halfTestValue(quint16(middle)) <= magnitude)
            low = middle;
        else
            high = middle - 1;
    }
    const double below = halfTestValue(quint16(low));
    // For low = 0x7bff this is infinity, so the distance above is infinite and a magnitude under
    // 65520 stays at 65504.
    const double above = halfTestValue(quint16(low + 1));
    int nearest = low;
    // 1 + 2^-11 is midway between 0x3c00 and 0x3c01 and stays at the even 0x3c00; 1 + 3 × 2^-11
    // has the odd 0x3c01 below it and moves up to 0x3c02.
    if (magnitude - below > above - magnitude || (magnitude - below == above - magnitude && (low & 1)))
        nearest = low + 1;
    return quint16(sign | nearest);
}

#if defined(__x86_64__)
// The target attribute allows F16C in this function alone, so the rest of the file still runs on
// processors without it; call it only after halfTestHasF16c().
__attribute__((target("f16c"))) quint16 hardwareToHalf(float value)
{
    return quint16(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}

__attribute__((target("f16c"))) std::uint32_t hardwareFromHalfBits(quint16 half)
{
    return std::bit_cast<std::uint32_t>(_cvtsh_ss(half));
}

bool halfTestHasF16c()
{
    return availableInstructionSets().contains(InstructionSet::avx2FmaF16c);
}
#endif

struct HalfEdgeCase {
    const char* name;
    std::uint32_t floatBits;
    quint16 half;
};

} // namespace

TEST(MatrixKernelsHalfTest, ConvertsTheEdgeValuesExactly)
{
    const HalfEdgeCase cases[] = {
        {"zero", 0x00000000, 0x0000},
        {"negative zero", 0x80000000, 0x8000},
        {"one", 0x3f800000, 0x3c00},
        {"minus two", 0xc0000000, 0xc000},
        {"0.1 rounds down", 0x3dcccccd, 0x2e66},
        {"largest half", 0x477fe000, 0x7bff},
        {"just below the tie to infinity", 0x477fefff, 0x7bff},
        {"the tie above the largest half goes to infinity", 0x477ff000, 0x7c00},
        {"too large", 0x4f000000, 0x7c00},
        {"infinity", 0x7f800000, 0x7c00},
        {"minus infinity", 0xff800000, 0xfc00},
        {"one and half a step: tie to even below", 0x3f801000, 0x3c00},
        {"one and one and a half steps: tie to even above", 0x3f803000, 0x3c02},
        {"just above a tie rounds up", 0x3f801001, 0x3c01},
        {"smallest normal", 0x38800000, 0x0400},
        {"tie between the largest subnormal and the smallest normal", 0x387fe000, 0x0400},
        {"largest subnormal", 0x387fc000, 0x03ff},
        {"smallest subnormal", 0x33800000, 0x0001},
        {"half the smallest subnormal: tie to zero", 0x33000000, 0x0000},
        {"just above half the smallest subnormal", 0x33000001, 0x0001},
        {"one and a half subnormal steps: tie to two", 0x33c00000, 0x0002},
        {"two and a half subnormal steps: tie to two", 0x34200000, 0x0002},
        {"a quarter of the smallest subnormal", 0x32800000, 0x0000},
        {"negative subnormal", 0xb3800000, 0x8001},
        {"float subnormal", 0x00000001, 0x0000},
        {"negative float subnormal", 0x80000001, 0x8000},
        {"quiet NaN", 0x7fc00000, 0x7e00},
        {"signalling NaN is made quiet", 0x7f800001, 0x7e00},
        {"NaN keeps its payload's leading bits", 0x7fa02000, 0x7f01},
        {"negative NaN", 0xffc00000, 0xfe00},
    };
    for (const HalfEdgeCase& edge : cases) {
        EXPECT_EQ(toHalf(halfTestFloat(edge.floatBits)), edge.half) << edge.name;
#if defined(__x86_64__)
        if (halfTestHasF16c()) {
            EXPECT_EQ(hardwareToHalf(halfTestFloat(edge.floatBits)), edge.half) << edge.name << " (F16C)";
        }
#endif
    }
}

TEST(MatrixKernelsHalfTest, EveryHalfConvertsToItsValueAndBack)
{
    // The counter is wider than a half: a 16-bit one would wrap at 0xffff and the loop would never
    // end.
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const quint16 half = quint16(bits);
        const float value = fromHalf(half);
        const double expected = halfTestValue(half);
        const bool nan = ((half >> 10) & 0x1f) == 31 && (half & 0x3ff);
        if (nan) {
            ASSERT_TRUE(std::isnan(value)) << std::hex << bits;
            ASSERT_EQ(std::signbit(value), bool(half & 0x8000)) << std::hex << bits;
            // The payload's bits are kept, and a round trip makes the NaN quiet.
            ASSERT_EQ((std::bit_cast<std::uint32_t>(value) >> 13) & 0x1ff, half & 0x1ffu) << std::hex << bits;
            // 0x200 is a half's quiet bit, so the signalling 0x7c01 comes back as 0x7e01.
            ASSERT_EQ(toHalf(value), half | 0x200) << std::hex << bits;
        } else {
            // Exact equality holds because a float represents each half without rounding.
            ASSERT_EQ(double(value), expected) << std::hex << bits;
            ASSERT_EQ(std::signbit(value), bool(half & 0x8000)) << std::hex << bits;
            ASSERT_EQ(toHalf(value), half) << std::hex << bits;
        }
#if defined(__x86_64__)
        // F16C quiets a NaN on the way in; apart from that quiet bit the two agree on every half.
        if (halfTestHasF16c()) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(value) | (nan ? 0x400000u : 0u), hardwareFromHalfBits(half))
                << std::hex << bits;
        }
#endif
    }
}

TEST(MatrixKernelsHalfTest, RoundsEveryFloatToTheNearestHalfTiesToEven)
{
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<std::uint32_t> anyBits;
    // Exponents around the half's range, where the rounding happens, and any bits at all.
    std::uniform_int_distribution<std::uint32_t> exponent(95, 145);
    // With the float bias of 127 these exponents span 2^-32 to 2^18, from below half the smallest
    // subnormal to past the overflow to infinity.
    std::uniform_int_distribution<std::uint32_t> fraction(0, 0x7fffff);
    for (int i = 0; i < 400000; ++i) {
        std::uint32_t bits = anyBits(generator);
        if (i % 2 == 0)
            bits = (bits & 0x80000000u) | exponent(generator) << 23 | fraction(generator);
        // The low 13 bits are what a normal half drops, and 0x1000 is their midpoint: the last two
        // bits 0, 1, 2 and 3 give 0xfff, 0x1000, 0x1001 and 0x1002.
        if (i % 4 == 1) // a tie or its neighbour: few random fractions are one
            bits = (bits & ~0x1fffu) | (0x1000u + (bits & 3u) - 1u);
        const float value = halfTestFloat(bits);
        const quint16 half = toHalf(value);
        if (std::isnan(value)) {
            // The sign moves from bit 31 to bit 15 and the top ten fraction bits are kept under
            // the quiet bit: 0x7fa02000 gives 0x101 | 0x7e00 = 0x7f01.
            ASSERT_EQ(half, quint16(((bits >> 16) & 0x8000u) | 0x7e00u | ((bits >> 13) & 0x3ffu))) << std::hex << bits;
        } else {
            ASSERT_EQ(half, halfTestNearest(value)) << std::hex << bits;
        }
#if defined(__x86_64__)
        if (halfTestHasF16c()) {
            ASSERT_EQ(half, hardwareToHalf(value)) << std::hex << bits << " (F16C)";
        }
#endif
    }
}
