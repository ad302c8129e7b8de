// The AVX2 path of the attention kernel (with FMA and F16C), compiled for those instructions function by function
// and chosen only on a processor that has them.

#include "AttentionPaths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

// Computes softmax attention for blocks of query rows over tiles of keys, once in floats and once
// in 16-bit integers, plus the small kernels the dispatch needs. Both forms make one pass over the
// tiles: score a tile, raise each row's running maximum, rescale what the row has gathered, add
// the tile's weighted values, and divide by the total at the end. Query, sum and integer buffers
// belong to the caller's per-thread scratch. Every function using these intrinsics, helpers and
// templates included, carries this attribute, since an intrinsic cannot be inlined into a function
// without its target.
#define ORVIX_AVX2_ATTENTION __attribute__((target("avx2,fma,f16c")))

namespace orvix::kernels::attentionpaths {
namespace {

// Loops here step through a tile by 8, 16, 32 or 64 keys with no remainder, and avx2AttendRows
// takes a row's maximum from exactly eight vectors, so the code counts on 64.
constexpr int tile = attentionKeyTile;

// 2^n · p(r) for x = n·ln 2 + r, x within [−87.3, 88] (a lane outside it comes out as nothing in particular).
ORVIX_AVX2_ATTENTION inline __m256 avx2ExpSteps(__m256 x)
{
    // The whole number of ln 2 nearest to x. For x = −1, x · log2(e) is −1.4427, so n = −1.
    const __m256 n
        = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(expLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 is taken off in two parts: the high part has so few bits that its product with n is
    // exact, and the low part then restores what it left out. For x = −1, r goes from −0.306640625
    // to −0.3068528.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(expLn2High), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(expLn2Low), r);
    __m256 p = _mm256_set1_ps(expPolynomial[0]);
    // Horner's scheme from the highest coefficient down. The terms 1 + r are added last, beside p
    // · r², so that the largest part of the result suffers the least rounding.
    for (int i = 1; i < 6; ++i)
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(expPolynomial[i]));
    const __m256 y = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // Builds 2^n directly as a float's exponent bits. At the range's ends n is −126 and 127,
    // giving the fields 1 and 254, the first and last of normal floats; one step further would
    // make a zero or an infinity, hence the limits on x. For x = −1 the field is 126, which is
    // 0.5, and 0.5 · 0.73576 = 0.36788.
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(exponent));
}

// exp(x) for whatever x holds: lanes are clamped so that the steps stay valid, and the lanes the
// clamp changed are then corrected by masks taken from the original x.
ORVIX_AVX2_ATTENTION inline __m256 avx2Exp(__m256 x)
{
    const __m256 lowest = _mm256_set1_ps(expLowest);
    const __m256 highest = _mm256_set1_ps(expHighest);
    const __m256 inRange = _mm256_cmp_ps(x, lowest, _CMP_GE_OQ);
    const __m256 tooHigh = _mm256_cmp_ps(x, highest, _CMP_GT_OQ);
    const __m256 notANumber = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    // With a NaN in x, max returns its second operand, so such a lane runs through the steps as
    // the lowest value and is put right at the end.
    __m256 y = avx2ExpSteps(_mm256_min_ps(_mm256_max_ps(x, lowest), highest));
    y = _mm256_blendv_ps(y, _mm256_set1_ps(std::numeric_limits<float>::infinity()), tooHigh);
    // Clears lanes below the lowest, and NaN lanes too, as an ordered comparison is false for
    // them. The NaN blend therefore has to follow this line, while the infinities set before it
    // survive because their lanes count as in range.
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

// One value through the vector steps, so that a loop's leftover values get the same bits as those
// taken eight at a time.
ORVIX_AVX2_ATTENTION inline float avx2Exp1(float x)
{
    return _mm256_cvtss_f32(avx2Exp(_mm256_set1_ps(x)));
}

// Adds the upper half to the lower, then pairs, then the last two: ((v0+v4)+(v2+v6)) +
// ((v1+v5)+(v3+v7)). Another order could round differently and change a row's total.
ORVIX_AVX2_ATTENTION inline float avx2Total(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// Folds the lanes as avx2Total does, with maxima. A NaN may or may not come through, since max
// returns its second operand whenever either is NaN; callers have to catch NaN by other means.
ORVIX_AVX2_ATTENTION inline float avx2Largest(__m256 v)
{
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// `index` counts elements, not bytes, for both forms. Halves are widened exactly to floats, so the
// arithmetic after the load is the same for either, and no alignment is asked for.
template <bool Half>
ORVIX_AVX2_ATTENTION inline __m256 avx2Load8(const void* base, std::ptrdiff_t index)
{
    if constexpr (Half)
        return _mm256_cvtph_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const quint16*>(base) + index)));
    else
        return _mm256_loadu_ps(static_cast<const float*>(base) + index);
}

// The single-element twin of avx2Load8, for columns left over after the last whole vector.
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
    // All sums stay in registers when the shape fits: six rows of two vectors make 12 sums, 2 key
    // vectors and 1 broadcast query, 15 of the 16 registers.
    __m256 sums[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            sums[r][v] = _mm256_setzero_ps();
    // A tile holds element c of all its keys side by side, so one step multiplies one query
    // element with 8 · V keys, and each key vector is loaded once for all R rows.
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
    // Scores are laid out a tile apart for each row, whatever R and V, which is where the softmax
    // and the value kernels look for them.
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            _mm256_storeu_ps(scores + r * tile + first + 8 * v, sums[r][v]);
}

// `count` lanes of values (1, 8 or 64 columns from `c`) of one row, rescaled, plus the tile's weighted values.
template <bool HalfValues, int Vectors>
ORVIX_AVX2_ATTENTION inline void avx2AddValues(
    float* sums, float correction, const float* weights, int n, const void* values, std::ptrdiff_t at, int stride)
{
    // The correction is applied once, before any value of this tile: the sums so far were weighted
    // against the previous maximum, while this tile's weights are already relative to the new one.
    __m256 a[Vectors];
    const __m256 scale = _mm256_set1_ps(correction);
    for (int v = 0; v < Vectors; ++v)
        a[v] = _mm256_mul_ps(_mm256_loadu_ps(sums + 8 * v), scale);
    // Just the n real keys are read; the weights of a partial tile's padding are never used, and
    // neither are rows of values past the last key.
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
    // Two rows of four vectors are eight sums, with one value and two weights beside them: 11
    // registers. Each sum takes the same multiply and the same multiply-adds in key order as in
    // avx2AddValues, so pairing rows changes no bit.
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
    // The three strides differ: sums lie d apart, weights a tile apart and values `stride` apart.
    // `sums` and `at` already point at the block's first column. Twelve sums, two values and one
    // weight take 15 registers.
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
    // Continues from wherever the caller's wider blocks stopped. From c = 0 with d = 100, one
    // block of 64 is followed by four of 8 and then four single columns.
    for (; c + 64 <= d; c += 64)
        avx2AddValues<HalfValues, 8>(row + c, correction, weights, n, values, at + c, stride);
    for (; c + 8 <= d; c += 8)
        avx2AddValues<HalfValues, 1>(row + c, correction, weights, n, values, at + c, stride);
    // The single columns use a fused multiply-add as well, rounding once per key as the vector
    // lanes do, so a column's result does not depend on which loop reaches it.
    for (; c < d; ++c) {
        __m128 a = _mm_set_ss(row[c] * correction);
        for (int j = 0; j < n; ++j)
            a = _mm_fmadd_ss(_mm_set_ss(weights[j]),
                _mm_set_ss(avx2Load1<HalfValues>(values, at + std::ptrdiff_t(j) * stride + c)), a);
        row[c] = _mm_cvtss_f32(a);
    }
}

// Attends R rows with a softmax whose maximum is learned tile by tile. Sums and total are kept
// relative to the maximum so far; when it rises, both are multiplied by exp(old − new). For one
// key scoring 2 in the first tile and one scoring 5 in the second, the first leaves v1 and a total
// of 1, the correction is e^−3 = 0.0498, and the row ends as (0.0498 · v1 + v2) / 1.0498, just as
// a softmax over both keys would give.
template <bool HalfKeys, bool HalfValues, int R>
ORVIX_AVX2_ATTENTION void avx2AttendRows(const AttentionHead& h, int row0, float* queries, float* sums)
{
    // Fewer rows take wider key blocks so that there are enough independent sums to keep the
    // multiply-adds busy: 8 sums for one or two rows, 12 for six. 8 · V has to divide the tile.
    constexpr int V = R == 1 ? 8 : R == 2 ? 4 : 2;
    const int d = h.headDim;
    const float scale = 1.0f / std::sqrt(float(d));
    // Each row spans 64 floats, 256 bytes, so the aligned loads and stores below hold for every
    // row and not only the first.
    alignas(32) float scores[R * tile];
    __m256 top[R]; // each row's running maximum, in every lane
    float total[R];
    for (int r = 0; r < R; ++r) {
        const float* q = h.q + std::ptrdiff_t(row0 + r) * h.qStride;
        for (int c = 0; c < d; ++c) {
            // Scaling the query once replaces scaling each of its scores. The scaled rows are
            // packed d apart, whatever stride the head uses.
            queries[std::ptrdiff_t(r) * d + c] = q[c] * scale;
            // The scratch is kept between calls and blocks, so the sums still hold an earlier
            // block's values until cleared here.
            sums[std::ptrdiff_t(r) * d + c] = 0.0f;
        }
        // Starting from −∞ makes the first tile's difference −∞ and its correction 0, so that tile
        // needs no special case.
        top[r] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
        total[r] = 0.0f;
    }
    // Rounds up, so a partial tile counts: 130 keys give 3 tiles, with n = 64, 64 and 2.
    const int tiles = (h.kvRows + tile - 1) / tile;
    for (int t = 0; t < tiles; ++t) {
        const AttentionTileAt where = attentionTileAt(h, t);
        const int n = std::min(tile, h.kvRows - t * tile);
        // Scores the whole tile even when only n keys are real, so the key storage has to be
        // readable to the end of its last tile. The padding's scores are replaced by −∞ below,
        // before the maximum is taken, and so end as weights of 0.
        for (int first = 0; first < tile; first += 8 * V)
            avx2Scores<HalfKeys, R, V>(queries, d, where.keys, where.keysAt, first, scores);
        const void* const values = where.values;
        const std::ptrdiff_t valuesAt = where.valuesAt;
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
            // Swaps the halves, then pairs, then neighbours, taking the maximum each time, which
            // leaves the row's largest score in all eight lanes.
            largest = _mm256_max_ps(largest, _mm256_permute2f128_ps(largest, largest, 1));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0x4e));
            largest = _mm256_max_ps(largest, _mm256_permute_ps(largest, 0xb1));
            const __m256 newTop = _mm256_max_ps(largest, top[r]);
            const __m256 lane = _mm256_castsi256_ps(
                _mm256_cmpeq_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(r)));
            // Puts old maximum minus new into lane r alone; it is never positive, as
            // avx2ExpOfNonPositive requires. An unchanged maximum gives 0 and a correction of
            // exactly 1, so the sums keep their bits.
            differences = _mm256_blendv_ps(differences, _mm256_sub_ps(top[r], newTop), lane);
            top[r] = newTop;
        }
        // Every row's correction at once (the lanes past R are exp(0), unread).
        alignas(32) float correction[8];
        _mm256_store_ps(correction, avx2ExpOfNonPositive(differences));
        // Replaces the scores by their weights in place; from here on `scores` holds what the
        // value kernels multiply by. All maxima have to be settled first, since every weight is
        // taken relative to the new one.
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
        // Six rows go together for the columns in whole blocks of 16, and each row then finishes
        // its own remaining columns from the same c. Setting r to R keeps the loops below from
        // adding the tile a second time.
        if constexpr (R == 6) {
            int c = 0;
            for (; c + 16 <= d; c += 16)
                avx2AddValuesOfSix<HalfValues>(sums + c, d, correction, scores, n, values, valuesAt + c, h.valueStride);
            for (int k = 0; k < R; ++k)
                avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(k) * d, c, d, correction[k], scores + k * tile, n,
                    values, valuesAt, h.valueStride);
            r = R;
        }
        // For the smaller blocks: five rows go as (0, 1), (2, 3) and then row 4 alone through the
        // tail kernel.
        for (; r + 2 <= R; r += 2) {
            float* first = sums + std::ptrdiff_t(r) * d;
            float* second = first + d;
            int c = 0;
            for (; c + 32 <= d; c += 32)
                avx2AddValuesOfTwo<HalfValues>(first + c, second + c, correction[r], correction[r + 1],
                    scores + r * tile, scores + (r + 1) * tile, n, values, valuesAt + c, h.valueStride);
            for (int k = r; k < r + 2; ++k)
                avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(k) * d, c, d, correction[k], scores + k * tile, n,
                    values, valuesAt, h.valueStride);
        }
        if (r < R)
            avx2AddValueTail<HalfValues>(sums + std::ptrdiff_t(r) * d, 0, d, correction[r], scores + r * tile, n,
                values, valuesAt, h.valueStride);
    }
    // Sums and total are both relative to the last maximum, so the common factor cancels in the
    // division. The output is written only now, after the last tile, at the head's own stride.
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
    // A constant pointer for each combination, so the dispatch tables that name `rows` are filled
    // at compile time and a block costs one indirect call.
    template <bool HalfKeys, bool HalfValues, int R>
    static constexpr AttendRowsFunction rows = &avx2AttendRows<HalfKeys, HalfValues, R>;
};

// Carries no target attribute itself: it only walks the blocks and reaches the AVX2 code through
// the function pointers.
void avx2Attend(const AttentionHead& h)
{
    attendWithRowKernels<Avx2RowKernels>(h);
}

// Exponentials are computed in single precision and only their sum is kept in double. The full
// avx2Exp is used because nothing here requires `top` to be the maximum: a difference may be
// positive or NaN. A count of 0 gives 0.
ORVIX_AVX2_ATTENTION double avx2SumExp(const float* x, int count, float top)
{
    const __m256 shift = _mm256_set1_ps(top);
    // Four sums of four doubles, one for each half of the two float vectors taken per step; they
    // are joined in a fixed order after the loop.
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
    // Up to 15 values remain, added one by one: for a count of 35 the loop above takes 32 and this
    // one 3.
    for (; i < count; ++i)
        sum += double(avx2Exp1(x[i] - top));
    return sum;
}

// An empty input, or one of NaN alone, gives −∞, the value both running maxima start from.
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
    // Neither running maximum can hold a NaN, as the loads come first in each max above, so this
    // fold is exact.
    float top = avx2Largest(_mm256_max_ps(m[0], m[1]));
    for (; i < count; ++i)
        top = std::max(top, x[i]);
    return top;
}

// Rounds to nearest, ties to even, in the vectors and the leftovers alike, by an explicit mode
// that does not depend on the thread's rounding setting. A magnitude of 65520 or more becomes an
// infinity, as the largest finite half is 65504.
ORVIX_AVX2_ATTENTION void avx2ToHalves(const float* x, std::ptrdiff_t count, quint16* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
            _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < count; ++i)
        out[i] = _cvtss_sh(x[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Widening is exact, since every half has a float equal to it.
ORVIX_AVX2_ATTENTION void avx2FromHalves(const quint16* x, std::ptrdiff_t count, float* out)
{
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, avx2Load8<true>(x, i));
    for (; i < count; ++i)
        out[i] = _cvtsh_ss(x[i]);
}

// Lanes that are NaN or ±∞, all ones.
ORVIX_AVX2_ATTENTION inline __m256 avx2NotFinite(__m256 x)
{
    // x − x is 0 for a finite x and NaN for an infinity or a NaN, and the unordered comparison
    // counts NaN as unequal, so one test finds both.
    return _mm256_cmp_ps(_mm256_sub_ps(x, x), _mm256_setzero_ps(), _CMP_NEQ_UQ);
}

// Clears the sign bit, which leaves every other bit as it was.
ORVIX_AVX2_ATTENTION inline __m256 avx2Magnitude(__m256 x)
{
    return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

// The first `count` lanes (at most 8), the rest 0 and nothing past them read.
ORVIX_AVX2_ATTENTION inline __m256 avx2LoadFirst(const float* x, int count)
{
    if (count >= 8)
        return _mm256_loadu_ps(x);
    // A lane is loaded where its index is below the count: for 3, lanes 0 to 2. The masked load
    // does not touch memory for the others, so a row may end right at the edge of its buffer.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_maskload_ps(x, _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane));
}

// Rounds to nearest by the current mode, then clamps to ±levels. A product too large for 32 bits,
// or a NaN, converts to the lowest integer and so ends as −levels whatever its sign; callers
// prescale tiny values and mask bad lanes for that reason.
ORVIX_AVX2_ATTENTION inline __m256i avx2Rounded(__m256 x, __m256 inverse, __m256i levels)
{
    const __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(x, inverse));
    return _mm256_max_epi32(_mm256_min_epi32(q, levels), _mm256_sub_epi32(_mm256_setzero_si256(), levels));
}

// Eight 32-bit lanes within ±32767 as eight 16-bit integers in order.
ORVIX_AVX2_ATTENTION inline __m128i avx2Narrowed(__m256i x)
{
    // The pack works within each 128-bit half and leaves the quarters as low, low, high, high; the
    // permutation takes quarters 0 and 2 to bring the eight integers together in order.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(x, x), 0x08));
}

// Reads each row twice: once for its largest magnitude and for values that are not finite, once to
// round. With 100 levels and a largest of 2, the scale is 0.02 and the inverse 50, so 0.5 becomes
// 25 and −2 becomes −100.
ORVIX_AVX2_ATTENTION void avx2QuantiseRows(const float* x, int rows, int stride, int count, int levels, qint16* out,
    int outCount, int outStride, float* scales)
{
    const float top = float(levels);
    const __m256i levelsVector = _mm256_set1_epi32(levels);
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::ptrdiff_t(r) * stride;
        qint16* to = out + std::ptrdiff_t(r) * outStride;
        __m256 largest = _mm256_setzero_ps();
        __m256 bad = _mm256_setzero_ps();
        for (int c = 0; c < count; c += 8) {
            const __m256 value = avx2LoadFirst(row + c, count - c);
            bad = _mm256_or_ps(bad, avx2NotFinite(value));
            largest = _mm256_max_ps(largest, avx2Magnitude(value));
        }
        // Clears the whole output row before either early exit, which covers bad rows, zero rows
        // and the padding past `count` in one place.
        std::fill_n(to, outCount, qint16(0));
        // Tested before `largest` is used, because a NaN can be dropped from that maximum by a
        // later value. The NaN scale is what carries the bad row on to the scores.
        if (_mm256_movemask_ps(bad) != 0) {
            scales[r] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const float most = avx2Largest(largest);
        scales[r] = most / top;
        // A row of zeros keeps its scale of 0 and its cleared integers, and the division by `most`
        // is never reached.
        if (most == 0.0f)
            continue;
        const float prescale = attentionPrescale(most);
        const __m256 up = _mm256_set1_ps(prescale);
        // For a largest of 2^−120 the prescale makes it 2^−56, so the inverse is levels · 2^56 and
        // finite. The stored scale comes from the unscaled largest, so the integers still stand
        // for the original values.
        const __m256 inverse = _mm256_set1_ps(top / (most * prescale));
        int c = 0;
        for (; c + 8 <= count; c += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c),
                avx2Narrowed(avx2Rounded(_mm256_mul_ps(_mm256_loadu_ps(row + c), up), inverse, levelsVector)));
        // The last few integers go through a local array, so nothing is written past `count` and
        // the zeros of the padding stay.
        if (c < count) {
            alignas(16) qint16 last[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(last),
                avx2Narrowed(avx2Rounded(_mm256_mul_ps(avx2LoadFirst(row + c, count - c), up), inverse, levelsVector)));
            std::copy_n(last, count - c, to + c);
        }
    }
}

// The column-wise counterpart of avx2QuantiseRows: eight columns at a time, each lane with its own
// scale, so the row version's early exits become masks here.
ORVIX_AVX2_ATTENTION void avx2QuantiseValueTile(
    const float* v, int n, int stride, int count, int levels, qint16* packed, float* scales)
{
    const __m256 top = _mm256_set1_ps(float(levels));
    const __m256i levelsVector = _mm256_set1_epi32(levels);
    const __m256 zero = _mm256_setzero_ps();
    for (int c = 0; c < count; c += 8) {
        const int lanes = std::min(8, count - c);
        __m256 largest = zero;
        __m256 bad = zero;
        for (int j = 0; j < n; ++j) {
            const __m256 value = avx2LoadFirst(v + std::ptrdiff_t(j) * stride + c, lanes);
            bad = _mm256_or_ps(bad, avx2NotFinite(value));
            largest = _mm256_max_ps(largest, avx2Magnitude(value));
        }
        const __m256 scale = _mm256_blendv_ps(
            _mm256_div_ps(largest, top), _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()), bad);
        // Lanes with a finite, nonzero largest. The others divide by `top` in place of their
        // largest below, and the mask then sets their inverse to 0, so a column of zeros gives
        // zeros and the scale 0.
        const __m256 usable = _mm256_andnot_ps(bad, _mm256_cmp_ps(largest, zero, _CMP_GT_OQ));
        const __m256 up = _mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(attentionPrescaleUp),
            _mm256_cmp_ps(largest, _mm256_set1_ps(attentionPrescaleBelow), _CMP_LT_OQ));
        const __m256 inverse
            = _mm256_and_ps(_mm256_div_ps(top, _mm256_mul_ps(_mm256_blendv_ps(top, largest, usable), up)), usable);
        // An inverse of 0 is not enough for a bad column: 0 times a NaN or an infinity is NaN,
        // which would round to −levels. This mask turns those integers into zeros.
        const __m256i kept = _mm256_castps_si256(_mm256_andnot_ps(bad, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
        alignas(32) float scaleLanes[8];
        _mm256_store_ps(scaleLanes, scale);
        std::copy_n(scaleLanes, lanes, scales + c);
        // Runs over all 32 pairs of the tile, not just those with keys, so that pairs past n are
        // written as zeros over what the reused operand storage held before.
        for (int jp = 0; jp < attentionKeyTile / 2; ++jp) {
            __m256i pair = _mm256_setzero_si256();
            if (2 * jp < n) {
                const __m256i first
                    = avx2Rounded(_mm256_mul_ps(avx2LoadFirst(v + std::ptrdiff_t(2 * jp) * stride + c, lanes), up),
                        inverse, levelsVector);
                // With an odd n the last key is paired with zeros.
                __m256i second = _mm256_setzero_si256();
                if (2 * jp + 1 < n)
                    second = avx2Rounded(
                        _mm256_mul_ps(avx2LoadFirst(v + std::ptrdiff_t(2 * jp + 1) * stride + c, lanes), up), inverse,
                        levelsVector);
                // The first value fills the low 16 bits and the second the high ones. The mask
                // removes the sign bits of a negative first value, which would overwrite the
                // second: −3 and 5 give 0x0005fffd.
                pair = _mm256_and_si256(kept,
                    _mm256_or_si256(_mm256_and_si256(first, _mm256_set1_epi32(0xffff)), _mm256_slli_epi32(second, 16)));
            }
            qint16* to = packed + std::ptrdiff_t(jp) * 2 * count + 2 * c;
            if (lanes == 8) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pair);
            } else {
                // A whole vector stored here would run on into the next pair's row, or past the
                // tile after the last pair, so only the real columns are copied.
                alignas(32) qint16 some[16];
                _mm256_store_si256(reinterpret_cast<__m256i*>(some), pair);
                std::copy_n(some, 2 * lanes, to);
            }
        }
    }
}

// R rows' scores over a tile of keys, as the AVX-512 path makes them, 16 keys at a time. A function of its own: inlined
// into the rows' kernel, GCC keeps its sums on the stack.
template <int R>
__attribute__((noinline)) ORVIX_AVX2_ATTENTION void avx2IntegerScores(const std::int32_t* queries,
    const float* queryScales, int pairs, const qint16* keys, const float* keyScales, float* scores, bool* poisoned)
{
    for (int g = 0; g < tile; g += 16) {
        __m256i a[R][2];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            a[r][0] = a[r][1] = _mm256_setzero_si256();
        // Each 32-bit lane gathers both products of a pair: a query pair (3, −2) with a key pair
        // (10, 4) adds 30 − 8 = 22. The additions wrap without notice, so the levels have to keep
        // the whole sum below 2^31; for 64 elements at equal levels that means at most 5792.
        for (int p = 0; p < pairs; ++p) {
            const qint16* k = keys + std::ptrdiff_t(p) * 2 * tile + 2 * g;
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + 16));
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const __m256i qv = _mm256_set1_epi32(queries[r * pairs + p]);
                a[r][0] = _mm256_add_epi32(a[r][0], _mm256_madd_epi16(qv, first));
                a[r][1] = _mm256_add_epi32(a[r][1], _mm256_madd_epi16(qv, second));
            }
        }
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v) {
            const __m256 keyScale = _mm256_loadu_ps(keyScales + g + 8 * v);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                // Both scales bring the integer sum back to a float score. A query or key that was
                // not finite has zeros for integers but a NaN scale, so its score is NaN all the
                // same.
                const __m256 score = _mm256_mul_ps(
                    _mm256_mul_ps(_mm256_cvtepi32_ps(a[r][v]), keyScale), _mm256_set1_ps(queryScales[r]));
                // The flag is only ever set, never cleared, so one bad score in a tile marks the
                // row for good. It is needed because NaN does not survive the rounding of weights
                // to integers.
                poisoned[r] = poisoned[r] || _mm256_movemask_ps(avx2NotFinite(score)) != 0;
                _mm256_store_ps(scores + r * tile + g + 8 * v, score);
            }
        }
    }
}

// R rows' sums over C vectors of 8 columns (`columns` of them, the last vector's rest unread), as the AVX-512 path
// adds them; a function of its own for the same reason.
template <int R, int C>
__attribute__((noinline)) ORVIX_AVX2_ATTENTION void avx2AddIntegerValues(float* sums, int d, const float* correction,
    const std::int32_t* weights, const float* weightScales, int pairs, const qint16* values, const float* valueScales,
    int columns)
{
    __m256i a[R][C];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int v = 0; v < C; ++v)
            a[r][v] = _mm256_setzero_si256();
    alignas(32) qint16 some[16] = {};
    for (int jp = 0; jp < pairs; ++jp) {
        // A row of pairs spans the head's full width, 2 · d integers, though only `columns` of
        // them are handled here; the caller has already moved `values` to the first column.
        const qint16* row = values + std::ptrdiff_t(jp) * 2 * d;
        __m256i value[C];
#pragma GCC unroll 2
        for (int v = 0; v < C; ++v) {
            if (columns >= 8 * (v + 1)) {
                value[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16 * v));
            } else {
                // Copies just the columns that exist. The rest of `some` stays zero from its
                // initialisation, so the unused lanes add nothing.
                std::copy_n(row + 16 * v, 2 * (columns - 8 * v), some);
                value[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(some));
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            // Two neighbouring keys' weights sit in one lane, matching the pairs of values, so one
            // multiply-add covers two keys for eight columns.
            const __m256i w = _mm256_set1_epi32(weights[r * (tile / 2) + jp]);
#pragma GCC unroll 2
            for (int v = 0; v < C; ++v)
                a[r][v] = _mm256_add_epi32(a[r][v], _mm256_madd_epi16(w, value[v]));
        }
    }
#pragma GCC unroll 2
    for (int v = 0; v < C; ++v) {
        const int lanes = std::min(8, columns - 8 * v);
        const __m256 scale = avx2LoadFirst(valueScales + 8 * v, lanes);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            float* s = sums + std::ptrdiff_t(r) * d + 8 * v;
            // The tile's integer sum becomes a float only here, in one fused step with the
            // rescaled older sum. A column whose value scale is NaN turns NaN although its
            // integers are zeros, and the other columns are left alone.
            const __m256 result
                = _mm256_fmadd_ps(_mm256_cvtepi32_ps(a[r][v]), _mm256_mul_ps(scale, _mm256_set1_ps(weightScales[r])),
                    _mm256_mul_ps(avx2LoadFirst(s, lanes), _mm256_set1_ps(correction[r])));
            if (lanes == 8) {
                _mm256_storeu_ps(s, result);
            } else {
                alignas(32) float some[8];
                _mm256_store_ps(some, result);
                std::copy_n(some, lanes, s);
            }
        }
    }
}

// The integer form of avx2AttendRows, with the same running maximum and corrections. Scores and
// weighted values are summed as integers within a tile; the maxima, exponentials, totals and the
// sums carried between tiles are floats.
template <int R>
ORVIX_AVX2_ATTENTION void avx2AttendIntegerRows(
    const IntegerAttentionHead& h, const IntegerAttentionOperands& operands, int row0, IntegerAttentionScratch& scratch)
{
    const int d = h.headDim;
    const int pairs = integerAttentionPairs(d);
    const int tileLevels = integerAttentionLevels(tile);
    // Fills the scratch with the rounded queries and their scales and clears the sums, so it has
    // to come before the scratch is read below.
    IntegerRowsStart<R> start(h, row0, scratch, avx2QuantiseRows);
    float* top = start.top;
    float* total = start.total;
    bool* poisoned = start.poisoned;
    // Each row's integers as pairs, one 32-bit lane each.
    const auto* qi = reinterpret_cast<const std::int32_t*>(scratch.quantised.data());
    const float* queryScales = scratch.queryScales.data();
    float* sums = scratch.sums.data();
    alignas(32) float scores[R * tile];
    // Each entry holds two 16-bit weights, so a row takes half a tile of them, 32.
    alignas(32) std::int32_t weights[R * tile / 2];
    const __m256i levelsVector = _mm256_set1_epi32(tileLevels);
    float weightScales[R];
    const int tiles = (h.kvRows + tile - 1) / tile;
    for (int t = 0; t < tiles; ++t) {
        const int n = std::min(tile, h.kvRows - t * tile);
        const qint16* keys = operands.keys.data() + std::ptrdiff_t(t) * tile * 2 * pairs;
        avx2IntegerScores<R>(
            qi, queryScales, pairs, keys, operands.keyScales.data() + std::ptrdiff_t(t) * tile, scores, poisoned);
        // Done after the scoring, whose check for values that are not finite would otherwise take
        // these −∞ for bad scores and poison every row of a partial tile.
        if (n < tile)
            for (int r = 0; r < R; ++r)
                for (int j = n; j < tile; ++j)
                    scores[r * tile + j] = -std::numeric_limits<float>::infinity();
        __m256 differences = _mm256_setzero_ps();
        float newTop[R];
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * tile;
            __m256 largest = _mm256_load_ps(s);
            for (int v = 1; v < tile / 8; ++v)
                largest = _mm256_max_ps(largest, _mm256_load_ps(s + 8 * v));
            // A NaN may be lost in this maximum; that does no harm to the result, as its row is
            // already flagged and ends as NaN.
            newTop[r] = std::max(top[r], avx2Largest(largest));
            differences = _mm256_blendv_ps(differences, _mm256_set1_ps(top[r] - newTop[r]),
                _mm256_castsi256_ps(
                    _mm256_cmpeq_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(r))));
            top[r] = newTop[r];
        }
        alignas(32) float correction[8];
        _mm256_store_ps(correction, avx2ExpOfNonPositive(differences));
        for (int r = 0; r < R; ++r) {
            const float* s = scores + r * tile;
            const __m256 rowTop = _mm256_set1_ps(newTop[r]);
            __m256 e[tile / 8];
            // The largest weight of this tile alone. It is below 1 when the row's maximum lies in
            // an earlier tile, so it is measured here and not taken as 1.
            __m256 largest = _mm256_setzero_ps();
            for (int v = 0; v < tile / 8; ++v) {
                e[v] = avx2ExpOfNonPositive(_mm256_sub_ps(_mm256_load_ps(s + 8 * v), rowTop));
                largest = _mm256_max_ps(largest, e[v]);
            }
            const float most = avx2Largest(largest);
            // Stretches the tile's weights over the whole integer range: with a largest of 0.25,
            // that weight becomes tileLevels and 0.1 becomes 0.4 · tileLevels, rounded. If every
            // weight is 0, or `most` is NaN, the inverse is 0.
            const __m256 inverse = _mm256_set1_ps(most > 0.0f ? float(tileLevels) / most : 0.0f);
            weightScales[r] = most / float(tileLevels);
            __m256i added = _mm256_setzero_si256();
            for (int v = 0; v < tile / 8; ++v) {
                __m256i w = _mm256_cvtps_epi32(_mm256_mul_ps(e[v], inverse));
                // The lower bound also turns a NaN's converted integer into 0, so the packed
                // weights stay between 0 and tileLevels even in a poisoned row.
                w = _mm256_max_epi32(_mm256_min_epi32(w, levelsVector), _mm256_setzero_si256());
                added = _mm256_add_epi32(added, w);
                _mm_store_si128(reinterpret_cast<__m128i*>(weights + r * (tile / 2) + 4 * v), avx2Narrowed(w));
            }
            alignas(32) std::int32_t lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), added);
            // The total is made from the rounded weights, not the exponentials, so the divisor
            // matches what the values are actually multiplied by. The integer sum is at most 64 ·
            // 32767, which a float holds exactly.
            std::int32_t tileTotal = 0;
            for (std::int32_t lane : lanes)
                tileTotal += lane;
            total[r] = _mm_cvtss_f32(_mm_fmadd_ss(
                _mm_set_ss(total[r]), _mm_set_ss(correction[r]), _mm_set_ss(float(tileTotal) * weightScales[r])));
        }
        const qint16* values = operands.values.data() + std::ptrdiff_t(t) * tile * d;
        const float* valueScales = operands.valueScales.data() + std::ptrdiff_t(t) * d;
        // Pairs past the last key are skipped. For n = 5 there are 3 pairs, the last of them
        // holding a zero value and a zero weight in its second place.
        const int keyPairs = (n + 1) / 2;
        int c = 0;
        // Column offsets double for `values`, where each column takes two integers, but not for
        // `sums` or `valueScales`. With d = 90, five blocks of 16 are followed by one of 8 and one
        // of 2.
        for (; c + 16 <= d; c += 16)
            avx2AddIntegerValues<R, 2>(
                sums + c, d, correction, weights, weightScales, keyPairs, values + 2 * c, valueScales + c, 16);
        for (; c < d; c += 8)
            avx2AddIntegerValues<R, 1>(sums + c, d, correction, weights, weightScales, keyPairs, values + 2 * c,
                valueScales + c, std::min(8, d - c));
    }
    for (int r = 0; r < R; ++r) {
        const float* row = sums + std::ptrdiff_t(r) * d;
        float* out = h.out + std::ptrdiff_t(row0 + r) * h.outStride;
        // Dividing by NaN makes the whole output row NaN, which is how a bad query or key shows in
        // the result after integer sums that could not carry it.
        const float divisor = poisoned[r] ? std::numeric_limits<float>::quiet_NaN() : total[r];
        for (int c = 0; c < d; ++c)
            out[c] = row[c] / divisor;
    }
}

struct Avx2IntegerRows {
    template <int R>
    static constexpr AttendIntegerRowsFunction integerRows = &avx2AttendIntegerRows<R>;
};

// Hands over this path's own table, since packing the keys and values calls its two quantising
// kernels through it.
void avx2AttendIntegers(const IntegerAttentionHead& h)
{
    attendIntegersInBlocks<Avx2IntegerRows>(avx2Attention(), h);
}

} // namespace

// Gives the one table of this path, its entries in the order of AttentionKernels' fields. It is
// built on the first call, which C++ makes safe between threads, and the reference stays valid
// until the program ends.
const AttentionKernels& avx2Attention()
{
    static const AttentionKernels kernels{&avx2Attend, &avx2LargestOf, &avx2SumExp, &avx2ToHalves, &avx2FromHalves,
        &avx2AttendIntegers, &avx2QuantiseRows, &avx2QuantiseValueTile};
    return kernels;
}

} // namespace orvix::kernels::attentionpaths

#endif
