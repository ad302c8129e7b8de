// The AVX-512 path of the attention kernel (F, BW and VL, on processors that have VNNI too), compiled for those
// instructions function by function and chosen only on a processor that has them. It gives the AVX2 path's bits for
// every input: each score, exponential, value sum and quotient is a lane of its own, taking the same steps in 16
// lanes as in 8, and the one sum across lanes, a row's exponentials over a tile, is added in the AVX2 path's order.

#include "AttentionPaths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#define ORVIX_AVX512_ATTENTION __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))

namespace orvix::kernels::attentionpaths {
namespace {

constexpr int avx512Tile = attentionKeyTile;
// The forms of GCC's intrinsics without a mask read an undefined register, which GCC 12 warns of: every lane
// under this one instead.
constexpr __mmask16 avx512Lanes = 0xffff;

// The AVX2 path's exponential steps (2^n · p(r) for x = n·ln 2 + r, x within [−87.3, 88]) in 16 lanes.
ORVIX_AVX512_ATTENTION inline __m512 avx512ExpSteps(__m512 x)
{
    const __m512 n = _mm512_maskz_roundscale_ps(
        avx512Lanes, _mm512_mul_ps(x, _mm512_set1_ps(expLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(expLn2High), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(expLn2Low), r);
    __m512 p = _mm512_set1_ps(expPolynomial[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(expPolynomial[i]));
    const __m512 y = _mm512_fmadd_ps(p, _mm512_mul_ps(r, r), _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
    const __m512i exponent = _mm512_maskz_slli_epi32(
        avx512Lanes, _mm512_add_epi32(_mm512_maskz_cvtps_epi32(avx512Lanes, n), _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(y, _mm512_castsi512_ps(exponent));
}

// The general exponential: +∞ above 88, 0 below −87.3 and for −∞, NaN for NaN.
ORVIX_AVX512_ATTENTION inline __m512 avx512Exp(__m512 x)
{
    const __m512 lowest = _mm512_set1_ps(expLowest);
    const __m512 highest = _mm512_set1_ps(expHighest);
    const __mmask16 inRange = _mm512_cmp_ps_mask(x, lowest, _CMP_GE_OQ);
    const __mmask16 tooHigh = _mm512_cmp_ps_mask(x, highest, _CMP_GT_OQ);
    const __mmask16 notANumber = _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q);
    __m512 y = avx512ExpSteps(_mm512_maskz_min_ps(avx512Lanes, _mm512_maskz_max_ps(avx512Lanes, x, lowest), highest));
    y = _mm512_mask_mov_ps(y, tooHigh, _mm512_set1_ps(std::numeric_limits<float>::infinity()));
    y = _mm512_maskz_mov_ps(inRange, y);
    return _mm512_mask_mov_ps(y, notANumber, x);
}

// exp(x) for x ≤ 0 or NaN with the steps alone, as the AVX2 path takes a softmax's differences from its maximum: a
// lane below −87.3 (−∞ among them) is cleared, a NaN keeps the NaN the steps made of it.
ORVIX_AVX512_ATTENTION inline __m512 avx512ExpOfNonPositive(__m512 x)
{
    return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(expLowest), _CMP_NLT_UQ), avx512ExpSteps(x));
}

ORVIX_AVX512_ATTENTION inline __m256 avx512Lower(__m512 v)
{
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(v), 0));
}

ORVIX_AVX512_ATTENTION inline __m256 avx512Upper(__m512 v)
{
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(v), 1));
}

// Eight lanes in both halves.
ORVIX_AVX512_ATTENTION inline __m512 avx512Twice(__m256 v)
{
    return _mm512_castpd_ps(_mm512_maskz_broadcast_f64x4(0xff, _mm256_castps_pd(v)));
}

// The same in eight lanes, for the rows' corrections of a tile (a row in each lane).
ORVIX_AVX512_ATTENTION inline __m256 avx512ExpOfNonPositive8(__m256 x)
{
    return avx512Lower(avx512ExpOfNonPositive(avx512Twice(x)));
}

// The AVX2 path's sum of an eight-lane vector, in its order.
ORVIX_AVX512_ATTENTION inline float avx512Total8(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

template <bool Half>
ORVIX_AVX512_ATTENTION inline __m512 avx512Load16(const void* base, std::ptrdiff_t index)
{
    if constexpr (Half)
        return _mm512_maskz_cvtph_ps(avx512Lanes,
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const quint16*>(base) + index)));
    else
        return _mm512_loadu_ps(static_cast<const float*>(base) + index);
}

// The lanes of `lanes` (the rest 0), nothing past them read.
template <bool Half>
ORVIX_AVX512_ATTENTION inline __m512 avx512LoadSome(const void* base, std::ptrdiff_t index, __mmask16 lanes)
{
    if constexpr (Half)
        return _mm512_maskz_cvtph_ps(
            avx512Lanes, _mm256_maskz_loadu_epi16(lanes, static_cast<const quint16*>(base) + index));
    else
        return _mm512_maskz_loadu_ps(lanes, static_cast<const float*>(base) + index);
}

// The scores of R query rows over the whole tile at `at`: for each, one multiply-add per element in order, as in the
// AVX2 path, 16 keys a vector.
template <bool HalfKeys, int R>
ORVIX_AVX512_ATTENTION inline void avx512Scores(
    const float* queries, int headDim, const void* keys, std::ptrdiff_t at, float* scores)
{
    constexpr int V = avx512Tile / 16;
    __m512 sums[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            sums[r][v] = _mm512_setzero_ps();
    for (int c = 0; c < headDim; ++c) {
        __m512 k[V];
        for (int v = 0; v < V; ++v)
            k[v] = avx512Load16<HalfKeys>(keys, at + std::ptrdiff_t(c) * avx512Tile + 16 * v);
        for (int r = 0; r < R; ++r) {
            const __m512 q = _mm512_set1_ps(queries[std::ptrdiff_t(r) * headDim + c]);
            for (int v = 0; v < V; ++v)
                sums[r][v] = _mm512_fmadd_ps(q, k[v], sums[r][v]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            _mm512_storeu_ps(scores + r * avx512Tile + 16 * v, sums[r][v]);
}

// R rows' sums (d apart) over C vectors of 16 columns, rescaled, plus the tile's weighted values; with Masked, the
// last vector only the columns of `last`. Each column takes the AVX2 path's steps (the product by its correction,
// then one multiply-add per key in order) whichever vector it falls in.
template <bool HalfValues, int R, int C, bool Masked>
ORVIX_AVX512_ATTENTION inline void avx512AddValues(float* sums, int d, const float* correction, const float* weights,
    int n, const void* values, std::ptrdiff_t at, int stride, __mmask16 last)
{
    __m512 a[R][C];
    for (int r = 0; r < R; ++r) {
        const __m512 scale = _mm512_set1_ps(correction[r]);
        for (int v = 0; v < C; ++v) {
            const float* s = sums + std::ptrdiff_t(r) * d + 16 * v;
            a[r][v] = _mm512_mul_ps(Masked && v == C - 1 ? _mm512_maskz_loadu_ps(last, s) : _mm512_loadu_ps(s), scale);
        }
    }
    for (int j = 0; j < n; ++j) {
        const std::ptrdiff_t row = at + std::ptrdiff_t(j) * stride;
        __m512 value[C];
        for (int v = 0; v < C; ++v)
            value[v] = Masked && v == C - 1 ? avx512LoadSome<HalfValues>(values, row + 16 * v, last)
                                            : avx512Load16<HalfValues>(values, row + 16 * v);
        for (int r = 0; r < R; ++r) {
            const __m512 w = _mm512_set1_ps(weights[r * avx512Tile + j]);
            for (int v = 0; v < C; ++v)
                a[r][v] = _mm512_fmadd_ps(w, value[v], a[r][v]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < C; ++v) {
            float* s = sums + std::ptrdiff_t(r) * d + 16 * v;
            if (Masked && v == C - 1)
                _mm512_mask_storeu_ps(s, last, a[r][v]);
            else
                _mm512_storeu_ps(s, a[r][v]);
        }
}

template <bool HalfKeys, bool HalfValues, int R>
ORVIX_AVX512_ATTENTION void avx512AttendRows(const AttentionHead& h, int row0, float* queries, float* sums)
{
    const int d = h.headDim;
    const float scale = 1.0f / std::sqrt(float(d));
    // The next block's queries, which come from memory (the encoder's are rows of its 1536 queries, keys and values)
    // while this block's tiles leave time for them.
    for (int r = row0 + R; r < std::min(row0 + 2 * R, h.rows); ++r)
        for (int c = 0; c < d; c += 16)
            _mm_prefetch(reinterpret_cast<const char*>(h.q + std::ptrdiff_t(r) * h.qStride + c), _MM_HINT_T0);
    alignas(64) float scores[R * avx512Tile];
    // Each row's running maximum in every lane, as the AVX2 path keeps it: a NaN among a tile's scores may leave its
    // lanes unequal, and key j is then taken from lane j mod 8.
    __m256 top[R];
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
    const int tiles = (h.kvRows + avx512Tile - 1) / avx512Tile;
    for (int t = 0; t < tiles; ++t) {
        const AttentionTileAt where = attentionTileAt(h, t);
        const int n = std::min(avx512Tile, h.kvRows - t * avx512Tile);
        avx512Scores<HalfKeys, R>(queries, d, where.keys, where.keysAt, scores);
        const void* const values = where.values;
        const std::ptrdiff_t valuesAt = where.valuesAt;
        if (n < avx512Tile)
            for (int r = 0; r < R; ++r)
                for (int j = n; j < avx512Tile; ++j)
                    scores[r * avx512Tile + j] = -std::numeric_limits<float>::infinity();
        // Each row's maximum and its difference from the maximum before, every row's in a lane of its own. The
        // maxima go in the AVX2 path's order: a NaN among the scores makes the row NaN in any order, but which lanes
        // of the maximum it leaves unequal depends on the order.
        __m256 differences = _mm256_setzero_ps();
        __m512 newTop[R]; // top[r] in both halves, for 16 keys a vector
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * avx512Tile;
            const __m512 low = _mm512_maskz_max_ps(avx512Lanes, _mm512_load_ps(s), _mm512_load_ps(s + 32));
            const __m512 high = _mm512_maskz_max_ps(avx512Lanes, _mm512_load_ps(s + 16), _mm512_load_ps(s + 48));
            __m256 largest = _mm256_max_ps(
                _mm256_max_ps(avx512Lower(low), avx512Upper(low)), _mm256_max_ps(avx512Lower(high), avx512Upper(high)));
            largest = _mm256_max_ps(largest, _mm256_permute2f128_ps(largest, largest, 1));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0x4e));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0xb1));
            const __m256 rowTop = _mm256_max_ps(largest, top[r]);
            differences = _mm256_mask_blend_ps(__mmask8(1u << r), differences, _mm256_sub_ps(top[r], rowTop));
            top[r] = rowTop;
            newTop[r] = avx512Twice(rowTop);
        }
        // Every row's correction at once (the lanes past R are exp(0), unread).
        alignas(32) float correction[8];
        _mm256_store_ps(correction, avx512ExpOfNonPositive8(differences));
        for (int r = 0; r < R; ++r) {
            float* s = scores + r * avx512Tile;
            // The exponentials 16 at a time, added eight at a time in the AVX2 path's order: lane j takes keys j,
            // j + 8, j + 16 and so on.
            __m256 added = _mm256_setzero_ps();
            for (int v = 0; v < avx512Tile / 16; ++v) {
                const __m512 p = avx512ExpOfNonPositive(_mm512_sub_ps(_mm512_load_ps(s + 16 * v), newTop[r]));
                _mm512_store_ps(s + 16 * v, p);
                added = _mm256_add_ps(added, avx512Lower(p));
                added = _mm256_add_ps(added, avx512Upper(p));
            }
            total[r] = _mm_cvtss_f32(
                _mm_fmadd_ss(_mm_set_ss(total[r]), _mm_set_ss(correction[r]), _mm_set_ss(avx512Total8(added))));
        }
        // Each sum is rescaled, then gets the tile's values in key order.
        int c = 0;
        for (; c + 64 <= d; c += 64)
            avx512AddValues<HalfValues, R, 4, false>(
                sums + c, d, correction, scores, n, values, valuesAt + c, h.valueStride, 0);
        for (; c + 16 <= d; c += 16)
            avx512AddValues<HalfValues, R, 1, false>(
                sums + c, d, correction, scores, n, values, valuesAt + c, h.valueStride, 0);
        if (c < d)
            avx512AddValues<HalfValues, R, 1, true>(sums + c, d, correction, scores, n, values, valuesAt + c,
                h.valueStride, __mmask16((1u << (d - c)) - 1));
    }
    for (int r = 0; r < R; ++r) {
        const float* row = sums + std::ptrdiff_t(r) * d;
        float* out = h.out + std::ptrdiff_t(row0 + r) * h.outStride;
        const __m512 divisor = _mm512_set1_ps(total[r]);
        int c = 0;
        for (; c + 16 <= d; c += 16)
            _mm512_storeu_ps(out + c, _mm512_div_ps(_mm512_loadu_ps(row + c), divisor));
        if (c < d) {
            const __mmask16 lanes = __mmask16((1u << (d - c)) - 1);
            _mm512_mask_storeu_ps(
                out + c, lanes, _mm512_maskz_div_ps(lanes, _mm512_maskz_loadu_ps(lanes, row + c), divisor));
        }
    }
}

// Its kernels for R rows of each form of keys and values, for attendWithRowKernels.
struct Avx512RowKernels {
    template <bool HalfKeys, bool HalfValues, int R>
    static constexpr AttendRowsFunction rows = &avx512AttendRows<HalfKeys, HalfValues, R>;
};

void avx512Attend(const AttentionHead& h)
{
    attendWithRowKernels<Avx512RowKernels>(h);
}

ORVIX_AVX512_ATTENTION inline float avx512Exp1(float x)
{
    return _mm512_cvtss_f32(avx512Exp(_mm512_set1_ps(x)));
}

// The AVX2 path's four sums of four doubles, the first two side by side in `low` and the last two in `high`: the same
// lanes in the same order, and the same sums of them after.
ORVIX_AVX512_ATTENTION double avx512SumExp(const float* x, int count, float top)
{
    const __m512 shift = _mm512_set1_ps(top);
    __m512d low = _mm512_setzero_pd(), high = _mm512_setzero_pd();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 e = avx512Exp(_mm512_sub_ps(_mm512_loadu_ps(x + i), shift));
        low = _mm512_add_pd(low, _mm512_maskz_cvtps_pd(0xff, avx512Lower(e)));
        high = _mm512_add_pd(high, _mm512_maskz_cvtps_pd(0xff, avx512Upper(e)));
    }
    const __m256d first
        = _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xff, low, 0), _mm512_maskz_extractf64x4_pd(0xff, low, 1));
    const __m256d second
        = _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xff, high, 0), _mm512_maskz_extractf64x4_pd(0xff, high, 1));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(first, second));
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < count; ++i)
        sum += double(avx512Exp1(x[i] - top));
    return sum;
}

// The AVX2 path's two running maxima of eight side by side, then its order across their lanes.
ORVIX_AVX512_ATTENTION float avx512LargestOf(const float* x, int count)
{
    // max(x, m) gives m when x is NaN, as std::max(m, x) does.
    __m512 m = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    int i = 0;
    for (; i + 16 <= count; i += 16)
        m = _mm512_maskz_max_ps(avx512Lanes, _mm512_loadu_ps(x + i), m);
    const __m256 eight = _mm256_max_ps(avx512Lower(m), avx512Upper(m));
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_shuffle_ps(s, s, 1));
    float top = _mm_cvtss_f32(s);
    for (; i < count; ++i)
        top = std::max(top, x[i]);
    return top;
}

// Lane by lane, as the AVX2 path's conversions; the last values under a mask.
ORVIX_AVX512_ATTENTION void avx512ToHalves(const float* x, std::ptrdiff_t count, quint16* out)
{
    constexpr int rounding = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + i), _mm512_maskz_cvtps_ph(avx512Lanes, _mm512_loadu_ps(x + i), rounding));
    if (i < count) {
        const __mmask16 lanes = __mmask16((1u << (count - i)) - 1);
        _mm256_mask_storeu_epi16(
            out + i, lanes, _mm512_maskz_cvtps_ph(avx512Lanes, _mm512_maskz_loadu_ps(lanes, x + i), rounding));
    }
}

ORVIX_AVX512_ATTENTION void avx512FromHalves(const quint16* x, std::ptrdiff_t count, float* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps(out + i, avx512Load16<true>(x, i));
    if (i < count) {
        const __mmask16 lanes = __mmask16((1u << (count - i)) - 1);
        _mm512_mask_storeu_ps(out + i, lanes, avx512LoadSome<true>(x, i, lanes));
    }
}

// Lanes that are NaN or ±∞.
ORVIX_AVX512_ATTENTION inline __mmask16 avx512NotFinite(__m512 x)
{
    return _mm512_cmp_ps_mask(_mm512_sub_ps(x, x), _mm512_setzero_ps(), _CMP_NEQ_UQ);
}

ORVIX_AVX512_ATTENTION inline __m512 avx512Magnitude(__m512 x)
{
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(0x7fffffff)));
}

// x · inverse rounded to the nearest integer (ties to even), within ±levels.
ORVIX_AVX512_ATTENTION inline __m512i avx512Rounded(__m512 x, __m512 inverse, __m512i levels)
{
    const __m512i q = _mm512_maskz_cvtps_epi32(avx512Lanes, _mm512_mul_ps(x, inverse));
    return _mm512_maskz_max_epi32(
        avx512Lanes, _mm512_maskz_min_epi32(avx512Lanes, q, levels), _mm512_sub_epi32(_mm512_setzero_si512(), levels));
}

// sum += the pairs of a times those of b, lane by lane. Through the intrinsic, which returns a new sum, GCC 12 copies
// each sum before its multiply-add and keeps some of a block's 24 on the stack; in place, it keeps them in registers.
ORVIX_AVX512_ATTENTION inline void avx512AddPairs(__m512i& sum, __m512i a, __m512i b)
{
    asm("vpdpwssd %2, %1, %0" : "+v"(sum) : "v"(a), "v"(b));
}

// The largest of 16 lanes (exact in any order but for NaN, which the callers set aside).
ORVIX_AVX512_ATTENTION inline float avx512Most(__m512 v)
{
    const __m256 eight = _mm256_max_ps(avx512Lower(v), avx512Upper(v));
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

ORVIX_AVX512_ATTENTION inline std::int32_t avx512IntegerTotal(__m512i v)
{
    const __m256i eight
        = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xff, v, 0), _mm512_maskz_extracti64x4_epi64(0xff, v, 1));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(eight), _mm256_extracti128_si256(eight, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

// The portable path's quantisation: a row's largest magnitude (exact in any order), its scale and inverse by one
// division each, the rounding lane by lane.
ORVIX_AVX512_ATTENTION void avx512QuantiseRows(const float* x, int rows, int stride, int count, int levels, qint16* out,
    int outCount, int outStride, float* scales)
{
    const float top = float(levels);
    const __m512i levelsVector = _mm512_set1_epi32(levels);
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::ptrdiff_t(r) * stride;
        qint16* to = out + std::ptrdiff_t(r) * outStride;
        __m512 largest = _mm512_setzero_ps();
        __mmask16 bad = 0;
        for (int c = 0; c < count; c += 16) {
            const __mmask16 lanes = count - c >= 16 ? avx512Lanes : __mmask16((1u << (count - c)) - 1);
            const __m512 value = _mm512_maskz_loadu_ps(lanes, row + c);
            bad |= avx512NotFinite(value);
            largest = _mm512_maskz_max_ps(avx512Lanes, largest, avx512Magnitude(value));
        }
        for (int c = 0; c < outCount; c += 32)
            _mm512_mask_storeu_epi16(to + c,
                outCount - c >= 32 ? __mmask32(~0u) : __mmask32((1u << (outCount - c)) - 1), _mm512_setzero_si512());
        if (bad) {
            scales[r] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const float most = avx512Most(largest);
        scales[r] = most / top;
        if (most == 0.0f)
            continue;
        const float prescale = attentionPrescale(most);
        const __m512 up = _mm512_set1_ps(prescale);
        const __m512 inverse = _mm512_set1_ps(top / (most * prescale));
        for (int c = 0; c < count; c += 16) {
            const __mmask16 lanes = count - c >= 16 ? avx512Lanes : __mmask16((1u << (count - c)) - 1);
            const __m512i q
                = avx512Rounded(_mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, row + c), up), inverse, levelsVector);
            _mm256_mask_storeu_epi16(to + c, lanes, _mm512_maskz_cvtepi32_epi16(avx512Lanes, q));
        }
    }
}

ORVIX_AVX512_ATTENTION void avx512QuantiseValueTile(
    const float* v, int n, int stride, int count, int levels, qint16* packed, float* scales)
{
    const __m512 top = _mm512_set1_ps(float(levels));
    const __m512i levelsVector = _mm512_set1_epi32(levels);
    for (int c = 0; c < count; c += 16) {
        const __mmask16 lanes = count - c >= 16 ? avx512Lanes : __mmask16((1u << (count - c)) - 1);
        __m512 largest = _mm512_setzero_ps();
        __mmask16 bad = 0;
        for (int j = 0; j < n; ++j) {
            const __m512 value = _mm512_maskz_loadu_ps(lanes, v + std::ptrdiff_t(j) * stride + c);
            bad |= avx512NotFinite(value);
            largest = _mm512_maskz_max_ps(avx512Lanes, largest, avx512Magnitude(value));
        }
        const __mmask16 nonzero = _mm512_cmp_ps_mask(largest, _mm512_setzero_ps(), _CMP_GT_OQ);
        const __m512 scale = _mm512_mask_mov_ps(_mm512_maskz_div_ps(avx512Lanes, largest, top), bad,
            _mm512_set1_ps(std::numeric_limits<float>::quiet_NaN()));
        _mm512_mask_storeu_ps(scales + c, lanes, scale);
        const __m512 up = _mm512_mask_mov_ps(_mm512_set1_ps(1.0f),
            _mm512_cmp_ps_mask(largest, _mm512_set1_ps(attentionPrescaleBelow), _CMP_LT_OQ),
            _mm512_set1_ps(attentionPrescaleUp));
        const __m512 inverse = _mm512_maskz_div_ps(__mmask16(nonzero & ~bad), top, _mm512_mul_ps(largest, up));
        const __mmask16 kept = __mmask16(~bad);
        for (int jp = 0; jp < avx512Tile / 2; ++jp) {
            __m512i pair = _mm512_setzero_si512();
            if (2 * jp < n) {
                const __m512i first = avx512Rounded(
                    _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, v + std::ptrdiff_t(2 * jp) * stride + c), up), inverse,
                    levelsVector);
                __m512i second = _mm512_setzero_si512();
                if (2 * jp + 1 < n)
                    second = avx512Rounded(
                        _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, v + std::ptrdiff_t(2 * jp + 1) * stride + c), up),
                        inverse, levelsVector);
                pair = _mm512_maskz_or_epi32(kept, _mm512_and_si512(first, _mm512_set1_epi32(0xffff)),
                    _mm512_maskz_slli_epi32(avx512Lanes, second, 16));
            }
            _mm512_mask_storeu_epi32(packed + std::ptrdiff_t(jp) * 2 * count + 2 * c, lanes, pair);
        }
    }
}

// The sums of a tile's C vectors of 16 columns from column c on for R rows: each key pair's two weights (one lane)
// times its values, times the column's scale and the row's weights' scale, the last vector only the columns of
// `last`. A function of its own: inlined into the rows'
// kernel, GCC keeps its sums on the stack.
template <int R, int C, bool Masked>
__attribute__((noinline)) ORVIX_AVX512_ATTENTION void avx512AddIntegerValues(float* sums, int d,
    const float* correction, const std::int32_t* weights, const float* weightScales, int pairs, const qint16* values,
    const float* valueScales, __mmask16 last)
{
    __m512i a[R][C];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < C; ++v)
            a[r][v] = _mm512_setzero_si512();
    for (int jp = 0; jp < pairs; ++jp) {
        const qint16* row = values + std::ptrdiff_t(jp) * 2 * d;
        __m512i value[C];
#pragma GCC unroll 4
        for (int v = 0; v < C; ++v)
            value[v] = Masked && v == C - 1 ? _mm512_maskz_loadu_epi32(last, row + 32 * v)
                                            : _mm512_loadu_si512(row + 32 * v);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512i w = _mm512_set1_epi32(weights[r * (avx512Tile / 2) + jp]);
#pragma GCC unroll 4
            for (int v = 0; v < C; ++v)
                avx512AddPairs(a[r][v], w, value[v]);
        }
    }
#pragma GCC unroll 4
    for (int v = 0; v < C; ++v) {
        const __mmask16 lanes = Masked && v == C - 1 ? last : avx512Lanes;
        const __m512 scale = _mm512_maskz_loadu_ps(lanes, valueScales + 16 * v);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            float* s = sums + std::ptrdiff_t(r) * d + 16 * v;
            const __m512 before = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, s), _mm512_set1_ps(correction[r]));
            _mm512_mask_storeu_ps(s, lanes,
                _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(avx512Lanes, a[r][v]),
                    _mm512_mul_ps(scale, _mm512_set1_ps(weightScales[r])), before));
        }
    }
}

// R rows' scores over a tile of keys, each the sum of its pairs' products times the key's scale, times the row's; a
// row whose scores are not all finite is poisoned. A function of its own, as the values' one is.
template <int R>
__attribute__((noinline)) ORVIX_AVX512_ATTENTION void avx512IntegerScores(const std::int32_t* queries,
    const float* queryScales, int pairs, const qint16* keys, const float* keyScales, float* scores, bool* poisoned)
{
    __m512i a[R][4];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v)
            a[r][v] = _mm512_setzero_si512();
    for (int p = 0; p < pairs; ++p) {
        const qint16* k = keys + std::ptrdiff_t(p) * 2 * avx512Tile;
        __m512i key[4];
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v)
            key[v] = _mm512_loadu_si512(k + 32 * v);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512i qv = _mm512_set1_epi32(queries[r * pairs + p]);
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v)
                avx512AddPairs(a[r][v], qv, key[v]);
        }
    }
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
        const __m512 keyScale = _mm512_loadu_ps(keyScales + 16 * v);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512 score = _mm512_mul_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(avx512Lanes, a[r][v]), keyScale),
                _mm512_set1_ps(queryScales[r]));
            poisoned[r] = poisoned[r] || avx512NotFinite(score) != 0;
            _mm512_store_ps(scores + r * avx512Tile + 16 * v, score);
        }
    }
}

template <int R>
ORVIX_AVX512_ATTENTION void avx512AttendIntegerRows(
    const IntegerAttentionHead& h, const IntegerAttentionOperands& operands, int row0, IntegerAttentionScratch& scratch)
{
    const int d = h.headDim;
    const int pairs = integerAttentionPairs(d);
    const int tileLevels = integerAttentionLevels(avx512Tile);
    IntegerRowsStart<R> start(h, row0, scratch, avx512QuantiseRows);
    float* top = start.top;
    float* total = start.total;
    bool* poisoned = start.poisoned;
    // Each row's integers as pairs, one 32-bit lane each.
    const auto* qi = reinterpret_cast<const std::int32_t*>(scratch.quantised.data());
    const float* queryScales = scratch.queryScales.data();
    float* sums = scratch.sums.data();
    alignas(64) float scores[R * avx512Tile];
    alignas(64) std::int32_t weights[R * avx512Tile / 2];
    const __m512i levelsVector = _mm512_set1_epi32(tileLevels);
    float weightScales[R];
    const int tiles = (h.kvRows + avx512Tile - 1) / avx512Tile;
    for (int t = 0; t < tiles; ++t) {
        const int n = std::min(avx512Tile, h.kvRows - t * avx512Tile);
        const qint16* keys = operands.keys.data() + std::ptrdiff_t(t) * avx512Tile * 2 * pairs;
        avx512IntegerScores<R>(
            qi, queryScales, pairs, keys, operands.keyScales.data() + std::ptrdiff_t(t) * avx512Tile, scores, poisoned);
        if (n < avx512Tile)
            for (int r = 0; r < R; ++r)
                for (int j = n; j < avx512Tile; ++j)
                    scores[r * avx512Tile + j] = -std::numeric_limits<float>::infinity();
        __m256 differences = _mm256_setzero_ps();
        float newTop[R];
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * avx512Tile;
            const __m512 largest = _mm512_maskz_max_ps(avx512Lanes,
                _mm512_maskz_max_ps(avx512Lanes, _mm512_load_ps(s), _mm512_load_ps(s + 16)),
                _mm512_maskz_max_ps(avx512Lanes, _mm512_load_ps(s + 32), _mm512_load_ps(s + 48)));
            newTop[r] = std::max(top[r], avx512Most(largest));
            differences = _mm256_mask_blend_ps(__mmask8(1u << r), differences, _mm256_set1_ps(top[r] - newTop[r]));
            top[r] = newTop[r];
        }
        alignas(32) float correction[8];
        _mm256_store_ps(correction, avx512ExpOfNonPositive8(differences));
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * avx512Tile;
            const __m512 rowTop = _mm512_set1_ps(newTop[r]);
            __m512 e[4];
            for (int v = 0; v < 4; ++v)
                e[v] = avx512ExpOfNonPositive(_mm512_sub_ps(_mm512_load_ps(s + 16 * v), rowTop));
            // The weights over the tile's largest, so that a tile far below the row's maximum keeps its levels.
            const float most = avx512Most(_mm512_maskz_max_ps(avx512Lanes, _mm512_maskz_max_ps(avx512Lanes, e[0], e[1]),
                _mm512_maskz_max_ps(avx512Lanes, e[2], e[3])));
            const __m512 inverse = _mm512_set1_ps(most > 0.0f ? float(tileLevels) / most : 0.0f);
            weightScales[r] = most / float(tileLevels);
            __m512i added = _mm512_setzero_si512();
            for (int v = 0; v < 4; ++v) {
                __m512i w = _mm512_maskz_cvtps_epi32(avx512Lanes, _mm512_mul_ps(e[v], inverse));
                w = _mm512_maskz_max_epi32(
                    avx512Lanes, _mm512_maskz_min_epi32(avx512Lanes, w, levelsVector), _mm512_setzero_si512());
                added = _mm512_add_epi32(added, w);
                _mm256_store_si256(reinterpret_cast<__m256i*>(weights + r * (avx512Tile / 2) + 8 * v),
                    _mm512_maskz_cvtepi32_epi16(avx512Lanes, w));
            }
            total[r] = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(total[r]), _mm_set_ss(correction[r]),
                _mm_set_ss(float(avx512IntegerTotal(added)) * weightScales[r])));
        }
        const qint16* values = operands.values.data() + std::ptrdiff_t(t) * avx512Tile * d;
        const float* valueScales = operands.valueScales.data() + std::ptrdiff_t(t) * d;
        const int keyPairs = (n + 1) / 2;
        int c = 0;
        for (; c + 64 <= d; c += 64)
            avx512AddIntegerValues<R, 4, false>(
                sums + c, d, correction, weights, weightScales, keyPairs, values + 2 * c, valueScales + c, 0);
        for (; c + 16 <= d; c += 16)
            avx512AddIntegerValues<R, 1, false>(
                sums + c, d, correction, weights, weightScales, keyPairs, values + 2 * c, valueScales + c, 0);
        if (c < d)
            avx512AddIntegerValues<R, 1, true>(sums + c, d, correction, weights, weightScales, keyPairs, values + 2 * c,
                valueScales + c, __mmask16((1u << (d - c)) - 1));
    }
    for (int r = 0; r < R; ++r) {
        const float* row = sums + std::ptrdiff_t(r) * d;
        float* out = h.out + std::ptrdiff_t(row0 + r) * h.outStride;
        const __m512 divisor = _mm512_set1_ps(poisoned[r] ? std::numeric_limits<float>::quiet_NaN() : total[r]);
        for (int c = 0; c < d; c += 16) {
            const __mmask16 lanes = d - c >= 16 ? avx512Lanes : __mmask16((1u << (d - c)) - 1);
            _mm512_mask_storeu_ps(
                out + c, lanes, _mm512_maskz_div_ps(lanes, _mm512_maskz_loadu_ps(lanes, row + c), divisor));
        }
    }
}

struct Avx512IntegerRows {
    template <int R>
    static constexpr AttendIntegerRowsFunction integerRows = &avx512AttendIntegerRows<R>;
};

void avx512AttendIntegers(const IntegerAttentionHead& h)
{
    attendIntegersInBlocks<Avx512IntegerRows>(avx512Attention(), h);
}

} // namespace

const AttentionKernels& avx512Attention()
{
    static const AttentionKernels kernels{&avx512Attend, &avx512LargestOf, &avx512SumExp, &avx512ToHalves,
        &avx512FromHalves, &avx512AttendIntegers, &avx512QuantiseRows, &avx512QuantiseValueTile};
    return kernels;
}

} // namespace orvix::kernels::attentionpaths

#endif
