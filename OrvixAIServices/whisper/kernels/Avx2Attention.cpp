// The AVX2 path of the attention kernel (with FMA and F16C), compiled for those instructions function by function
// and chosen only on a processor that has them.

#include "AttentionPaths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#define ORVIX_AVX2_ATTENTION __attribute__((target("avx2,fma,f16c")))

namespace orvix::whisperkernels::attentionpaths {
namespace {

constexpr int tile = attentionKeyTile;

// 2^n · p(r) for x = n·ln 2 + r, x within [−87.3, 88] (a lane outside it comes out as nothing in particular).
ORVIX_AVX2_ATTENTION inline __m256 avx2ExpSteps(__m256 x)
{
    const __m256 n
        = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(expLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(expLn2High), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(expLn2Low), r);
    __m256 p = _mm256_set1_ps(expPolynomial[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(expPolynomial[i]));
    const __m256 y = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(exponent));
}

ORVIX_AVX2_ATTENTION inline __m256 avx2Exp(__m256 x)
{
    const __m256 lowest = _mm256_set1_ps(expLowest);
    const __m256 highest = _mm256_set1_ps(expHighest);
    const __m256 inRange = _mm256_cmp_ps(x, lowest, _CMP_GE_OQ);
    const __m256 tooHigh = _mm256_cmp_ps(x, highest, _CMP_GT_OQ);
    const __m256 notANumber = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    __m256 y = avx2ExpSteps(_mm256_min_ps(_mm256_max_ps(x, lowest), highest));
    y = _mm256_blendv_ps(y, _mm256_set1_ps(std::numeric_limits<float>::infinity()), tooHigh);
    y = _mm256_and_ps(y, inRange);
    return _mm256_blendv_ps(y, x, notANumber);
}

// exp(x) for x ≤ 0 or NaN, as a softmax's differences from its maximum are: for each such x the bits avx2Exp
// gives, by its steps without the clamps and blends that only lanes above 88 (or NaN) need there; a lane below
// −87.3 (−∞ among them) is cleared as there, and a NaN stays a NaN (it goes through every step as one). Every
// x ≤ 0 was compared with avx2Exp's bits when it was written.
ORVIX_AVX2_ATTENTION inline __m256 avx2ExpOfNonPositive(__m256 x)
{
    // Kept where not below the lowest, or unordered: a NaN keeps the NaN the steps made of it.
    return _mm256_and_ps(avx2ExpSteps(x), _mm256_cmp_ps(x, _mm256_set1_ps(expLowest), _CMP_NLT_UQ));
}

ORVIX_AVX2_ATTENTION inline float avx2Exp1(float x)
{
    return _mm256_cvtss_f32(avx2Exp(_mm256_set1_ps(x)));
}

ORVIX_AVX2_ATTENTION inline float avx2Total(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

ORVIX_AVX2_ATTENTION inline float avx2Largest(__m256 v)
{
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

template <bool Half>
ORVIX_AVX2_ATTENTION inline __m256 avx2Load8(const void* base, std::ptrdiff_t index)
{
    if constexpr (Half)
        return _mm256_cvtph_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const quint16*>(base) + index)));
    else
        return _mm256_loadu_ps(static_cast<const float*>(base) + index);
}

template <bool Half>
ORVIX_AVX2_ATTENTION inline float avx2Load1(const void* base, std::ptrdiff_t index)
{
    if constexpr (Half)
        return _cvtsh_ss(static_cast<const quint16*>(base)[index]);
    else
        return static_cast<const float*>(base)[index];
}

// The scores of R query rows over keys [first, first + 8·V) of the tile at `at`: for each, one multiply-add per
// element in order, whichever R and V.
template <bool HalfKeys, int R, int V>
ORVIX_AVX2_ATTENTION inline void avx2Scores(
    const float* queries, int headDim, const void* keys, std::ptrdiff_t at, int first, float* scores)
{
    __m256 sums[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            sums[r][v] = _mm256_setzero_ps();
    for (int c = 0; c < headDim; ++c) {
        __m256 k[V];
        for (int v = 0; v < V; ++v)
            k[v] = avx2Load8<HalfKeys>(keys, at + std::ptrdiff_t(c) * tile + first + 8 * v);
        for (int r = 0; r < R; ++r) {
            const __m256 q = _mm256_broadcast_ss(queries + std::ptrdiff_t(r) * headDim + c);
            for (int v = 0; v < V; ++v)
                sums[r][v] = _mm256_fmadd_ps(q, k[v], sums[r][v]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            _mm256_storeu_ps(scores + r * tile + first + 8 * v, sums[r][v]);
}

// `count` lanes of values (1, 8 or 64 columns from `c`) of one row, rescaled, plus the tile's weighted values.
template <bool HalfValues, int Vectors>
ORVIX_AVX2_ATTENTION inline void avx2AddValues(
    float* sums, float correction, const float* weights, int n, const void* values, std::ptrdiff_t at, int stride)
{
    __m256 a[Vectors];
    const __m256 scale = _mm256_set1_ps(correction);
    for (int v = 0; v < Vectors; ++v)
        a[v] = _mm256_mul_ps(_mm256_loadu_ps(sums + 8 * v), scale);
    for (int j = 0; j < n; ++j) {
        const __m256 w = _mm256_broadcast_ss(weights + j);
        const std::ptrdiff_t row = at + std::ptrdiff_t(j) * stride;
        for (int v = 0; v < Vectors; ++v)
            a[v] = _mm256_fmadd_ps(w, avx2Load8<HalfValues>(values, row + 8 * v), a[v]);
    }
    for (int v = 0; v < Vectors; ++v)
        _mm256_storeu_ps(sums + 8 * v, a[v]);
}

// The same for two rows of the tile at once (32 columns from `c`), each value loaded once for both.
template <bool HalfValues>
ORVIX_AVX2_ATTENTION inline void avx2AddValuesOfTwo(float* first, float* second, float firstCorrection,
    float secondCorrection, const float* firstWeights, const float* secondWeights, int n, const void* values,
    std::ptrdiff_t at, int stride)
{
    constexpr int vectors = 4;
    __m256 a[vectors], b[vectors];
    const __m256 scaleA = _mm256_set1_ps(firstCorrection);
    const __m256 scaleB = _mm256_set1_ps(secondCorrection);
    for (int v = 0; v < vectors; ++v) {
        a[v] = _mm256_mul_ps(_mm256_loadu_ps(first + 8 * v), scaleA);
        b[v] = _mm256_mul_ps(_mm256_loadu_ps(second + 8 * v), scaleB);
    }
    for (int j = 0; j < n; ++j) {
        const __m256 wa = _mm256_broadcast_ss(firstWeights + j);
        const __m256 wb = _mm256_broadcast_ss(secondWeights + j);
        const std::ptrdiff_t row = at + std::ptrdiff_t(j) * stride;
        for (int v = 0; v < vectors; ++v) {
            const __m256 value = avx2Load8<HalfValues>(values, row + 8 * v);
            a[v] = _mm256_fmadd_ps(wa, value, a[v]);
            b[v] = _mm256_fmadd_ps(wb, value, b[v]);
        }
    }
    for (int v = 0; v < vectors; ++v) {
        _mm256_storeu_ps(first + 8 * v, a[v]);
        _mm256_storeu_ps(second + 8 * v, b[v]);
    }
}

// The same for six rows of the tile at once (16 columns from `c`): twelve sums, so that the multiply-adds of one
// key's value are never waiting on the latency of the key before (eight sums, as two rows of 32 columns give,
// only just cover it).
template <bool HalfValues>
ORVIX_AVX2_ATTENTION inline void avx2AddValuesOfSix(float* sums, int d, const float* correction, const float* weights,
    int n, const void* values, std::ptrdiff_t at, int stride)
{
    constexpr int rows = 6;
    __m256 a[rows][2];
    for (int r = 0; r < rows; ++r) {
        const __m256 scale = _mm256_set1_ps(correction[r]);
        for (int v = 0; v < 2; ++v)
            a[r][v] = _mm256_mul_ps(_mm256_loadu_ps(sums + std::ptrdiff_t(r) * d + 8 * v), scale);
    }
    for (int j = 0; j < n; ++j) {
        const std::ptrdiff_t row = at + std::ptrdiff_t(j) * stride;
        const __m256 value0 = avx2Load8<HalfValues>(values, row);
        const __m256 value1 = avx2Load8<HalfValues>(values, row + 8);
        for (int r = 0; r < rows; ++r) {
            const __m256 w = _mm256_broadcast_ss(weights + r * tile + j);
            a[r][0] = _mm256_fmadd_ps(w, value0, a[r][0]);
            a[r][1] = _mm256_fmadd_ps(w, value1, a[r][1]);
        }
    }
    for (int r = 0; r < rows; ++r)
        for (int v = 0; v < 2; ++v)
            _mm256_storeu_ps(sums + std::ptrdiff_t(r) * d + 8 * v, a[r][v]);
}

// One row's values for the columns from `c` on: whole blocks of 64, then of 8, then one by one.
template <bool HalfValues>
ORVIX_AVX2_ATTENTION inline void avx2AddValueTail(float* row, int c, int d, float correction, const float* weights,
    int n, const void* values, std::ptrdiff_t at, int stride)
{
    for (; c + 64 <= d; c += 64)
        avx2AddValues<HalfValues, 8>(row + c, correction, weights, n, values, at + c, stride);
    for (; c + 8 <= d; c += 8)
        avx2AddValues<HalfValues, 1>(row + c, correction, weights, n, values, at + c, stride);
    for (; c < d; ++c) {
        __m128 a = _mm_set_ss(row[c] * correction);
        for (int j = 0; j < n; ++j)
            a = _mm_fmadd_ss(_mm_set_ss(weights[j]),
                _mm_set_ss(avx2Load1<HalfValues>(values, at + std::ptrdiff_t(j) * stride + c)), a);
        row[c] = _mm_cvtss_f32(a);
    }
}

template <bool HalfKeys, bool HalfValues, int R>
ORVIX_AVX2_ATTENTION void avx2AttendRows(const AttentionHead& h, int row0, float* queries, float* sums)
{
    constexpr int V = R == 1 ? 8 : R == 2 ? 4 : 2;
    const int d = h.headDim;
    const float scale = 1.0f / std::sqrt(float(d));
    alignas(32) float scores[R * tile];
    __m256 top[R]; // each row's running maximum, in every lane
    float total[R];
    for (int r = 0; r < R; ++r) {
        const float* q = h.q + std::ptrdiff_t(row0 + r) * h.qStride;
        for (int c = 0; c < d; ++c) {
            queries[std::ptrdiff_t(r) * d + c] = q[c] * scale;
            sums[std::ptrdiff_t(r) * d + c] = 0.0f;
        }
        top[r] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
        total[r] = 0.0f;
    }
    const int tiles = (h.kvRows + tile - 1) / tile;
    for (int t = 0; t < tiles; ++t) {
        const std::ptrdiff_t at = std::ptrdiff_t(t) * tile * d;
        const int n = std::min(tile, h.kvRows - t * tile);
        for (int first = 0; first < tile; first += 8 * V)
            avx2Scores<HalfKeys, R, V>(queries, d, h.keys, at, first, scores);
        const std::ptrdiff_t valuesAt = std::ptrdiff_t(t) * tile * h.valueStride;
        // The tile's softmax: every row's maximum first, so that one exponential gives all the rows' corrections
        // (each had taken one of its own), then each row's exponentials and their sum, in the order of a row alone.
        if (n < tile)
            for (int r = 0; r < R; ++r)
                for (int j = n; j < tile; ++j)
                    scores[r * tile + j] = -std::numeric_limits<float>::infinity();
        // Each row's maximum in every lane (exact in any order; a NaN among the scores makes the row NaN whichever
        // it gives), and its difference from the maximum before, every row's in a lane of its own.
        __m256 differences = _mm256_setzero_ps();
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * tile;
            __m256 m[4];
            for (int v = 0; v < 4; ++v)
                m[v] = _mm256_max_ps(_mm256_load_ps(s + 8 * v), _mm256_load_ps(s + 8 * (v + 4)));
            __m256 largest = _mm256_max_ps(_mm256_max_ps(m[0], m[1]), _mm256_max_ps(m[2], m[3]));
            largest = _mm256_max_ps(largest, _mm256_permute2f128_ps(largest, largest, 1));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0x4e));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0xb1));
            const __m256 newTop = _mm256_max_ps(largest, top[r]);
            const __m256 lane = _mm256_castsi256_ps(
                _mm256_cmpeq_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(r)));
            differences = _mm256_blendv_ps(differences, _mm256_sub_ps(top[r], newTop), lane);
            top[r] = newTop;
        }
        // Every row's correction at once (the lanes past R are exp(0), unread).
        alignas(32) float correction[8];
        _mm256_store_ps(correction, avx2ExpOfNonPositive(differences));
        for (int r = 0; r < R; ++r) {
            float* s = scores + r * tile;
            __m256 added = _mm256_setzero_ps();
            for (int v = 0; v < tile / 8; ++v) {
                const __m256 p = avx2ExpOfNonPositive(_mm256_sub_ps(_mm256_load_ps(s + 8 * v), top[r]));
                _mm256_store_ps(s + 8 * v, p);
                added = _mm256_add_ps(added, p);
            }
            // Fused, as both compilers made `total * correction + sum` of before: written out, so that it stays so.
            total[r] = _mm_cvtss_f32(
                _mm_fmadd_ss(_mm_set_ss(total[r]), _mm_set_ss(correction[r]), _mm_set_ss(avx2Total(added))));
        }
        // Each sum is rescaled, then gets the tile's values in key order: the same steps however rows are paired.
        int r = 0;
        if constexpr (R == 6) {
            int c = 0;
            for (; c + 16 <= d; c += 16)
                avx2AddValuesOfSix<HalfValues>(
                    sums + c, d, correction, scores, n, h.values, valuesAt + c, h.valueStride);
            for (int k = 0; k < R; ++k)
                avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(k) * d, c, d, correction[k], scores + k * tile, n,
                    h.values, valuesAt, h.valueStride);
            r = R;
        }
        for (; r + 2 <= R; r += 2) {
            float* first = sums + std::ptrdiff_t(r) * d;
            float* second = first + d;
            int c = 0;
            for (; c + 32 <= d; c += 32)
                avx2AddValuesOfTwo<HalfValues>(first + c, second + c, correction[r], correction[r + 1],
                    scores + r * tile, scores + (r + 1) * tile, n, h.values, valuesAt + c, h.valueStride);
            for (int k = r; k < r + 2; ++k)
                avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(k) * d, c, d, correction[k], scores + k * tile, n,
                    h.values, valuesAt, h.valueStride);
        }
        if (r < R)
            avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(r) * d, 0, d, correction[r], scores + r * tile, n,
                h.values, valuesAt, h.valueStride);
    }
    for (int r = 0; r < R; ++r) {
        const float* row = sums + std::ptrdiff_t(r) * d;
        float* out = h.out + std::ptrdiff_t(row0 + r) * h.outStride;
        const __m256 divisor = _mm256_set1_ps(total[r]);
        int c = 0;
        for (; c + 8 <= d; c += 8)
            _mm256_storeu_ps(out + c, _mm256_div_ps(_mm256_loadu_ps(row + c), divisor));
        for (; c < d; ++c)
            out[c] = row[c] / total[r];
    }
}

// Its kernels for R rows of each form of keys and values, for attendWithRowKernels.
struct Avx2RowKernels {
    template <bool HalfKeys, bool HalfValues, int R>
    static constexpr AttendRowsFunction rows = &avx2AttendRows<HalfKeys, HalfValues, R>;
};

void avx2Attend(const AttentionHead& h)
{
    attendWithRowKernels<Avx2RowKernels>(h);
}

ORVIX_AVX2_ATTENTION double avx2SumExp(const float* x, int count, float top)
{
    const __m256 shift = _mm256_set1_ps(top);
    __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = avx2Exp(_mm256_sub_ps(_mm256_loadu_ps(x + i), shift));
        const __m256 b = avx2Exp(_mm256_sub_ps(_mm256_loadu_ps(x + i + 8), shift));
        sums[0] = _mm256_add_pd(sums[0], _mm256_cvtps_pd(_mm256_castps256_ps128(a)));
        sums[1] = _mm256_add_pd(sums[1], _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)));
        sums[2] = _mm256_add_pd(sums[2], _mm256_cvtps_pd(_mm256_castps256_ps128(b)));
        sums[3] = _mm256_add_pd(sums[3], _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1)));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(_mm256_add_pd(sums[0], sums[1]), _mm256_add_pd(sums[2], sums[3])));
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < count; ++i)
        sum += double(avx2Exp1(x[i] - top));
    return sum;
}

ORVIX_AVX2_ATTENTION float avx2LargestOf(const float* x, int count)
{
    // max(x, m) gives m when x is NaN, as std::max(m, x) does.
    __m256 m[2] = {_mm256_set1_ps(-std::numeric_limits<float>::infinity()),
        _mm256_set1_ps(-std::numeric_limits<float>::infinity())};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        m[0] = _mm256_max_ps(_mm256_loadu_ps(x + i), m[0]);
        m[1] = _mm256_max_ps(_mm256_loadu_ps(x + i + 8), m[1]);
    }
    float top = avx2Largest(_mm256_max_ps(m[0], m[1]));
    for (; i < count; ++i)
        top = std::max(top, x[i]);
    return top;
}

ORVIX_AVX2_ATTENTION void avx2ToHalves(const float* x, std::ptrdiff_t count, quint16* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
            _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < count; ++i)
        out[i] = _cvtss_sh(x[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

ORVIX_AVX2_ATTENTION void avx2FromHalves(const quint16* x, std::ptrdiff_t count, float* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, avx2Load8<true>(x, i));
    for (; i < count; ++i)
        out[i] = _cvtsh_ss(x[i]);
}

} // namespace

const AttentionKernels& avx2Attention()
{
    static const AttentionKernels kernels{&avx2Attend, &avx2LargestOf, &avx2SumExp, &avx2ToHalves, &avx2FromHalves};
    return kernels;
}

} // namespace orvix::whisperkernels::attentionpaths

#endif
