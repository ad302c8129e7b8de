// The AVX2 path (with FMA and F16C), compiled for those instructions function by function and chosen only on a
// processor that has them. Four rows share each load of x; each row keeps two sums of eight lanes, so eight
// independent multiply-adds are in flight, as many as two FMA units with a latency of four need.

#include "WhisperKernelPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <immintrin.h>

#define ORVIX_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace orvix::whisperkernels::paths {
namespace {

struct Avx2F32 {
    using Weight = float;
    ORVIX_AVX2 static __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
    ORVIX_AVX2 static float value(float w) { return w; }
};
struct Avx2F16 {
    using Weight = quint16;
    ORVIX_AVX2 static __m256 load8(const quint16* p)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    ORVIX_AVX2 static float value(quint16 w) { return _cvtsh_ss(w); }
};
struct Avx2Int8 {
    using Weight = qint8;
    ORVIX_AVX2 static __m256 load8(const qint8* p)
    {
        return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    ORVIX_AVX2 static float value(qint8 w) { return float(w); }
};

ORVIX_AVX2 inline float avx2Sum(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Sums of R rows starting at `row`; the same steps for every row whatever R is.
template <typename Kind, int R>
ORVIX_AVX2 inline void avx2DotRows(const typename Kind::Weight* row, int cols, const float* x, float* sums)
{
    __m256 first[R];
    __m256 second[R];
    for (int r = 0; r < R; ++r) {
        first[r] = _mm256_setzero_ps();
        second[r] = _mm256_setzero_ps();
    }
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        const __m256 x0 = _mm256_loadu_ps(x + c);
        const __m256 x1 = _mm256_loadu_ps(x + c + 8);
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            // The same place R rows on, read by the next call: a matrix comes from memory once per step.
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            first[r] = _mm256_fmadd_ps(Kind::load8(p), x0, first[r]);
            second[r] = _mm256_fmadd_ps(Kind::load8(p + 8), x1, second[r]);
        }
    }
    if (c + 8 <= cols) {
        const __m256 x0 = _mm256_loadu_ps(x + c);
        for (int r = 0; r < R; ++r)
            first[r] = _mm256_fmadd_ps(Kind::load8(row + std::ptrdiff_t(r) * cols + c), x0, first[r]);
        c += 8;
    }
    for (int r = 0; r < R; ++r) {
        __m128 sum = _mm_set_ss(avx2Sum(_mm256_add_ps(first[r], second[r])));
        for (int t = c; t < cols; ++t)
            sum = _mm_fmadd_ss(_mm_set_ss(Kind::value(row[std::ptrdiff_t(r) * cols + t])), _mm_set_ss(x[t]), sum);
        sums[r] = _mm_cvtss_f32(sum);
    }
}

template <typename Kind>
void avx2Rows(const typename Kind::Weight* w, const float* scales, int cols, const float* x, const float* bias,
    float* y, int begin, int end)
{
    rowsByFour<typename Kind::Weight>(
        avx2DotRows<Kind, 4>, avx2DotRows<Kind, 1>, w, scales, cols, x, bias, y, begin, end);
}

void avx2F16(const quint16* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    avx2Rows<Avx2F16>(w, nullptr, cols, x, bias, y, begin, end);
}

void avx2F32(const float* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    avx2Rows<Avx2F32>(w, nullptr, cols, x, bias, y, begin, end);
}

void avx2Int8(
    const qint8* w, const float* scales, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    avx2Rows<Avx2Int8>(w, scales, cols, x, bias, y, begin, end);
}

} // namespace

const RowKernels& avx2Kernels()
{
    static constexpr RowKernels kernels{avx2F16, avx2F32, avx2Int8};
    return kernels;
}

} // namespace orvix::whisperkernels::paths

#endif
