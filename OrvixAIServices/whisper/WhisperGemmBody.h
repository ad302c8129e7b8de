#pragma once

// The encoder's matrix products over weights packed once at load (`PackedWeights`), included by
// WhisperMathBody.h under its namespace: with AVX2 and FMA a micro-kernel of intrinsics, else plain loops.
//
// A part takes a band of x's rows, packs it six rows at a time (each column's six values side by side) into a
// buffer of its thread that stays in the second-level cache, and passes every panel of its weights over it: a
// panel of 16 outputs (16 × in floats) stays in the first- or second-level cache while the band's tiles of six
// rows go past. Each tile's 6 × 16 sums run over the whole of `in` in registers, so the bias, the GELU and a
// residual are applied as the tile is stored, and every value is the same sequence of multiply-adds whichever
// band, part or thread computes it.

#ifndef WHISPER_MATH_NAMESPACE
#error "Include WhisperGemmBody.h through WhisperMathBody.h"
#endif

#include "kernels/MatrixKernels.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace orvix::whispermath::WHISPER_MATH_NAMESPACE {

inline constexpr int gemmTileRows = 6;
inline constexpr int gemmTileColumns = packedPanelWidth;
// A band's packed rows are kept under this size, for the second-level cache (512 KB and more on the processors
// we run on) to hold them beside a panel.
inline constexpr qsizetype gemmBandBytes = 160 * 1024;
// A thread's rows of a grouped product are one band up to this size, beside two panels' slices in the same cache.
inline constexpr qsizetype gemmThreadBandBytes = 2 * gemmBandBytes;
// The depth of a slice: a panel's slice (16 KB) stays in the first-level cache while the band's tiles pass.
inline constexpr int gemmDepth = 256;

// row(r, left, right) for each of a tile's six rows in turn, over its sums of 16 lanes as two vectors each: named
// variables, not an array, which GCC keeps in memory.
template <typename Row, typename Vector>
inline void gemmEachRow(Row&& row, Vector& s00, Vector& s01, Vector& s10, Vector& s11, Vector& s20, Vector& s21,
    Vector& s30, Vector& s31, Vector& s40, Vector& s41, Vector& s50, Vector& s51)
{
    row(0, s00, s01);
    row(1, s10, s11);
    row(2, s20, s21);
    row(3, s30, s31);
    row(4, s40, s41);
    row(5, s50, s51);
}

// tile (6 × 16, row-major) += a (depth × 6) · b (depth × 16), each sum's multiply-adds in the order of k, so
// that a product taken in slices of depth gives the bits of one taken whole.
inline void gemmTile(const float* a, const float* b, int depth, float* tile)
{
#if defined(__AVX2__) && defined(__FMA__)
    // Twelve sums of eight lanes, two per row: with the two weight vectors and a broadcast, 15 of the 16 registers
    // (named, not an array, which GCC keeps in memory).
    __m256 s00 = _mm256_load_ps(tile), s01 = _mm256_load_ps(tile + 8), s10 = _mm256_load_ps(tile + 16),
           s11 = _mm256_load_ps(tile + 24), s20 = _mm256_load_ps(tile + 32), s21 = _mm256_load_ps(tile + 40),
           s30 = _mm256_load_ps(tile + 48), s31 = _mm256_load_ps(tile + 56), s40 = _mm256_load_ps(tile + 64),
           s41 = _mm256_load_ps(tile + 72), s50 = _mm256_load_ps(tile + 80), s51 = _mm256_load_ps(tile + 88);
#pragma GCC unroll 4
    for (int k = 0; k < depth; ++k, a += gemmTileRows, b += gemmTileColumns) {
        const __m256 b0 = _mm256_load_ps(b);
        const __m256 b1 = _mm256_load_ps(b + 8);
        const auto row = [&](int r, __m256& left, __m256& right) {
            const __m256 value = _mm256_broadcast_ss(a + r);
            left = _mm256_fmadd_ps(value, b0, left);
            right = _mm256_fmadd_ps(value, b1, right);
        };
        gemmEachRow(row, s00, s01, s10, s11, s20, s21, s30, s31, s40, s41, s50, s51);
    }
    gemmEachRow(
        [tile](int r, __m256 left, __m256 right) {
            _mm256_store_ps(tile + r * gemmTileColumns, left);
            _mm256_store_ps(tile + r * gemmTileColumns + 8, right);
        },
        s00, s01, s10, s11, s20, s21, s30, s31, s40, s41, s50, s51);
#else
    float sums[gemmTileRows][gemmTileColumns];
    std::copy_n(tile, gemmTileRows * gemmTileColumns, &sums[0][0]);
    for (int k = 0; k < depth; ++k, a += gemmTileRows, b += gemmTileColumns)
        for (int r = 0; r < gemmTileRows; ++r)
            for (int c = 0; c < gemmTileColumns; ++c)
                sums[r][c] += a[r] * b[c];
    std::copy_n(&sums[0][0], gemmTileRows * gemmTileColumns, tile);
#endif
}

#if defined(__AVX2__) && defined(__FMA__)
// The two polynomials (in x²) of the erf of Eigen's float packets, highest power first.
inline constexpr float geluErfNumerator[] = {-2.72614225801306e-10f, 2.77068142495902e-08f, -2.10102402082508e-06f,
    -5.69250639462346e-05f, -7.34990630326855e-04f, -2.95459980854025e-03f, -1.60960333262415e-02f};
inline constexpr float geluErfDenominator[] = {-1.45660718464996e-05f, -2.13374055278905e-04f, -1.68282697438203e-03f,
    -7.37332916720468e-03f, -1.42647390514189e-02f};

// GELU(v) = v · 0.5 · (1 + erf(v / √2)) over eight lanes, with that erf (`gelu`'s): its clamp to ±4, its two
// polynomials' multiply-adds and its division in its order, so that every lane has the bits `gelu` gives it, NaN
// included (the clamp's operands in Eigen's order keep it).
inline __m256 geluLanes(__m256 v)
{
    const __m256 scaled = _mm256_mul_ps(v, _mm256_set1_ps(float(M_SQRT1_2)));
    const __m256 x = _mm256_max_ps(_mm256_set1_ps(-4.0f), _mm256_min_ps(_mm256_set1_ps(4.0f), scaled));
    const __m256 x2 = _mm256_mul_ps(x, x);
    __m256 p = _mm256_set1_ps(geluErfNumerator[0]);
    for (size_t i = 1; i < std::size(geluErfNumerator); ++i)
        p = _mm256_fmadd_ps(x2, p, _mm256_set1_ps(geluErfNumerator[i]));
    p = _mm256_mul_ps(x, p);
    __m256 q = _mm256_set1_ps(geluErfDenominator[0]);
    for (size_t i = 1; i < std::size(geluErfDenominator); ++i)
        q = _mm256_fmadd_ps(x2, q, _mm256_set1_ps(geluErfDenominator[i]));
    const __m256 erf = _mm256_div_ps(p, q);
    return _mm256_mul_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.5f)), _mm256_add_ps(_mm256_set1_ps(1.0f), erf));
}

// v as it stands, rounded: the compiler may not fuse the multiplication that made it with the addition that follows
// into one multiply-add (GCC contracts vector expressions across statements), which would round once where the plain
// loops, whose bits the encoder's text was decoded with, round twice.
inline __m256 gemmRounded(__m256 v)
{
    asm("" : "+x"(v));
    return v;
}

// One tile row's 16 values (left, right) with the bias and the epilogue into out's first `columns`, in registers:
// the bias added, then GELU, then the residual, each rounded as the plain loops round it.
inline void gemmStoreRow(
    __m256 left, __m256 right, __m256 bias0, __m256 bias1, LinearEpilogue epilogue, float* out, int columns)
{
    left = _mm256_add_ps(gemmRounded(left), bias0);
    right = _mm256_add_ps(gemmRounded(right), bias1);
    if (epilogue.gelu) {
        left = gemmRounded(geluLanes(left));
        right = gemmRounded(geluLanes(right));
    }
    if (columns == gemmTileColumns) {
        if (epilogue.accumulate) {
            left = _mm256_add_ps(_mm256_loadu_ps(out), left);
            right = _mm256_add_ps(_mm256_loadu_ps(out + 8), right);
        }
        _mm256_storeu_ps(out, left);
        _mm256_storeu_ps(out + 8, right);
        return;
    }
    alignas(32) float v[gemmTileColumns];
    _mm256_store_ps(v, left);
    _mm256_store_ps(v + 8, right);
    for (int c = 0; c < columns; ++c)
        out[c] = epilogue.accumulate ? out[c] + v[c] : v[c];
}
#endif

// The tile's first `rows` rows and `columns` columns, with the panel's bias and the epilogue, into y.
inline void gemmStore(float* __restrict tile, int rows, int columns, const float* __restrict bias,
    LinearEpilogue epilogue, float* __restrict y, int yStride)
{
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 bias0 = _mm256_loadu_ps(bias);
    const __m256 bias1 = _mm256_loadu_ps(bias + 8);
    for (int r = 0; r < rows; ++r)
        gemmStoreRow(_mm256_load_ps(tile + r * gemmTileColumns), _mm256_load_ps(tile + r * gemmTileColumns + 8), bias0,
            bias1, epilogue, y + qsizetype(r) * yStride, columns);
#else
    for (int r = 0; r < rows; ++r) {
        float* __restrict v = tile + r * gemmTileColumns;
        for (int c = 0; c < gemmTileColumns; ++c)
            v[c] += bias[c];
        if (epilogue.gelu) {
            // The expression `gelu` evaluates, over a whole aligned tile row so that it takes no scalar steps.
            Eigen::Map<Eigen::Array<float, gemmTileColumns, 1>, Eigen::Aligned32> values(v);
            values = values * 0.5f * (1.0f + (values * float(M_SQRT1_2)).erf());
        }
        float* __restrict out = y + qsizetype(r) * yStride;
        if (columns == gemmTileColumns && epilogue.accumulate) {
            for (int c = 0; c < gemmTileColumns; ++c)
                out[c] += v[c];
        } else if (columns == gemmTileColumns) {
            for (int c = 0; c < gemmTileColumns; ++c)
                out[c] = v[c];
        } else {
            for (int c = 0; c < columns; ++c)
                out[c] = epilogue.accumulate ? out[c] + v[c] : v[c];
        }
    }
#endif
}

// count halves (a multiple of 16) to floats.
inline void widenHalves(const quint16* halves, size_t count, float* floats)
{
#if defined(__F16C__)
    for (size_t i = 0; i < count; i += 8)
        _mm256_store_ps(floats + i, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves + i))));
#else
    for (size_t i = 0; i < count; ++i)
        floats[i] = kernels::fromHalf(halves[i]);
#endif
}

// The 8-bit product (PackedPrecision::int8): x's rows quantised to 16-bit integers and the weights widened to 16
// bits, multiplied and added in pairs (one 32-bit lane of sums takes two columns' products), then scaled.
inline constexpr int gemmPairDepth = gemmDepth / 2;
// The VNNI kernel's slices with groups are deeper: its float sums go from memory to its registers and back once a
// slice, and the weights of a deeper slice, read again for each tile from the second-level cache, cost less than
// those trips (the encoder 0.973 × the time with 256 pairs, 0.982 × that again with 512, no faster with 1,024).
inline constexpr int gemmVnniGroupPairDepth = 512;
using GemmShorts = std::vector<qint16, WhisperAlignedAllocator<qint16>>;
using GemmSums = std::vector<qint32, WhisperAlignedAllocator<qint32>>;

// A row's pair of 16-bit values as the bits of one 32-bit lane.
inline qint32 gemmPairBits(const qint16* pair)
{
    qint32 both;
    std::memcpy(&both, pair, sizeof(both));
    return both;
}

// tile (6 × 16 sums, row-major) += a · b over `pairs` pairs of columns (= with fromZero): a holds each pair's six
// rows' two values side by side, b each pair's 16 outputs' two weights side by side. Integer sums: any order gives
// the same.
template <bool fromZero>
inline void gemmTileInt8Body(const qint16* a, const qint16* b, int pairs, qint32* tile)
{
#if defined(__AVX2__) && defined(__FMA__)
    const auto load = [tile](int at) {
        return fromZero ? _mm256_setzero_si256() : _mm256_load_si256(reinterpret_cast<const __m256i*>(tile + at));
    };
    __m256i s00 = load(0), s01 = load(8), s10 = load(16), s11 = load(24), s20 = load(32), s21 = load(40),
            s30 = load(48), s31 = load(56), s40 = load(64), s41 = load(72), s50 = load(80), s51 = load(88);
#pragma GCC unroll 2
    for (int j = 0; j < pairs; ++j, a += 2 * gemmTileRows, b += 2 * gemmTileColumns) {
        const __m256i b0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i b1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(b + 16));
        const auto row = [&](int r, __m256i& left, __m256i& right) {
            const __m256i value = _mm256_set1_epi32(gemmPairBits(a + 2 * r));
            left = _mm256_add_epi32(left, _mm256_madd_epi16(value, b0));
            right = _mm256_add_epi32(right, _mm256_madd_epi16(value, b1));
        };
        gemmEachRow(row, s00, s01, s10, s11, s20, s21, s30, s31, s40, s41, s50, s51);
    }
    gemmEachRow(
        [tile](int r, __m256i left, __m256i right) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(tile + r * gemmTileColumns), left);
            _mm256_store_si256(reinterpret_cast<__m256i*>(tile + r * gemmTileColumns + 8), right);
        },
        s00, s01, s10, s11, s20, s21, s30, s31, s40, s41, s50, s51);
#else
    if (fromZero)
        std::fill_n(tile, gemmTileRows * gemmTileColumns, 0);
    for (int j = 0; j < pairs; ++j, a += 2 * gemmTileRows, b += 2 * gemmTileColumns)
        for (int r = 0; r < gemmTileRows; ++r)
            for (int c = 0; c < gemmTileColumns; ++c)
                tile[r * gemmTileColumns + c] += qint32(a[2 * r]) * b[2 * c] + qint32(a[2 * r + 1]) * b[2 * c + 1];
#endif
}

// The kernels are never inlined into the part's loops, where GCC spilled the twelve sums inside the loop (the
// encoder 1.2 times slower).
[[gnu::noinline]] inline void gemmTileInt8(const qint16* a, const qint16* b, int pairs, qint32* tile)
{
    gemmTileInt8Body<false>(a, b, pairs, tile);
}

// tile (6 × 16 floats, row-major) += the integer sums of a · b over `pairs` pairs of columns (laid out as for
// gemmTileInt8), one group's, each output's scaled by its group's scale, added to the tile in the order of the
// groups. The sums are stored and converted after the loop: converted and added in the same expression, GCC spilled
// them inside the loop (0.75 times the speed).
[[gnu::noinline]] inline void gemmTileInt8Group(
    const qint16* a, const qint16* b, int pairs, const float* scales, float* tile)
{
    alignas(32) qint32 sums[gemmTileRows * gemmTileColumns];
    gemmTileInt8Body<true>(a, b, pairs, sums);
#if defined(__AVX2__) && defined(__FMA__)
    const __m256 scale0 = _mm256_load_ps(scales);
    const __m256 scale1 = _mm256_load_ps(scales + 8);
    for (int at = 0; at < gemmTileRows * gemmTileColumns; at += gemmTileColumns) {
        const __m256 left = _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + at)));
        const __m256 right = _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + at + 8)));
        _mm256_store_ps(tile + at, _mm256_fmadd_ps(left, scale0, _mm256_load_ps(tile + at)));
        _mm256_store_ps(tile + at + 8, _mm256_fmadd_ps(right, scale1, _mm256_load_ps(tile + at + 8)));
    }
#else
    for (int r = 0; r < gemmTileRows; ++r)
        for (int c = 0; c < gemmTileColumns; ++c)
            tile[r * gemmTileColumns + c] += float(sums[r * gemmTileColumns + c]) * scales[c];
#endif
}

// The integer products with AVX-512's VNNI multiply-adds of 16-bit pairs, for processors that have them (the
// kernels alone are compiled for them, and called only where the processor said it has them): one 512-bit register
// holds a pair's 16 outputs, so a tile of 12 rows keeps its sums in 12 registers (of 32) and each pair of the
// weights is loaded once for the 12 rows, each row's pair broadcast for its multiply-add. The sums are
// the same integers as gemmTileInt8Body's, and every float step after them is the AVX2 build's, so they give its
// bits.
inline constexpr int gemmVnniTileRows = 12;
// With groups, tiles of 7 rows against two panels at once (gemmTileVnniGroups).
inline constexpr int gemmVnniGroupTileRows = 7;
// The float products' tiles on the same processors, a 512-bit register of 16 outputs a row.
inline constexpr int gemmWideTileRows = 12;

#if defined(__AVX2__) && defined(__FMA__)
#define WHISPER_GEMM_VNNI [[gnu::target("avx512f,avx512bw,avx512vl,avx512vnni"), gnu::noinline]]
// Each of the 12 rows' statement, in turn: named registers, not an array (and no lambda, which would not have the
// kernels' instructions).
#define WHISPER_GEMM_VNNI_ROWS(step) \
    step(0) step(1) step(2) step(3) step(4) step(5) step(6) step(7) step(8) step(9) step(10) step(11)

// A row's pair of 16-bit values as one 32-bit lane, broadcast.
#define WHISPER_GEMM_VNNI_PAIR(a, r) _mm512_set1_epi32(gemmPairBits((a) + 2 * (r)))

// tile (12 × 16 sums, row-major) += a · b over `pairs` pairs (a holds each pair's 12 rows' two values side by side).
WHISPER_GEMM_VNNI inline void gemmTileVnni(const qint16* a, const qint16* b, int pairs, qint32* tile)
{
#define WHISPER_LOAD(r) __m512i s##r = _mm512_loadu_si512(tile + (r)*gemmTileColumns);
    WHISPER_GEMM_VNNI_ROWS(WHISPER_LOAD)
#undef WHISPER_LOAD
    for (int j = 0; j < pairs; ++j, a += 2 * gemmVnniTileRows, b += 2 * gemmTileColumns) {
        const __m512i weights = _mm512_loadu_si512(b);
#define WHISPER_STEP(r) s##r = _mm512_dpwssd_epi32(s##r, WHISPER_GEMM_VNNI_PAIR(a, r), weights);
        WHISPER_GEMM_VNNI_ROWS(WHISPER_STEP)
#undef WHISPER_STEP
    }
#define WHISPER_STORE(r) _mm512_storeu_si512(tile + (r)*gemmTileColumns, s##r);
    WHISPER_GEMM_VNNI_ROWS(WHISPER_STORE)
#undef WHISPER_STORE
}

#define WHISPER_GEMM_WIDE_STEP [[gnu::target("avx512f,avx512bw,avx512vl,avx512vnni"), gnu::always_inline]]
// The forms of GCC's intrinsics without a mask read an undefined register, which GCC 12 warns of: every lane under
// this one instead.
inline constexpr __mmask16 gemmWideLanes = 0xffff;

WHISPER_GEMM_WIDE_STEP inline __m512 gemmRoundedWide(__m512 v)
{
    asm("" : "+v"(v));
    return v;
}

// geluLanes in 16 lanes: each lane takes the same steps, so the same bits.
WHISPER_GEMM_WIDE_STEP inline __m512 geluLanesWide(__m512 v)
{
    const __m512 scaled = _mm512_mul_ps(v, _mm512_set1_ps(float(M_SQRT1_2)));
    const __m512 x = _mm512_maskz_max_ps(
        gemmWideLanes, _mm512_set1_ps(-4.0f), _mm512_maskz_min_ps(gemmWideLanes, _mm512_set1_ps(4.0f), scaled));
    const __m512 x2 = _mm512_mul_ps(x, x);
    __m512 p = _mm512_set1_ps(geluErfNumerator[0]);
    for (size_t i = 1; i < std::size(geluErfNumerator); ++i)
        p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(geluErfNumerator[i]));
    p = _mm512_mul_ps(x, p);
    __m512 q = _mm512_set1_ps(geluErfDenominator[0]);
    for (size_t i = 1; i < std::size(geluErfDenominator); ++i)
        q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(geluErfDenominator[i]));
    const __m512 erf = _mm512_div_ps(p, q);
    return _mm512_mul_ps(_mm512_mul_ps(v, _mm512_set1_ps(0.5f)), _mm512_add_ps(_mm512_set1_ps(1.0f), erf));
}

// Where the grouped products' last slice takes a tile's rows to y (gemmTileVnniGroups): each row's scale, each
// panel's bias, output columns (16, or fewer in the last panel) and the rows of the tile that y has.
struct GemmVnniFinish {
    const float* rowScales = nullptr;
    const float* bias[2] = {nullptr, nullptr};
    int columns[2] = {0, 0};
    LinearEpilogue epilogue;
    float* out = nullptr;
    int yStride = 0;
    int rows = 0;
};

// A row's 16 float sums times its row's scale, with the bias and the epilogue, into out's first `columns`: the
// steps of the store lambda and gemmStoreRow of packedLinearInt8Part, each rounded as they round it.
WHISPER_GEMM_WIDE_STEP inline void gemmFinishRowWide(
    __m512 sums, float rowScale, const float* bias, LinearEpilogue epilogue, float* out, int columns)
{
    __m512 v = _mm512_add_ps(gemmRoundedWide(_mm512_mul_ps(sums, _mm512_set1_ps(rowScale))), _mm512_loadu_ps(bias));
    if (epilogue.gelu)
        v = gemmRoundedWide(geluLanesWide(v));
    const __mmask16 lanes = columns >= gemmTileColumns ? gemmWideLanes : __mmask16((1u << columns) - 1);
    if (epilogue.accumulate)
        v = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, out), v);
    _mm512_mask_storeu_ps(out, lanes, v);
}
#undef WHISPER_GEMM_WIDE_STEP

// s += each 32-bit lane's two products of the pairs in x and w. Written out: in a loop within a loop, as a group's
// sums are made inside the loop over the groups, GCC copied every sum from one register to another at each pair.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vnni"), gnu::always_inline]] inline __m512i gemmAddPairProducts(
    __m512i s, __m512i x, __m512i w)
{
    asm("vpdpwssd %2, %1, %0" : "+v"(s) : "v"(x), "v"(w));
    return s;
}

// Each of the 7 rows' statement of the grouped products, in turn.
#define WHISPER_GEMM_VNNI_GROUP_ROWS(step) step(0) step(1) step(2) step(3) step(4) step(5) step(6)

// With `finish` (the last slice), the sums go on to y with their rows' scales, the bias and the epilogue, as
// packedLinearInt8Part's stores take them, in place of into the tiles.
// tiles[0] and, with two panels, tiles[1] (each 7 × 16 floats, row-major; with fromZero, not read: 0) += each
// group's integer sums of a · b over `pairs` pairs against panel slices b[0] and b[1] (groups of groupPairs, the
// last one shorter), scaled by the group's 16 scales of each panel (scales[i], one group after another), in the order
// of the groups, as gemmTileInt8Group adds them. a holds each pair's 7 rows' two values side by side. Each row's pair
// is broadcast once for both panels, and each sum stays in a register for the whole call: the 7 rows' 14 integer sums
// of a group and their 14 float sums, with the two slices' weights and a broadcast, take 31 of the 32 registers. A
// group's sums had been stored and converted from memory, and the broadcasts of a tile of 12 rows against one panel
// (one broadcast a multiply-add) had held it at two thirds of the multiply-adds' rate.
template <int panels>
WHISPER_GEMM_VNNI inline void gemmTileVnniGroups(const qint16* a, const qint16* const* b, int pairs, int groupPairs,
    const float* const* scales, float* const* tiles, bool fromZero, const GemmVnniFinish* finish)
{
    const qint16* b0 = b[0];
    const qint16* b1 = b[panels - 1];
    const float* scales0 = scales[0];
    const float* scales1 = scales[panels - 1];
#define WHISPER_LOAD(r)                                                                             \
    __m512 f##r = fromZero ? _mm512_setzero_ps() : _mm512_loadu_ps(tiles[0] + (r)*gemmTileColumns); \
    __m512 h##r = panels == 2 && !fromZero ? _mm512_loadu_ps(tiles[1] + (r)*gemmTileColumns) : _mm512_setzero_ps();
    WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_LOAD)
#undef WHISPER_LOAD
    for (int g = 0; g < pairs; g += groupPairs, scales0 += gemmTileColumns, scales1 += gemmTileColumns) {
        const int count = pairs - g < groupPairs ? pairs - g : groupPairs;
        // The group's first pair starts its sums.
        const __m512i first0 = _mm512_loadu_si512(b0);
        const __m512i first1 = _mm512_loadu_si512(b1);
#define WHISPER_START(r)                               \
    const __m512i x##r = WHISPER_GEMM_VNNI_PAIR(a, r); \
    __m512i s##r = _mm512_madd_epi16(x##r, first0);    \
    __m512i t##r = panels == 2 ? _mm512_madd_epi16(x##r, first1) : _mm512_setzero_si512();
        WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_START)
#undef WHISPER_START
        a += 2 * gemmVnniGroupTileRows;
        b0 += 2 * gemmTileColumns;
        b1 += 2 * gemmTileColumns;
        for (int j = 1; j < count;
             ++j, a += 2 * gemmVnniGroupTileRows, b0 += 2 * gemmTileColumns, b1 += 2 * gemmTileColumns) {
            const __m512i weights0 = _mm512_loadu_si512(b0);
            const __m512i weights1 = panels == 2 ? _mm512_loadu_si512(b1) : weights0;
#define WHISPER_STEP(r)                                    \
    {                                                      \
        const __m512i x = WHISPER_GEMM_VNNI_PAIR(a, r);    \
        s##r = gemmAddPairProducts(s##r, x, weights0);     \
        if (panels == 2)                                   \
            t##r = gemmAddPairProducts(t##r, x, weights1); \
    }
            WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_STEP)
#undef WHISPER_STEP
        }
        const __m512 scale0 = _mm512_loadu_ps(scales0);
        const __m512 scale1 = _mm512_loadu_ps(scales1);
        // The conversion's form without a mask reads an undefined register, which GCC 12 warns of.
#define WHISPER_ADD(r)                                                                       \
    f##r = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(__mmask16(0xffff), s##r), scale0, f##r); \
    if (panels == 2)                                                                         \
        h##r = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(__mmask16(0xffff), t##r), scale1, h##r);
        WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_ADD)
#undef WHISPER_ADD
    }
    if (finish) {
        const GemmVnniFinish& to = *finish;
#define WHISPER_FINISH(r)                                                                                            \
    if ((r) < to.rows) {                                                                                             \
        float* const row = to.out + qsizetype(r) * to.yStride;                                                       \
        gemmFinishRowWide(f##r, to.rowScales[r], to.bias[0], to.epilogue, row, to.columns[0]);                       \
        if (panels == 2)                                                                                             \
            gemmFinishRowWide(h##r, to.rowScales[r], to.bias[1], to.epilogue, row + gemmTileColumns, to.columns[1]); \
    }
        WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_FINISH)
#undef WHISPER_FINISH
        return;
    }
#define WHISPER_STORE(r)                                    \
    _mm512_storeu_ps(tiles[0] + (r)*gemmTileColumns, f##r); \
    if (panels == 2)                                        \
        _mm512_storeu_ps(tiles[1] + (r)*gemmTileColumns, h##r);
    WHISPER_GEMM_VNNI_GROUP_ROWS(WHISPER_STORE)
#undef WHISPER_STORE
}
#undef WHISPER_GEMM_VNNI_GROUP_ROWS

// tile (12 × 16 floats, row-major) += a (depth × 12) · b (depth × 16), one 512-bit register of sums a row: each sum's
// multiply-adds in the order of k, as gemmTile's, so the same bits at twice its lanes a multiply-add.
WHISPER_GEMM_VNNI inline void gemmTileWide(const float* a, const float* b, int depth, float* tile)
{
#define WHISPER_LOAD(r) __m512 s##r = _mm512_loadu_ps(tile + (r)*gemmTileColumns);
    WHISPER_GEMM_VNNI_ROWS(WHISPER_LOAD)
#undef WHISPER_LOAD
    for (int k = 0; k < depth; ++k, a += gemmWideTileRows, b += gemmTileColumns) {
        const __m512 weights = _mm512_loadu_ps(b);
#define WHISPER_STEP(r) s##r = _mm512_fmadd_ps(_mm512_set1_ps(a[r]), weights, s##r);
        WHISPER_GEMM_VNNI_ROWS(WHISPER_STEP)
#undef WHISPER_STEP
    }
#define WHISPER_STORE(r) _mm512_storeu_ps(tile + (r)*gemmTileColumns, s##r);
    WHISPER_GEMM_VNNI_ROWS(WHISPER_STORE)
#undef WHISPER_STORE
}
#undef WHISPER_GEMM_VNNI_PAIR
#undef WHISPER_GEMM_VNNI_ROWS
#undef WHISPER_GEMM_VNNI
#endif

// Rows [rowBegin, rowBegin + rowCount) of y against panels [panelBegin, panelEnd), in tiles of tileRows rows
// (gemmTileRows, or gemmWideTileRows for the AVX-512 kernel with avx512). `scratch` holds the band's packed rows,
// then on a 64-byte boundary its sums against one panel, then a slice of half panel widened.
template <int tileRows, bool avx512>
void packedLinearPart(const float* x, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int rowBegin, int rowCount, int panelBegin, int panelEnd, WhisperAlignedFloats& scratch)
{
    const int in = w.in;
    const int tiles = (rowCount + tileRows - 1) / tileRows;
    const size_t tileFloats = size_t(in) * tileRows;
    constexpr int tileSize = tileRows * gemmTileColumns;
    const size_t sumsAt = (tiles * tileFloats + 15) / 16 * 16;
    const size_t sumFloats = size_t(tiles) * tileSize;
    const size_t wideAt = sumsAt + sumFloats;
    const size_t needed = wideAt + (w.half() ? size_t(gemmDepth) * gemmTileColumns : 0);
    if (scratch.size() < needed)
        scratch.resize(needed);
    float* packed = scratch.data();
    float* sums = scratch.data() + sumsAt;
    float* wide = scratch.data() + wideAt;
    for (int t = 0; t < tiles; ++t) {
        float* a = packed + t * tileFloats;
        for (int r = 0; r < tileRows; ++r) {
            const int row = t * tileRows + r;
            if (row >= rowCount) {
                for (int k = 0; k < in; ++k)
                    a[size_t(k) * tileRows + r] = 0.0f;
                continue;
            }
            const float* source = x + qsizetype(rowBegin + row) * xStride;
            for (int k = 0; k < in; ++k)
                a[size_t(k) * tileRows + r] = source[k];
        }
    }
    for (int p = panelBegin; p < panelEnd; ++p) {
        const size_t panelAt = size_t(p) * in * gemmTileColumns;
        const int columns = std::min(gemmTileColumns, w.out - p * gemmTileColumns);
        std::fill_n(sums, sumFloats, 0.0f);
        for (int k = 0; k < in; k += gemmDepth) {
            const int depth = std::min(gemmDepth, in - k);
            const size_t sliceAt = panelAt + size_t(k) * gemmTileColumns;
            // Half panels leave the 32-bit ones empty: no offset is taken from those then.
            const float* b = wide;
            if (w.half()) {
                // Widened once for all the band's tiles.
                widenHalves(w.halfPanels.data() + sliceAt, size_t(depth) * gemmTileColumns, wide);
            } else {
                b = w.panels.data() + sliceAt;
            }
            for (int t = 0; t < tiles; ++t) {
                const float* const a = packed + t * tileFloats + size_t(k) * tileRows;
#if defined(__AVX2__) && defined(__FMA__)
                if constexpr (avx512) {
                    gemmTileWide(a, b, depth, sums + size_t(t) * tileSize);
                    continue;
                }
#endif
                gemmTile(a, b, depth, sums + size_t(t) * tileSize);
            }
        }
        for (int t = 0; t < tiles; ++t)
            gemmStore(sums + size_t(t) * tileSize, std::min(tileRows, rowCount - t * tileRows), columns,
                w.bias.data() + size_t(p) * gemmTileColumns, epilogue,
                y + qsizetype(rowBegin + t * tileRows) * yStride + p * gemmTileColumns, yStride);
    }
}

// count 8-bit weights (a multiple of 16) to 16 bits.
inline void widenInt8(const qint8* values, size_t count, qint16* wide)
{
#if defined(__AVX2__)
    for (size_t i = 0; i < count; i += 16)
        _mm256_store_si256(reinterpret_cast<__m256i*>(wide + i),
            _mm256_cvtepi8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(values + i))));
#else
    std::copy_n(values, count, wide);
#endif
}

// One row of x quantised to `levels` either side of zero (to nearest, ties to even) into a tile's column of pairs
// (every 2 × 6 values), giving the scale its integers are multiplied by. A row holding NaN or an infinity gives
// NaN, as the floats' sums would; one too small for its inverse to be finite gives zeros. The AVX2 build's vector
// steps give the integers and scale of the plain loops.
inline float quantizeGemmRow(const float* source, int in, float levels, int tileRows, qint16* a)
{
    const auto store = [a, tileRows](int k, float q) { a[size_t(k / 2) * 2 * tileRows + size_t(k % 2)] = qint16(q); };
    float largest = 0.0f;
    bool finite = true;
    int k = 0;
#if defined(__AVX2__)
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finiteBound = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 largestLanes = _mm256_setzero_ps();
    __m256 finiteLanes = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (; k + 8 <= in; k += 8) {
        const __m256 v = _mm256_and_ps(_mm256_loadu_ps(source + k), magnitude);
        largestLanes = _mm256_max_ps(largestLanes, v);
        finiteLanes = _mm256_and_ps(finiteLanes, _mm256_cmp_ps(v, finiteBound, _CMP_LE_OQ));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, largestLanes);
    for (float lane : lanes)
        largest = std::max(largest, lane);
    finite = _mm256_movemask_ps(finiteLanes) == 0xff;
#endif
    for (; k < in; ++k) {
        largest = std::max(largest, std::fabs(source[k]));
        finite = finite && std::isfinite(source[k]);
    }
    const float inverse = levels / largest;
    const bool usable = finite && largest > 0.0f && std::isfinite(inverse);
    k = 0;
    if (usable) {
#if defined(__AVX2__)
        const __m256 scale = _mm256_set1_ps(inverse);
        const __m256 high = _mm256_set1_ps(levels);
        const __m256 low = _mm256_set1_ps(-levels);
        for (; k + 8 <= in; k += 8) {
            const __m256 rounded = _mm256_round_ps(
                _mm256_mul_ps(_mm256_loadu_ps(source + k), scale), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256i q = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(rounded, low), high));
            alignas(16) qint16 values[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(values),
                _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
            for (int pair = 0; pair < 4; ++pair)
                std::memcpy(a + size_t(k / 2 + pair) * 2 * tileRows, values + 2 * pair, 2 * sizeof(qint16));
        }
#endif
        for (; k < in; ++k)
            store(k, std::clamp(std::nearbyint(source[k] * inverse), -levels, levels));
    } else {
        for (; k < in; ++k)
            store(k, 0.0f);
    }
    if (in % 2 != 0)
        store(in, 0.0f);
    if (!finite)
        return std::numeric_limits<float>::quiet_NaN();
    return usable ? largest / levels : 0.0f;
}

// Tiles of tileRows rows (gemmTileRows, or for the VNNI kernels with vnni gemmVnniGroupTileRows where the weights
// have groups and gemmVnniTileRows where not).
template <int tileRows, bool vnni>
void packedLinearInt8Part(const float* x, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int rowBegin, int rowCount, int panelBegin, int panelEnd, quint64 call)
{
    thread_local GemmShorts packed;
    // Whose rows `packed` holds: a call's number (packedLinearWith's) and its band's first row.
    thread_local quint64 packedCall = 0;
    thread_local int packedRowBegin = -1;
    thread_local GemmShorts wide;
    thread_local GemmSums sums;
    thread_local WhisperAlignedFloats rowScales;
    thread_local WhisperAlignedFloats tile;
    constexpr int tileSize = tileRows * gemmTileColumns;
    const int in = w.in;
    const int pairs = (in + 1) / 2;
    const int tiles = (rowCount + tileRows - 1) / tileRows;
    const size_t tileValues = size_t(pairs) * 2 * tileRows;
    packed.resize(size_t(tiles) * tileValues);
    rowScales.resize(size_t(tiles) * tileRows);
    // The slices' depth in pairs where the weights have groups.
    constexpr int groupSlicePairs = vnni ? gemmVnniGroupPairDepth : gemmPairDepth;
    // Room for a slice of each of two panels widened, however deep the slices.
    constexpr size_t wideSlice = size_t(std::max(gemmPairDepth, groupSlicePairs)) * 2 * gemmTileColumns;
    wide.resize(2 * wideSlice);
    sums.resize(size_t(tiles) * tileSize);
    tile.resize(tileSize);
    const float levels = float(w.activationLevels);
    // The buffers' addresses, taken once: a thread_local's is asked of the runtime at each use after a call that is
    // not inlined, as the kernels' are.
    qint16* const rowsAt = packed.data();
    qint16* const wideAt = wide.data();
    qint32* const sumsAt = sums.data();
    const bool quantized = packedCall == call && packedRowBegin == rowBegin;
    packedCall = call;
    packedRowBegin = rowBegin;
    for (int t = 0; t < tiles && !quantized; ++t) {
        for (int r = 0; r < tileRows; ++r) {
            const int row = t * tileRows + r;
            qint16* a = rowsAt + t * tileValues + 2 * r;
            if (row >= rowCount) {
                for (int j = 0; j < pairs; ++j)
                    a[size_t(j) * 2 * tileRows] = a[size_t(j) * 2 * tileRows + 1] = 0;
                rowScales[size_t(row)] = 0.0f;
                continue;
            }
            rowScales[size_t(row)] = quantizeGemmRow(x + qsizetype(rowBegin + row) * xStride, in, levels, tileRows, a);
        }
    }
    // Slice j (depth pairs) of panel p's weights as 16-bit integers: in place, or widened once for all the band's
    // tiles.
    // (the second of two panels taken together into the second half of the buffer).
    const auto slice = [&](int p, int j, int depth, int half = 0) -> const qint16* {
        const size_t at = (size_t(p) * pairs + size_t(j)) * 2 * gemmTileColumns;
        if (w.int16())
            return w.int16Panels.data() + at;
        qint16* const to = wideAt + size_t(half) * wideSlice;
        widenInt8(w.int8Panels.data() + at, size_t(depth) * 2 * gemmTileColumns, to);
        return to;
    };
    // Tile t of panel p with the bias and the epilogue into y: in the AVX2 build each row's 16 values from
    // value(r, its row's scale, left, right) and stored from the registers, else value(r, c, its row's scale) into
    // the tile first. The same products and sums, so the same bits.
    const auto store = [&](int p, int t, const auto& value) {
        const int columns = std::min(gemmTileColumns, w.out - p * gemmTileColumns);
        const int rows = std::min(tileRows, rowCount - t * tileRows);
        float* const out = y + qsizetype(rowBegin + t * tileRows) * yStride + p * gemmTileColumns;
        const float* const bias = w.bias.data() + size_t(p) * gemmTileColumns;
#if defined(__AVX2__) && defined(__FMA__)
        const __m256 bias0 = _mm256_loadu_ps(bias);
        const __m256 bias1 = _mm256_loadu_ps(bias + 8);
        for (int r = 0; r < rows; ++r) {
            __m256 left, right;
            value(r, rowScales[size_t(t) * tileRows + r], left, right);
            gemmStoreRow(left, right, bias0, bias1, epilogue, out + qsizetype(r) * yStride, columns);
        }
#else
        for (int r = 0; r < tileRows; ++r) {
            const float rowScale = rowScales[size_t(t) * tileRows + r];
            for (int c = 0; c < gemmTileColumns; ++c)
                tile[r * gemmTileColumns + c] = value(r, c, rowScale);
        }
        gemmStore(tile.data(), rows, columns, bias, epilogue, out, yStride);
#endif
    };
    // The VNNI kernels' tiles: 7 rows with groups, 12 without (packedLinearWith chooses).
    Q_ASSERT(!vnni || tileRows == (w.int8Group > 0 ? gemmVnniGroupTileRows : gemmVnniTileRows));
    if (w.int8Group > 0) {
        thread_local WhisperAlignedFloats groupSums;
        groupSums.resize(size_t(2) * tiles * tileSize);
        float* const groupSumsAt = groupSums.data();
        const int groupPairs = w.int8Group / 2;
        const int groups = (pairs + groupPairs - 1) / groupPairs;
        // The VNNI kernel takes two panels at once (the last alone when their count is odd).
        for (int p = panelBegin; p < panelEnd; p += vnni ? 2 : 1) {
            const int together = vnni && p + 1 < panelEnd ? 2 : 1;
            const auto panelSums
                = [&](int i, int t) { return groupSumsAt + (size_t(i) * tiles + size_t(t)) * tileSize; };
            // The VNNI kernel starts the first slice's sums from zero in its registers (most products are one
            // slice deep, their sums never in memory).
            if (!vnni)
                std::fill_n(groupSumsAt, size_t(together) * tiles * tileSize, 0.0f);
            for (int j = 0; j < pairs; j += groupSlicePairs) {
                const int depth = std::min(groupSlicePairs, pairs - j);
                const qint16* b[2] = {slice(p, j, depth), together == 2 ? slice(p + 1, j, depth, 1) : nullptr};
                // Groups never straddle a slice (their width divides its depth).
                const float* sliceScales[2];
                for (int i = 0; i < together; ++i)
                    sliceScales[i]
                        = w.int8Scales.data() + (size_t(p + i) * groups + size_t(j / groupPairs)) * gemmTileColumns;
                for (int t = 0; t < tiles; ++t) {
                    const qint16* const a = rowsAt + t * tileValues + size_t(j) * 2 * tileRows;
#if defined(__AVX2__) && defined(__FMA__)
                    if constexpr (vnni && tileRows == gemmVnniGroupTileRows) {
                        float* const tilesAt[2] = {panelSums(0, t), panelSums(1, t)};
                        // The last slice's sums go to y from the kernel's registers.
                        GemmVnniFinish finish;
                        const bool last = j + groupSlicePairs >= pairs;
                        if (last) {
                            finish.rowScales = rowScales.data() + size_t(t) * tileRows;
                            for (int i = 0; i < together; ++i) {
                                finish.bias[i] = w.bias.data() + size_t(p + i) * gemmTileColumns;
                                finish.columns[i] = std::min(gemmTileColumns, w.out - (p + i) * gemmTileColumns);
                            }
                            finish.epilogue = epilogue;
                            finish.out = y + qsizetype(rowBegin + t * tileRows) * yStride + p * gemmTileColumns;
                            finish.yStride = yStride;
                            finish.rows = std::min(tileRows, rowCount - t * tileRows);
                        }
                        if (together == 2)
                            gemmTileVnniGroups<2>(
                                a, b, depth, groupPairs, sliceScales, tilesAt, j == 0, last ? &finish : nullptr);
                        else
                            gemmTileVnniGroups<1>(
                                a, b, depth, groupPairs, sliceScales, tilesAt, j == 0, last ? &finish : nullptr);
                        continue;
                    }
#endif
                    for (int g = 0, s = 0; g < depth; g += groupPairs, ++s)
                        gemmTileInt8Group(a + size_t(g) * 2 * tileRows, b[0] + size_t(g) * 2 * gemmTileColumns,
                            std::min(groupPairs, depth - g), sliceScales[0] + size_t(s) * gemmTileColumns,
                            panelSums(0, t));
                }
            }
            // The VNNI kernel has stored them.
            for (int i = 0; i < together && !vnni; ++i) {
                for (int t = 0; t < tiles; ++t) {
                    const float* sum = panelSums(i, t);
#if defined(__AVX2__) && defined(__FMA__)
                    store(p + i, t, [sum](int r, float rowScale, __m256& left, __m256& right) {
                        const __m256 scale = _mm256_set1_ps(rowScale);
                        left = _mm256_mul_ps(_mm256_load_ps(sum + r * gemmTileColumns), scale);
                        right = _mm256_mul_ps(_mm256_load_ps(sum + r * gemmTileColumns + 8), scale);
                    });
#else
                    store(p + i, t,
                        [sum](int r, int c, float rowScale) { return sum[r * gemmTileColumns + c] * rowScale; });
#endif
                }
            }
        }
        return;
    }
    for (int p = panelBegin; p < panelEnd; ++p) {
        std::fill_n(sumsAt, size_t(tiles) * tileSize, 0);
        for (int j = 0; j < pairs; j += gemmPairDepth) {
            const int depth = std::min(gemmPairDepth, pairs - j);
            const qint16* b = slice(p, j, depth);
            for (int t = 0; t < tiles; ++t) {
                const qint16* const a = rowsAt + t * tileValues + size_t(j) * 2 * tileRows;
#if defined(__AVX2__) && defined(__FMA__)
                if constexpr (vnni && tileRows == gemmVnniTileRows) {
                    gemmTileVnni(a, b, depth, sumsAt + size_t(t) * tileSize);
                    continue;
                }
#endif
                gemmTileInt8(a, b, depth, sumsAt + size_t(t) * tileSize);
            }
        }
        const float* scales = w.int8Scales.data() + size_t(p) * gemmTileColumns;
        for (int t = 0; t < tiles; ++t) {
            const qint32* sum = sumsAt + size_t(t) * tileSize;
#if defined(__AVX2__) && defined(__FMA__)
            store(p, t, [sum, scales](int r, float rowScale, __m256& left, __m256& right) {
                const __m256 scale = _mm256_set1_ps(rowScale);
                const auto at = [sum, r](int c) {
                    return _mm256_cvtepi32_ps(
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(sum + r * gemmTileColumns + c)));
                };
                left = _mm256_mul_ps(at(0), gemmRounded(_mm256_mul_ps(scale, _mm256_load_ps(scales))));
                right = _mm256_mul_ps(at(8), gemmRounded(_mm256_mul_ps(scale, _mm256_load_ps(scales + 8))));
            });
#else
            store(p, t, [sum, scales](int r, int c, float rowScale) {
                return float(sum[r * gemmTileColumns + c]) * (rowScale * scales[c]);
            });
#endif
        }
    }
}

// vnni: the integer products with the VNNI kernels, in their tiles of gemmVnniTileRows.
template <bool vnni>
void packedLinearWith(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads)
{
    if (rows <= 0 || w.out <= 0)
        return;
    const int tileRows = !vnni ? gemmTileRows
        : !w.integer()         ? gemmWideTileRows
        : w.int8Group > 0      ? gemmVnniGroupTileRows
                               : gemmVnniTileRows;
    const int tiles = (rows + tileRows - 1) / tileRows;
    const int panels = (w.out + gemmTileColumns - 1) / gemmTileColumns;
    // The 8-bit product's rows are 16-bit integers.
    const qsizetype tileBytes
        = qsizetype(std::max(w.in, 1)) * tileRows * qsizetype(w.integer() ? sizeof(qint16) : sizeof(float));
    const int tilesInCache = int(std::max<qsizetype>(1, gemmBandBytes / tileBytes));
    // More parts than threads, taken in turn: a core that another process slows takes fewer of them.
    const int wanted = double(rows) * w.in * w.out < 1e6 || threads <= 1 ? 1 : 4 * threads;
    int bands = std::max((tiles + tilesInCache - 1) / tilesInCache, std::min(wanted, tiles));
    // Where a thread's share of the rows, packed, stays in the second-level cache, it is one band, and the panels
    // are shared out in its place: the thread quantises its rows once and reads each panel once, where bands of
    // their own read every panel again.
    const int tilesPerThread = (tiles + threads - 1) / threads;
    if (w.integer() && w.int8Group > 0 && wanted > 1 && tilesPerThread * tileBytes <= gemmThreadBandBytes)
        bands = std::min(threads, tiles);
    const int tilesPerBand = (tiles + bands - 1) / bands;
    bands = (tiles + tilesPerBand - 1) / tilesPerBand;
    // Few rows: the panels are shared out too.
    int groups = bands >= wanted ? 1 : std::min(panels, (wanted + bands - 1) / bands);
    const int panelsPerGroup = (panels + groups - 1) / groups;
    groups = (panels + panelsPerGroup - 1) / panelsPerGroup;
    // This call's number: a thread that takes several parts of a band quantises its rows for the first alone.
    static std::atomic<quint64> calls{0};
    const quint64 call = ++calls;
    const auto part = [&](int index) {
        thread_local WhisperAlignedFloats scratch;
        const int band = index / groups;
        const int group = index % groups;
        const int rowBegin = band * tilesPerBand * tileRows;
        const int panelBegin = group * panelsPerGroup;
        const int rowCount = std::min(rows - rowBegin, tilesPerBand * tileRows);
        const int panelEnd = std::min(panels, panelBegin + panelsPerGroup);
        if (w.integer()) {
            if constexpr (vnni) {
                if (w.int8Group > 0)
                    packedLinearInt8Part<gemmVnniGroupTileRows, true>(
                        x, xStride, w, y, yStride, epilogue, rowBegin, rowCount, panelBegin, panelEnd, call);
                else
                    packedLinearInt8Part<gemmVnniTileRows, true>(
                        x, xStride, w, y, yStride, epilogue, rowBegin, rowCount, panelBegin, panelEnd, call);
            } else
                packedLinearInt8Part<gemmTileRows, false>(
                    x, xStride, w, y, yStride, epilogue, rowBegin, rowCount, panelBegin, panelEnd, call);
        } else if constexpr (vnni) {
            packedLinearPart<gemmWideTileRows, true>(
                x, xStride, w, y, yStride, epilogue, rowBegin, rowCount, panelBegin, panelEnd, scratch);
        } else {
            packedLinearPart<gemmTileRows, false>(
                x, xStride, w, y, yStride, epilogue, rowBegin, rowCount, panelBegin, panelEnd, scratch);
        }
    };
    if (wanted == 1) {
        for (int index = 0; index < bands * groups; ++index)
            part(index);
        return;
    }
    parallelFor(bands * groups, part);
}

inline void packedLinear(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads)
{
    packedLinearWith<false>(x, rows, xStride, w, y, yStride, epilogue, threads);
}

#if defined(__AVX2__) && defined(__FMA__)
inline void packedLinearVnni(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads)
{
    packedLinearWith<true>(x, rows, xStride, w, y, yStride, epilogue, threads);
}
#endif

} // namespace orvix::whispermath::WHISPER_MATH_NAMESPACE
