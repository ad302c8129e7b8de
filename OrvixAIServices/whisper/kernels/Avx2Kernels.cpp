// The AVX2 path (with FMA and F16C), compiled for those instructions function by function and chosen only on a
// processor that has them. Four rows share each load of x; each row keeps two sums of eight lanes, so eight
// independent multiply-adds are in flight, as many as two FMA units with a latency of four need.

#include "WhisperKernelPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <immintrin.h>

#include <algorithm>

#define ORVIX_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace orvix::whisperkernels::paths {
namespace {

struct Avx2F32 {
    using Weight = float;
    static constexpr bool grouped = false;
    ORVIX_AVX2 static __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
    ORVIX_AVX2 static float value(float w) { return w; }
};
struct Avx2F16 {
    using Weight = quint16;
    static constexpr bool grouped = false;
    ORVIX_AVX2 static __m256 load8(const quint16* p)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    ORVIX_AVX2 static float value(quint16 w) { return _cvtsh_ss(w); }
};
struct Avx2Int8 {
    using Weight = qint8;
    static constexpr bool grouped = false;
    ORVIX_AVX2 static __m256 load8(const qint8* p)
    {
        return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    ORVIX_AVX2 static float value(qint8 w) { return float(w); }
};
// Int8 with a scale per group of columns: each weight is multiplied by its scale as it is converted.
struct Avx2Int8Grouped : Avx2Int8 {
    static constexpr bool grouped = true;
};

// Eight weights of row r from column c (all in one group), as floats ready for the multiply-add.
template <typename Kind>
ORVIX_AVX2 inline __m256 avx2Weights(const typename Kind::Weight* p, const Int8Groups* groups, int r, int c)
{
    if constexpr (Kind::grouped)
        return _mm256_mul_ps(Kind::load8(p), _mm256_set1_ps(groups->at(r, c)));
    else
        return Kind::load8(p);
}

template <typename Kind>
ORVIX_AVX2 inline float avx2Weight(typename Kind::Weight w, const Int8Groups* groups, int r, int c)
{
    if constexpr (Kind::grouped)
        return Kind::value(w) * groups->at(r, c);
    else
        return Kind::value(w);
}

ORVIX_AVX2 inline float avx2Sum(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Sums of R rows starting at `row`; the same steps for every row whatever R is. With groups, `groups` holds the
// scales from the first of the R rows.
template <typename Kind, int R>
ORVIX_AVX2 inline void avx2DotRowsIn(
    const typename Kind::Weight* row, int cols, const float* x, float* sums, const Int8Groups* groups)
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
            first[r] = _mm256_fmadd_ps(avx2Weights<Kind>(p, groups, r, c), x0, first[r]);
            second[r] = _mm256_fmadd_ps(avx2Weights<Kind>(p + 8, groups, r, c + 8), x1, second[r]);
        }
    }
    if (c + 8 <= cols) {
        const __m256 x0 = _mm256_loadu_ps(x + c);
        for (int r = 0; r < R; ++r)
            first[r]
                = _mm256_fmadd_ps(avx2Weights<Kind>(row + std::ptrdiff_t(r) * cols + c, groups, r, c), x0, first[r]);
        c += 8;
    }
    for (int r = 0; r < R; ++r) {
        __m128 sum = _mm_set_ss(avx2Sum(_mm256_add_ps(first[r], second[r])));
        for (int t = c; t < cols; ++t)
            sum = _mm_fmadd_ss(
                _mm_set_ss(avx2Weight<Kind>(row[std::ptrdiff_t(r) * cols + t], groups, r, t)), _mm_set_ss(x[t]), sum);
        sums[r] = _mm_cvtss_f32(sum);
    }
}

template <typename Kind, int R>
ORVIX_AVX2 inline void avx2DotRows(const typename Kind::Weight* row, int cols, const float* x, float* sums)
{
    avx2DotRowsIn<Kind, R>(row, cols, x, sums, nullptr);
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

// Sums of R rows for T vectors at once, each weight converted once for the T of them. Every (row, vector) pair
// keeps the two sums and the steps of avx2DotRowsIn, so its result has the bits of the matrix–vector product.
template <typename Kind, int R, int T>
ORVIX_AVX2 inline void avx2DotTokens(
    const typename Kind::Weight* row, int cols, const float* x, float* sums, const Int8Groups* groups)
{
    __m256 first[R][T];
    __m256 second[R][T];
    for (int r = 0; r < R; ++r)
        for (int t = 0; t < T; ++t) {
            first[r][t] = _mm256_setzero_ps();
            second[r][t] = _mm256_setzero_ps();
        }
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            const __m256 w0 = avx2Weights<Kind>(p, groups, r, c);
            const __m256 w1 = avx2Weights<Kind>(p + 8, groups, r, c + 8);
            for (int t = 0; t < T; ++t) {
                const float* xt = x + std::ptrdiff_t(t) * cols + c;
                first[r][t] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(xt), first[r][t]);
                second[r][t] = _mm256_fmadd_ps(w1, _mm256_loadu_ps(xt + 8), second[r][t]);
            }
        }
    }
    if (c + 8 <= cols) {
        for (int r = 0; r < R; ++r) {
            const __m256 w0 = avx2Weights<Kind>(row + std::ptrdiff_t(r) * cols + c, groups, r, c);
            for (int t = 0; t < T; ++t)
                first[r][t] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + std::ptrdiff_t(t) * cols + c), first[r][t]);
        }
        c += 8;
    }
    for (int r = 0; r < R; ++r)
        for (int t = 0; t < T; ++t) {
            const float* xt = x + std::ptrdiff_t(t) * cols;
            __m128 sum = _mm_set_ss(avx2Sum(_mm256_add_ps(first[r][t], second[r][t])));
            for (int k = c; k < cols; ++k)
                sum = _mm_fmadd_ss(_mm_set_ss(avx2Weight<Kind>(row[std::ptrdiff_t(r) * cols + k], groups, r, k)),
                    _mm_set_ss(xt[k]), sum);
            sums[r * T + t] = _mm_cvtss_f32(sum);
        }
}

// The groups' scales from row r on.
inline const Int8Groups* avx2GroupsFrom(const Int8Groups* groups, int r, Int8Groups& shifted)
{
    if (!groups)
        return nullptr;
    shifted = *groups;
    shifted.scales += std::ptrdiff_t(r) * groups->perRow;
    return &shifted;
}

// Rows of one chunk, two at a time, for T vectors.
template <typename Kind, int T>
void avx2TokenBlock(const typename Kind::Weight* w, const float* scales, int cols, const float* x, float* y, int ldy,
    int begin, int end, const Int8Groups* groups)
{
    float sums[2 * T];
    Int8Groups shifted = groups ? *groups : Int8Groups(nullptr, 16, cols);
    int r = begin;
    for (; r + 2 <= end; r += 2) {
        avx2DotTokens<Kind, 2, T>(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(groups, r, shifted));
        for (int i = 0; i < 2; ++i)
            for (int t = 0; t < T; ++t)
                y[std::ptrdiff_t(t) * ldy + r + i] = finishRow(sums[i * T + t], scales, nullptr, r + i);
    }
    for (; r < end; ++r) {
        avx2DotTokens<Kind, 1, T>(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(groups, r, shifted));
        for (int t = 0; t < T; ++t)
            y[std::ptrdiff_t(t) * ldy + r] = finishRow(sums[t], scales, nullptr, r);
    }
}

// Rows go in chunks small enough to stay in the first-level cache while every vector passes over them.
constexpr int avx2TokenRowChunk = 16;
constexpr int avx2TokenStep = 3;

template <typename Kind>
void avx2Tokens(const typename Kind::Weight* w, const float* scales, int cols, const float* x, int tokens, float* y,
    int ldy, int begin, int end, const Int8Groups* groups = nullptr)
{
    for (int chunk = begin; chunk < end; chunk += avx2TokenRowChunk) {
        const int chunkEnd = std::min(end, chunk + avx2TokenRowChunk);
        int t = 0;
        for (; t + avx2TokenStep <= tokens; t += avx2TokenStep)
            avx2TokenBlock<Kind, avx2TokenStep>(w, scales, cols, x + std::ptrdiff_t(t) * cols,
                y + std::ptrdiff_t(t) * ldy, ldy, chunk, chunkEnd, groups);
        for (; t < tokens; ++t)
            avx2TokenBlock<Kind, 1>(w, scales, cols, x + std::ptrdiff_t(t) * cols, y + std::ptrdiff_t(t) * ldy, ldy,
                chunk, chunkEnd, groups);
    }
}

void avx2F16Tokens(const quint16* w, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    avx2Tokens<Avx2F16>(w, nullptr, cols, x, tokens, y, ldy, begin, end);
}

void avx2Int8Tokens(
    const qint8* w, const float* scales, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    avx2Tokens<Avx2Int8>(w, scales, cols, x, tokens, y, ldy, begin, end);
}

// Rows [begin, end) four at a time, then one at a time, as rowsByFour takes them; the scales are in the weights.
void avx2Int8Grouped(const qint8* w, const float* scales, int group, int cols, const float* x, const float* bias,
    float* y, int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    Int8Groups shifted = groups;
    float sums[4];
    int r = begin;
    for (; r + 4 <= end; r += 4) {
        avx2DotRowsIn<Avx2Int8Grouped, 4>(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(&groups, r, shifted));
        for (int i = 0; i < 4; ++i)
            y[r + i] = finishRow(sums[i], nullptr, bias, r + i);
    }
    for (; r < end; ++r) {
        avx2DotRowsIn<Avx2Int8Grouped, 1>(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(&groups, r, shifted));
        y[r] = finishRow(sums[0], nullptr, bias, r);
    }
}

void avx2Int8GroupedTokens(const qint8* w, const float* scales, int group, int cols, const float* x, int tokens,
    float* y, int ldy, int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    avx2Tokens<Avx2Int8Grouped>(w, nullptr, cols, x, tokens, y, ldy, begin, end, &groups);
}

} // namespace

const RowKernels& avx2Kernels()
{
    static constexpr RowKernels kernels{
        avx2F16, avx2F32, avx2Int8, avx2F16Tokens, avx2Int8Tokens, avx2Int8Grouped, avx2Int8GroupedTokens};
    return kernels;
}

} // namespace orvix::whisperkernels::paths

#endif
