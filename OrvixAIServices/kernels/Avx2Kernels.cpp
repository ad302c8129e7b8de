// The AVX2 path (with FMA and F16C), compiled for those instructions function by function and chosen only on a
// processor that has them, and beside it the path that also has AVX-512's VNNI (at the end). Four rows share each load
// of x; each row keeps two sums of eight lanes, so eight independent multiply-adds are in flight, as many as two FMA
// units with a latency of four need.

#include "KernelPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <immintrin.h>

#include <algorithm>
#include <limits>

#define ORVIX_AVX2 __attribute__((target("avx2,fma,f16c")))
#define ORVIX_AVX512_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace orvix::kernels::paths {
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

// The group of a 16-column step, which lies in one (a group is a multiple of 16 columns), kept as the steps go: the
// division that finds it from the column took a tenth of the float-input products' samples in a prompt.
struct Avx2StepGroup {
    int index = 0;
    int group = 0;
    int end = -1;
    explicit Avx2StepGroup(const Int8Groups* groups)
    {
        if (groups) {
            group = groups->group;
            end = group;
        }
    }
    // Called with each step's first column, in order from 0.
    void at(int c)
    {
        if (c == end) {
            ++index;
            end += group;
        }
    }
};

// Sixteen weights of row r of a step (as avx2Weights gives them), its group's scale read once for the two eights.
template <typename Kind>
ORVIX_AVX2 inline void avx2StepWeights(const typename Kind::Weight* p, const Int8Groups* groups, int r,
    const Avx2StepGroup& step, __m256& low, __m256& high)
{
    if constexpr (Kind::grouped) {
        const __m256 scale = _mm256_set1_ps(groups->scales[std::ptrdiff_t(r) * groups->perRow + step.index]);
        low = _mm256_mul_ps(Kind::load8(p), scale);
        high = _mm256_mul_ps(Kind::load8(p + 8), scale);
    } else {
        low = Kind::load8(p);
        high = Kind::load8(p + 8);
    }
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
    Avx2StepGroup step(groups);
    for (; c + 16 <= cols; c += 16) {
        step.at(c);
        const __m256 x0 = _mm256_loadu_ps(x + c);
        const __m256 x1 = _mm256_loadu_ps(x + c + 8);
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            // The same place R rows on, read by the next call: a matrix comes from memory once per step.
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            __m256 w0, w1;
            avx2StepWeights<Kind>(p, groups, r, step, w0, w1);
            first[r] = _mm256_fmadd_ps(w0, x0, first[r]);
            second[r] = _mm256_fmadd_ps(w1, x1, second[r]);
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
    Avx2StepGroup step(groups);
    for (; c + 16 <= cols; c += 16) {
        step.at(c);
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            // The next rows' same place, as the one-vector kernel prefetches: the first vectors over a chunk read
            // its rows from memory, and a pass of two or three positions reads each chunk once.
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            __m256 w0, w1;
            avx2StepWeights<Kind>(p, groups, r, step, w0, w1);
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

// Rows of one chunk, R at a time (`rows`) and then one at a time (`row`), for T vectors.
template <typename Kind, int R, int T, auto rows, auto row>
void tokenBlock(const typename Kind::Weight* w, const float* scales, int cols, const float* x, float* y, int ldy,
    int begin, int end, const Int8Groups* groups)
{
    float sums[R * T];
    Int8Groups shifted = groups ? *groups : Int8Groups(nullptr, 16, cols);
    int r = begin;
    for (; r + R <= end; r += R) {
        rows(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(groups, r, shifted));
        for (int i = 0; i < R; ++i)
            for (int t = 0; t < T; ++t)
                y[std::ptrdiff_t(t) * ldy + r + i] = finishRow(sums[i * T + t], scales, nullptr, r + i);
    }
    for (; r < end; ++r) {
        row(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(groups, r, shifted));
        for (int t = 0; t < T; ++t)
            y[std::ptrdiff_t(t) * ldy + r] = finishRow(sums[t], scales, nullptr, r);
    }
}

// Rows of one chunk, two at a time, for T vectors.
template <typename Kind, int T>
constexpr auto avx2TokenBlock = tokenBlock<Kind, 2, T, avx2DotTokens<Kind, 2, T>, avx2DotTokens<Kind, 1, T>>;

// Rows go in chunks small enough to stay in the first-level cache while every vector passes over them.
constexpr int avx2TokenRowChunk = 16;
constexpr int avx2TokenStep = 3;

// Six vectors a row, a row at a time: each 16 weights converted once for six vectors rather than three, and two
// loads of weights a step rather than four beside x's twelve (the loads, not the multiply-adds, had held the pairs of
// rows by three vectors back).
constexpr int avx2TokenWideStep = 6;
template <typename Kind>
constexpr auto avx2TokenWideBlock = tokenBlock<Kind, 1, avx2TokenWideStep, avx2DotTokens<Kind, 1, avx2TokenWideStep>,
    avx2DotTokens<Kind, 1, avx2TokenWideStep>>;

// The vectors of x over the rows [begin, end), in sixes, then threes, and the two or four vectors left in pairs, so
// that every weight's conversion is shared (a draft's pass of two, four or five positions): one by one, each vector
// left converted every weight again.
template <typename Kind>
void avx2TokenRows(const typename Kind::Weight* w, const float* scales, int cols, const float* x, int tokens, float* y,
    int ldy, int begin, int end, const Int8Groups* groups)
{
    int t = 0;
    for (; t + avx2TokenWideStep <= tokens; t += avx2TokenWideStep)
        avx2TokenWideBlock<Kind>(
            w, scales, cols, x + std::ptrdiff_t(t) * cols, y + std::ptrdiff_t(t) * ldy, ldy, begin, end, groups);
    const int left = tokens - t;
    const int threes = left % avx2TokenStep == 1 && left > 1 ? left / avx2TokenStep - 1 : left / avx2TokenStep;
    for (const int threesEnd = t + threes * avx2TokenStep; t < threesEnd; t += avx2TokenStep)
        avx2TokenBlock<Kind, avx2TokenStep>(
            w, scales, cols, x + std::ptrdiff_t(t) * cols, y + std::ptrdiff_t(t) * ldy, ldy, begin, end, groups);
    for (; t + 2 <= tokens; t += 2)
        avx2TokenBlock<Kind, 2>(
            w, scales, cols, x + std::ptrdiff_t(t) * cols, y + std::ptrdiff_t(t) * ldy, ldy, begin, end, groups);
    for (; t < tokens; ++t)
        avx2TokenBlock<Kind, 1>(
            w, scales, cols, x + std::ptrdiff_t(t) * cols, y + std::ptrdiff_t(t) * ldy, ldy, begin, end, groups);
}

template <typename Kind>
void avx2Tokens(const typename Kind::Weight* w, const float* scales, int cols, const float* x, int tokens, float* y,
    int ldy, int begin, int end, const Int8Groups* groups = nullptr)
{
    for (int chunk = begin; chunk < end; chunk += avx2TokenRowChunk)
        avx2TokenRows<Kind>(
            w, scales, cols, x, tokens, y, ldy, chunk, std::min(end, chunk + avx2TokenRowChunk), groups);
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

// Rows [begin, end) four at a time (`four`), then one at a time (`one`), as rowsByFour takes them; the scales are in
// the weights.
template <auto four, auto one>
void groupedRows(const qint8* w, const float* scales, int group, int cols, const float* x, const float* bias, float* y,
    int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    Int8Groups shifted = groups;
    float sums[4];
    int r = begin;
    for (; r + 4 <= end; r += 4) {
        four(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(&groups, r, shifted));
        for (int i = 0; i < 4; ++i)
            y[r + i] = finishRow(sums[i], nullptr, bias, r + i);
    }
    for (; r < end; ++r) {
        one(rowStart(w, cols, r), cols, x, sums, avx2GroupsFrom(&groups, r, shifted));
        y[r] = finishRow(sums[0], nullptr, bias, r);
    }
}

constexpr auto avx2Int8Grouped = groupedRows<avx2DotRowsIn<Avx2Int8Grouped, 4>, avx2DotRowsIn<Avx2Int8Grouped, 1>>;

void avx2Int8GroupedTokens(const qint8* w, const float* scales, int group, int cols, const float* x, int tokens,
    float* y, int ldy, int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    avx2Tokens<Avx2Int8Grouped>(w, nullptr, cols, x, tokens, y, ldy, begin, end, &groups);
}

ORVIX_AVX2 inline qint32 avx2SumInt32(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
    return _mm_cvtsi128_si32(s);
}

// Integer sums of R rows by x in 16-bit levels: each 16 weights widened to 16 bits and multiplied in pairs into
// 32-bit lanes (one widening, one multiply-add and one addition, where the floats took three instructions for
// every eight). The sums are exact, so no order of the steps changes them.
template <int R>
ORVIX_AVX2 inline void avx2Int16DotRows(const qint8* row, int cols, const qint16* x, qint32* sums)
{
    __m256i lanes[R];
    for (int r = 0; r < R; ++r)
        lanes[r] = _mm256_setzero_si256();
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        const __m256i x16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + c));
        for (int r = 0; r < R; ++r) {
            const qint8* p = row + std::ptrdiff_t(r) * cols + c;
            // The same place R rows on, read by the next call: a matrix comes from memory once per step.
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            const __m256i w16 = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            lanes[r] = _mm256_add_epi32(lanes[r], _mm256_madd_epi16(w16, x16));
        }
    }
    for (int r = 0; r < R; ++r) {
        qint32 sum = avx2SumInt32(lanes[r]);
        for (int t = c; t < cols; ++t)
            sum += qint32(row[std::ptrdiff_t(r) * cols + t]) * x[t];
        sums[r] = sum;
    }
}

// Rows [begin, end) by x in 16-bit levels, four at a time through dot(row, cols, x, sums) of four rows, then one
// at a time through dotOne.
template <void (*dot)(const qint8*, int, const qint16*, qint32*),
    void (*dotOne)(const qint8*, int, const qint16*, qint32*)>
void int8Int16Rows(const qint8* w, const float* scales, int cols, const qint16* x, double xScale, const float* bias,
    float* y, int begin, int end)
{
    qint32 sums[4];
    int r = begin;
    for (; r + 4 <= end; r += 4) {
        dot(rowStart(w, cols, r), cols, x, sums);
        for (int i = 0; i < 4; ++i)
            y[r + i] = finishInt16Row(sums[i], xScale, scales, bias, r + i);
    }
    for (; r < end; ++r) {
        dotOne(rowStart(w, cols, r), cols, x, sums);
        y[r] = finishInt16Row(sums[0], xScale, scales, bias, r);
    }
}

// Rows in the chunks of the other token kernels, each chunk's weights read from memory once and from the
// first-level cache by every further vector.
template <void (*rows)(const qint8*, const float*, int, const qint16*, double, const float*, float*, int, int)>
void int8Int16TokenChunks(const qint8* w, const float* scales, int cols, const qint16* x, const double* xScales,
    int tokens, float* y, int ldy, int begin, int end)
{
    for (int chunk = begin; chunk < end; chunk += avx2TokenRowChunk) {
        const int chunkEnd = std::min(end, chunk + avx2TokenRowChunk);
        for (int t = 0; t < tokens; ++t)
            rows(w, scales, cols, x + std::ptrdiff_t(t) * cols, xScales[t], nullptr, y + std::ptrdiff_t(t) * ldy, chunk,
                chunkEnd);
    }
}

constexpr auto avx2Int8Int16 = int8Int16Rows<avx2Int16DotRows<4>, avx2Int16DotRows<1>>;
constexpr auto avx2Int8Int16Tokens = int8Int16TokenChunks<avx2Int8Int16>;

ORVIX_AVX2 float avx2LargestMagnitude(const float* x, int cols)
{
    const __m256 magnitudeBits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finiteBound = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 largest = _mm256_setzero_ps();
    __m256 notFinite = _mm256_setzero_ps();
    int c = 0;
    for (; c + 8 <= cols; c += 8) {
        const __m256 magnitude = _mm256_and_ps(_mm256_loadu_ps(x + c), magnitudeBits);
        // Not below or at the largest float, or unordered: an infinity or a NaN, which the maximum may drop.
        notFinite = _mm256_or_ps(notFinite, _mm256_cmp_ps(magnitude, finiteBound, _CMP_NLE_UQ));
        largest = _mm256_max_ps(largest, magnitude);
    }
    if (_mm256_movemask_ps(notFinite) != 0)
        return std::numeric_limits<float>::infinity();
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    half = _mm_max_ss(half, _mm_shuffle_ps(half, half, 1));
    const float tail = plainLargestMagnitude(x + c, cols - c);
    return std::max(_mm_cvtss_f32(half), tail);
}

// Eight values of x as levels in 32-bit lanes. The conversion rounds to nearest, ties to even, as std::nearbyint
// does in the default mode.
ORVIX_AVX2 inline __m256i avx2Levels(const float* p, __m256 prescale, __m256 multiplier, __m256i low, __m256i high)
{
    const __m256i level = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(p), prescale), multiplier));
    return _mm256_max_epi32(low, _mm256_min_epi32(high, level));
}

ORVIX_AVX2 void avx2RoundInt16(const float* x, int cols, const Int16Scaling& scaling, qint16* q)
{
    const __m256 prescale = _mm256_set1_ps(scaling.prescale);
    const __m256 multiplier = _mm256_set1_ps(scaling.multiplier);
    const __m256i high = _mm256_set1_epi32(scaling.levels);
    const __m256i low = _mm256_set1_epi32(-scaling.levels);
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        // The packing interleaves the two halves' 64-bit quarters; the permutation puts them back in order.
        const __m256i packed = _mm256_packs_epi32(
            avx2Levels(x + c, prescale, multiplier, low, high), avx2Levels(x + c + 8, prescale, multiplier, low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + c), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    plainRoundInt16(x + c, cols - c, scaling, q + c);
}

// The 8-bit by 16-bit products with AVX-512's VNNI, for processors that have it too: 32 columns a step, each row's
// weights widened to one 512-bit register of 16-bit values and multiplied by x's pairs with their products added in
// the same instruction (`vpdpwssd`), so that a step takes half the instructions of the AVX2 one's and no additions;
// the last columns are loaded under a mask (nothing past the row is read). The same integer sums, so the same bits.
ORVIX_AVX512_VNNI inline __m512i avx512WidenedRow(const qint8* p, __mmask32 columns)
{
    return _mm512_cvtepi8_epi16(_mm256_maskz_loadu_epi8(columns, p));
}

// The extraction's form without a mask (and GCC's own reduction, and its cast to the lower half) reads an undefined
// register, which GCC 12 warns of.
ORVIX_AVX512_VNNI inline qint32 avx512SumInt32(__m512i v)
{
    return avx2SumInt32(_mm256_add_epi32(
        _mm512_maskz_extracti64x4_epi64(__mmask8(0xff), v, 0), _mm512_maskz_extracti64x4_epi64(__mmask8(0xff), v, 1)));
}

// sums + the products of a's and b's pairs, in sums' register: with the intrinsic, GCC 12 copied every sum from one
// register to another at each step.
ORVIX_AVX512_VNNI inline __m512i avx512AddPairProducts(__m512i sums, __m512i a, __m512i b)
{
    asm("vpdpwssd %2, %1, %0" : "+v"(sums) : "v"(a), "v"(b));
    return sums;
}

constexpr int avx512PrefetchRows = 32;

template <int R>
ORVIX_AVX512_VNNI inline void avx512Int16DotRows(const qint8* row, int cols, const qint16* x, qint32* sums)
{
    // The first step starts the sums; a row shorter than a step is all tail.
    const int first = std::min(cols, 32);
    const __mmask32 firstColumns = __mmask32((1ull << first) - 1);
    const __m512i x0 = _mm512_maskz_loadu_epi16(firstColumns, x);
    __m512i lanes[R];
    for (int r = 0; r < R; ++r)
        lanes[r] = _mm512_madd_epi16(avx512WidenedRow(row + std::ptrdiff_t(r) * cols, firstColumns), x0);
    int c = first;
    for (; c + 32 <= cols; c += 32) {
        const __m512i x32 = _mm512_loadu_si512(x + c);
        for (int r = 0; r < R; ++r) {
            const qint8* p = row + std::ptrdiff_t(r) * cols + c;
            // The same place 32 rows on, read by a later call: a matrix comes from memory once per step, and the
            // AVX2 kernels' four rows on kept too few bytes in flight for this path (on Zen 5, a step over base.en's
            // 10 s window 0.77 ms with four rows, 0.69 with eight, 0.60 with 16, 0.58 with 32).
            _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(avx512PrefetchRows) * cols), _MM_HINT_T0);
            lanes[r] = avx512AddPairProducts(
                lanes[r], _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), x32);
        }
    }
    if (c < cols) {
        const __mmask32 columns = __mmask32((1ull << (cols - c)) - 1);
        const __m512i x32 = _mm512_maskz_loadu_epi16(columns, x + c);
        for (int r = 0; r < R; ++r)
            lanes[r]
                = avx512AddPairProducts(lanes[r], avx512WidenedRow(row + std::ptrdiff_t(r) * cols + c, columns), x32);
    }
    for (int r = 0; r < R; ++r)
        sums[r] = avx512SumInt32(lanes[r]);
}

constexpr auto avx512Int8Int16 = int8Int16Rows<avx512Int16DotRows<4>, avx512Int16DotRows<1>>;
constexpr auto avx512Int8Int16Tokens = int8Int16TokenChunks<avx512Int8Int16>;

// The several-vector products by x in floats in 512-bit registers: a register's lanes 0–7 are the AVX2 kernel's first
// sum of a 16-column step and lanes 8–15 its second, each lane the same multiply-adds in the same order, so a row's
// result has the one-vector kernel's bits. Each 16 weights are converted once (and multiplied by their group's
// scale: a group is a multiple of 16 columns) for up to six vectors, four rows sharing each load of x: half the
// multiply-adds' instructions of the AVX2 kernel and a third of its conversions a vector. Conversions and extractions
// are written under a full mask: the forms without one read an undefined register, which GCC 12 warns of.
ORVIX_AVX512_VNNI inline __m512 avx512Weights16(const quint16* p, const Int8Groups*, int, int)
{
    return _mm512_maskz_cvtph_ps(__mmask16(0xffff), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
// With groups, the weights times their scale: row r's of group g (counted by the caller as its steps go, rather than
// found by dividing the column by the group at every step, which had held the kernel to 33–38 GB/s a core from the
// second-level cache).
ORVIX_AVX512_VNNI inline __m512 avx512Weights16(const qint8* p, const Int8Groups* groups, int r, int g)
{
    const __mmask16 all = 0xffff;
    const __m512 w = _mm512_maskz_cvtepi32_ps(
        all, _mm512_maskz_cvtepi8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    return groups ? _mm512_mul_ps(w, _mm512_set1_ps(groups->scales[std::ptrdiff_t(r) * groups->perRow + g])) : w;
}

// `prefetch`: the next rows' same place at each step, as the one-vector kernel takes it. Only the first vectors over a
// chunk read its rows from memory; the later ones find them in the cache, and their prefetches, four a step, were
// work for nothing (a 64-token product of the 360M's 960 × 2,560 down projection from the third-level cache, one
// core, 1.60–1.65 → 1.51–1.59 ms).
template <typename Kind, int R, int T, bool prefetch = true>
ORVIX_AVX512_VNNI inline void avx512DotTokens(
    const typename Kind::Weight* row, int cols, const float* x, float* sums, const Int8Groups* groups)
{
    __m512 lanes[R][T];
    for (int r = 0; r < R; ++r)
        for (int t = 0; t < T; ++t)
            lanes[r][t] = _mm512_setzero_ps();
    int c = 0;
    Avx2StepGroup step(Kind::grouped ? groups : nullptr);
    for (; c + 16 <= cols; c += 16) {
        step.at(c);
        __m512 xs[T];
        for (int t = 0; t < T; ++t)
            xs[t] = _mm512_loadu_ps(x + std::ptrdiff_t(t) * cols + c);
        for (int r = 0; r < R; ++r) {
            const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols + c;
            if constexpr (prefetch)
                _mm_prefetch(reinterpret_cast<const char*>(p + std::ptrdiff_t(R) * cols), _MM_HINT_T0);
            const __m512 w = avx512Weights16(p, Kind::grouped ? groups : nullptr, r, step.index);
            for (int t = 0; t < T; ++t)
                lanes[r][t] = _mm512_fmadd_ps(w, xs[t], lanes[r][t]);
        }
    }
    for (int r = 0; r < R; ++r) {
        const typename Kind::Weight* p = row + std::ptrdiff_t(r) * cols;
        for (int t = 0; t < T; ++t) {
            const float* xt = x + std::ptrdiff_t(t) * cols;
            const __m512d both = _mm512_castps_pd(lanes[r][t]);
            __m256 first = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(__mmask8(0xff), both, 0));
            const __m256 second = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(__mmask8(0xff), both, 1));
            int k = c;
            if (k + 8 <= cols) {
                first = _mm256_fmadd_ps(avx2Weights<Kind>(p + k, groups, r, k), _mm256_loadu_ps(xt + k), first);
                k += 8;
            }
            __m128 sum = _mm_set_ss(avx2Sum(_mm256_add_ps(first, second)));
            for (; k < cols; ++k)
                sum = _mm_fmadd_ss(_mm_set_ss(avx2Weight<Kind>(p[k], groups, r, k)), _mm_set_ss(xt[k]), sum);
            sums[r * T + t] = _mm_cvtss_f32(sum);
        }
    }
}

// Rows of one chunk, four at a time, for T vectors.
template <typename Kind, int T, bool prefetch>
constexpr auto avx512TokenBlock
    = tokenBlock<Kind, 4, T, avx512DotTokens<Kind, 4, T, prefetch>, avx512DotTokens<Kind, 1, T, prefetch>>;

constexpr int avx512TokenStep = 6;

template <typename Kind>
void avx512Tokens(const typename Kind::Weight* w, const float* scales, int cols, const float* x, int tokens, float* y,
    int ldy, int begin, int end, const Int8Groups* groups = nullptr)
{
    using Block = void (*)(
        const typename Kind::Weight*, const float*, int, const float*, float*, int, int, int, const Int8Groups*);
    // The first vectors over a chunk with the prefetch, the later ones without.
    static constexpr Block blocks[2][avx512TokenStep + 1] = {
        {nullptr, avx512TokenBlock<Kind, 1, false>, avx512TokenBlock<Kind, 2, false>, avx512TokenBlock<Kind, 3, false>,
            avx512TokenBlock<Kind, 4, false>, avx512TokenBlock<Kind, 5, false>, avx512TokenBlock<Kind, 6, false>},
        {nullptr, avx512TokenBlock<Kind, 1, true>, avx512TokenBlock<Kind, 2, true>, avx512TokenBlock<Kind, 3, true>,
            avx512TokenBlock<Kind, 4, true>, avx512TokenBlock<Kind, 5, true>, avx512TokenBlock<Kind, 6, true>}};
    for (int chunk = begin; chunk < end; chunk += avx2TokenRowChunk) {
        const int chunkEnd = std::min(end, chunk + avx2TokenRowChunk);
        for (int t = 0; t < tokens; t += avx512TokenStep)
            blocks[t == 0][std::min(avx512TokenStep, tokens - t)](w, scales, cols, x + std::ptrdiff_t(t) * cols,
                y + std::ptrdiff_t(t) * ldy, ldy, chunk, chunkEnd, groups);
    }
}

// One vector in the same 512-bit registers: the bits of the AVX2 row kernels (avx2DotRowsIn), with half their
// conversions' and multiply-adds' instructions (decoding's attention projections and the layers kept in half).
template <typename Kind, int R>
ORVIX_AVX512_VNNI void avx512DotRows(const typename Kind::Weight* row, int cols, const float* x, float* sums)
{
    avx512DotTokens<Kind, R, 1>(row, cols, x, sums, nullptr);
}

void avx512F16(const quint16* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    rowsByFour<quint16>(avx512DotRows<Avx2F16, 4>, avx512DotRows<Avx2F16, 1>, w, nullptr, cols, x, bias, y, begin, end);
}

constexpr auto avx512Int8Grouped
    = groupedRows<avx512DotTokens<Avx2Int8Grouped, 4, 1>, avx512DotTokens<Avx2Int8Grouped, 1, 1>>;

void avx512F16Tokens(const quint16* w, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    avx512Tokens<Avx2F16>(w, nullptr, cols, x, tokens, y, ldy, begin, end);
}

void avx512Int8Tokens(
    const qint8* w, const float* scales, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    avx512Tokens<Avx2Int8>(w, scales, cols, x, tokens, y, ldy, begin, end);
}

void avx512Int8GroupedTokens(const qint8* w, const float* scales, int group, int cols, const float* x, int tokens,
    float* y, int ldy, int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    avx512Tokens<Avx2Int8Grouped>(w, nullptr, cols, x, tokens, y, ldy, begin, end, &groups);
}

} // namespace

const RowKernels& avx2Kernels()
{
    static constexpr RowKernels kernels{avx2F16, avx2F32, avx2Int8, avx2F16Tokens, avx2Int8Tokens, avx2Int8Grouped,
        avx2Int8GroupedTokens, avx2Int8Int16, avx2Int8Int16Tokens, avx2LargestMagnitude, avx2RoundInt16};
    return kernels;
}

const RowKernels& avx512VnniKernels()
{
    // The AVX2 path's but for the products by x in 16-bit levels and the several-vector ones by x in floats.
    static constexpr RowKernels kernels{avx512F16, avx2F32, avx2Int8, avx512F16Tokens, avx512Int8Tokens,
        avx512Int8Grouped, avx512Int8GroupedTokens, avx512Int8Int16, avx512Int8Int16Tokens, avx2LargestMagnitude,
        avx2RoundInt16};
    return kernels;
}

} // namespace orvix::kernels::paths

#endif
