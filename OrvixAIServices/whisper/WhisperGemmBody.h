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

#include "kernels/WhisperKernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace orvix::whispermath::WHISPER_MATH_NAMESPACE {

inline constexpr int gemmTileRows = 6;
inline constexpr int gemmTileColumns = packedPanelWidth;
// A band's packed rows are kept under this size, for the second-level cache (512 KB and more on the processors
// we run on) to hold them beside a panel.
inline constexpr qsizetype gemmBandBytes = 160 * 1024;
// The depth of a slice: a panel's slice (16 KB) stays in the first-level cache while the band's tiles pass.
inline constexpr int gemmDepth = 256;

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
        row(0, s00, s01);
        row(1, s10, s11);
        row(2, s20, s21);
        row(3, s30, s31);
        row(4, s40, s41);
        row(5, s50, s51);
    }
    for (const auto& [offset, sum] : {std::pair{0, s00}, {8, s01}, {16, s10}, {24, s11}, {32, s20}, {40, s21},
             {48, s30}, {56, s31}, {64, s40}, {72, s41}, {80, s50}, {88, s51}})
        _mm256_store_ps(tile + offset, sum);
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

// The tile's first `rows` rows and `columns` columns, with the panel's bias and the epilogue, into y.
inline void gemmStore(float* __restrict tile, int rows, int columns, const float* __restrict bias,
    LinearEpilogue epilogue, float* __restrict y, int yStride)
{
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
}

// count halves (a multiple of 16) to floats.
inline void widenHalves(const quint16* halves, size_t count, float* floats)
{
#if defined(__F16C__)
    for (size_t i = 0; i < count; i += 8)
        _mm256_store_ps(floats + i, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves + i))));
#else
    for (size_t i = 0; i < count; ++i)
        floats[i] = whisperkernels::fromHalf(halves[i]);
#endif
}

// Rows [rowBegin, rowBegin + rowCount) of y against panels [panelBegin, panelEnd). `scratch` holds the band's
// packed rows, then on a 64-byte boundary its sums against one panel, then a slice of half panel widened.
inline void packedLinearPart(const float* x, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int rowBegin, int rowCount, int panelBegin, int panelEnd, WhisperAlignedFloats& scratch)
{
    const int in = w.in;
    const int tiles = (rowCount + gemmTileRows - 1) / gemmTileRows;
    const size_t tileFloats = size_t(in) * gemmTileRows;
    constexpr int tileSize = gemmTileRows * gemmTileColumns;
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
        for (int r = 0; r < gemmTileRows; ++r) {
            const int row = t * gemmTileRows + r;
            if (row >= rowCount) {
                for (int k = 0; k < in; ++k)
                    a[size_t(k) * gemmTileRows + r] = 0.0f;
                continue;
            }
            const float* source = x + qsizetype(rowBegin + row) * xStride;
            for (int k = 0; k < in; ++k)
                a[size_t(k) * gemmTileRows + r] = source[k];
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
            for (int t = 0; t < tiles; ++t)
                gemmTile(packed + t * tileFloats + size_t(k) * gemmTileRows, b, depth, sums + size_t(t) * tileSize);
        }
        for (int t = 0; t < tiles; ++t)
            gemmStore(sums + size_t(t) * tileSize, std::min(gemmTileRows, rowCount - t * gemmTileRows), columns,
                w.bias.data() + size_t(p) * gemmTileColumns, epilogue,
                y + qsizetype(rowBegin + t * gemmTileRows) * yStride + p * gemmTileColumns, yStride);
    }
}

inline void packedLinear(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads)
{
    if (rows <= 0 || w.out <= 0)
        return;
    const int tiles = (rows + gemmTileRows - 1) / gemmTileRows;
    const int panels = (w.out + gemmTileColumns - 1) / gemmTileColumns;
    const qsizetype tileBytes = qsizetype(std::max(w.in, 1)) * gemmTileRows * qsizetype(sizeof(float));
    const int tilesInCache = int(std::max<qsizetype>(1, gemmBandBytes / tileBytes));
    // More parts than threads, taken in turn: a core that another process slows takes fewer of them.
    const int wanted = double(rows) * w.in * w.out < 1e6 || threads <= 1 ? 1 : 4 * threads;
    int bands = std::max((tiles + tilesInCache - 1) / tilesInCache, std::min(wanted, tiles));
    const int tilesPerBand = (tiles + bands - 1) / bands;
    bands = (tiles + tilesPerBand - 1) / tilesPerBand;
    // Few rows: the panels are shared out too.
    int groups = bands >= wanted ? 1 : std::min(panels, (wanted + bands - 1) / bands);
    const int panelsPerGroup = (panels + groups - 1) / groups;
    groups = (panels + panelsPerGroup - 1) / panelsPerGroup;
    const auto part = [&](int index) {
        thread_local WhisperAlignedFloats scratch;
        const int band = index / groups;
        const int group = index % groups;
        const int rowBegin = band * tilesPerBand * gemmTileRows;
        const int panelBegin = group * panelsPerGroup;
        packedLinearPart(x, xStride, w, y, yStride, epilogue, rowBegin,
            std::min(rows - rowBegin, tilesPerBand * gemmTileRows), panelBegin,
            std::min(panels, panelBegin + panelsPerGroup), scratch);
    };
    if (wanted == 1) {
        for (int index = 0; index < bands * groups; ++index)
            part(index);
        return;
    }
    parallelFor(bands * groups, part);
}

} // namespace orvix::whispermath::WHISPER_MATH_NAMESPACE
