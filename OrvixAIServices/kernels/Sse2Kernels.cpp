// The SSE2 path, the baseline of every x86-64 processor, for those without AVX2 (some still sold). Halves are
// converted in integer lanes, as HalfBits.h does one at a time; int8 is widened by unpacking and arithmetic
// shifts. Four rows share each load of x, each row with two sums of four lanes.

#include "HalfBits.h"
#include "KernelPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <emmintrin.h>

namespace orvix::kernels::paths {
namespace {

// Four halves, widened to 32-bit lanes, to floats: the steps of halfbits::halfToFloat.
inline __m128 sse2HalvesToFloats(__m128i halves)
{
    // Shifting by 13 lines the half's exponent and fraction up with a float's. The exponent then
    // needs 127 - 15 = 112 more: 1.0, 0x3c00, has exponent 15 and becomes 127, giving 0x3f800000.
    const __m128i magnitude = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x7fff)), 13);
    const __m128i exponent = _mm_and_si128(magnitude, _mm_set1_epi32(0x1f << 23));
    const __m128i infinite = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x1f << 23));
    const __m128i small = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    __m128i bits = _mm_add_epi32(magnitude, _mm_set1_epi32(112 << 23));
    // An infinity or NaN needs 112 a second time, 31 + 112 + 112 = 255, to keep the all-ones
    // exponent.
    bits = _mm_add_epi32(bits, _mm_and_si128(infinite, _mm_set1_epi32(112 << 23)));
    // Zeros and subnormals have no implicit leading one. They are given exponent 113, which adds
    // 2⁻¹⁴, and the subtraction takes it away again and normalises: 0x0001 becomes 2⁻¹⁴ + 2⁻²⁴,
    // then 2⁻²⁴.
    bits = _mm_add_epi32(bits, _mm_and_si128(small, _mm_set1_epi32(1 << 23)));
    const __m128 rebased = _mm_sub_ps(
        _mm_castsi128_ps(bits), _mm_and_ps(_mm_castsi128_ps(small), _mm_castsi128_ps(_mm_set1_epi32(113 << 23))));
    // The sign goes on last, as the subtraction works on magnitudes; this also keeps negative
    // zero.
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16);
    return _mm_or_ps(rebased, _mm_castsi128_ps(sign));
}

// The pattern for a `Kind`: `load8` widens eight weights to two registers for the main loop,
// `value` converts one for the columns left over. Both must give the same float for the same
// weight.
struct Sse2F32 {
    using Weight = float;
    static void load8(const float* p, __m128& low, __m128& high)
    {
        low = _mm_loadu_ps(p);
        high = _mm_loadu_ps(p + 4);
    }
    static float value(float w) { return w; }
};
struct Sse2F16 {
    using Weight = quint16;
    static void load8(const quint16* p, __m128& low, __m128& high)
    {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        low = sse2HalvesToFloats(_mm_unpacklo_epi16(halves, _mm_setzero_si128()));
        high = sse2HalvesToFloats(_mm_unpackhi_epi16(halves, _mm_setzero_si128()));
    }
    static float value(quint16 w) { return halfbits::halfToFloat(w); }
};
struct Sse2Int8 {
    using Weight = qint8;
    static void load8(const qint8* p, __m128& low, __m128& high)
    {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        // Unpacking a byte with itself puts it in the upper half of a word, and the arithmetic
        // shift brings it down with its sign: -3 is 0xfd, then 0xfdfd, then 0xfffd. The words are
        // widened the same way.
        const __m128i words = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
        high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16));
    }
    static float value(qint8 w) { return float(w); }
};

// Adds lanes as (a + c) + (b + d); another order could round differently.
inline float sse2Sum(__m128 s)
{
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Dots R consecutive rows with one x. Each row has its own sums, added in the same order for any
// R, so a row's result does not depend on whether it was taken in a four or alone.
template <typename Kind, int R>
inline void sse2DotRows(const typename Kind::Weight* row, int cols, const float* x, float* sums)
{
    __m128 first[R];
    __m128 second[R];
    for (int r = 0; r < R; ++r) {
        first[r] = _mm_setzero_ps();
        second[r] = _mm_setzero_ps();
    }
    int c = 0;
    for (; c + 8 <= cols; c += 8) {
        const __m128 x0 = _mm_loadu_ps(x + c);
        const __m128 x1 = _mm_loadu_ps(x + c + 4);
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            // The same place R rows on, read by the next call: a matrix comes from memory once per step.
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            __m128 low;
            __m128 high;
            Kind::load8(p, low, high);
            first[r] = _mm_add_ps(first[r], _mm_mul_ps(low, x0));
            second[r] = _mm_add_ps(second[r], _mm_mul_ps(high, x1));
        }
    }
    for (int r = 0; r < R; ++r) {
        float sum = sse2Sum(_mm_add_ps(first[r], second[r]));
        // Columns past the last whole eight, added one by one: with 19 columns the loop above
        // stops at c = 16 and this takes 16 to 18. Below eight columns it does all the work.
        for (int t = c; t < cols; ++t)
            sum += Kind::value(row[std::ptrdiff_t(r) * cols + t]) * x[t];
        sums[r] = sum;
    }
}

// Hands `rowsByFour` the four-row and the one-row form of the same kernel. The float kinds pass
// null scales; int8 weights are dotted unscaled, with their scales passed alongside.
template <typename Kind>
void sse2Rows(const typename Kind::Weight* w, const float* scales, int cols, const float* x, const float* bias,
    float* y, int begin, int end)
{
    rowsByFour<typename Kind::Weight>(
        sse2DotRows<Kind, 4>, sse2DotRows<Kind, 1>, w, scales, cols, x, bias, y, begin, end);
}

void sse2F16(const quint16* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    sse2Rows<Sse2F16>(w, nullptr, cols, x, bias, y, begin, end);
}

void sse2F32(const float* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    sse2Rows<Sse2F32>(w, nullptr, cols, x, bias, y, begin, end);
}

void sse2Int8(
    const qint8* w, const float* scales, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    sse2Rows<Sse2Int8>(w, scales, cols, x, bias, y, begin, end);
}

} // namespace

const RowKernels& sse2Kernels()
{
    // The entries are positional and must follow the order of the fields of `RowKernels`. Only the
    // first three row kernels and the token forms built on them use SSE2 here; the others are the
    // plain ones.
    static constexpr RowKernels kernels{sse2F16, sse2F32, sse2Int8, f16EachToken<sse2F16>, int8EachToken<sse2Int8>,
        plainInt8Grouped, int8GroupedEachToken<plainInt8Grouped>, plainInt8Int16, int8Int16EachToken<plainInt8Int16>,
        plainLargestMagnitude, plainRoundInt16};
    return kernels;
}

} // namespace orvix::kernels::paths

#endif
