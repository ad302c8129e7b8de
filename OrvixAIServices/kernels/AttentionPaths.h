#pragma once

// The attention kernels of each instruction path, for AttentionKernels.cpp's dispatch, and what they share.

#include "AttentionKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace orvix::kernels::attentionpaths {

// Below 2^-100 a largest magnitude's inverse times the levels would pass the largest float (and multiply its values
// to infinities that round to the most negative level): those values are first scaled up by 2^64, exactly, and the
// inverse taken of the scaled largest. Every other value is multiplied by 1, which changes no bit.
inline constexpr float attentionPrescaleBelow = 0x1p-100f;
inline constexpr float attentionPrescaleUp = 0x1p64f;
inline float attentionPrescale(float largest)
{
    return largest < attentionPrescaleBelow ? attentionPrescaleUp : 1.0f;
}

struct AttentionKernels {
    AttendFunction attend;
    // The largest of `count` values, NaN left aside.
    float (*largest)(const float* x, int count);
    // Σ exp(x[i] − top) over `count` values, in double precision.
    double (*sumExp)(const float* x, int count, float top);
    void (*toHalves)(const float* x, std::ptrdiff_t count, quint16* out);
    void (*fromHalves)(const quint16* x, std::ptrdiff_t count, float* out);
    // The integer attention and what packs its keys and values; none on a path without multiply-adds of 16-bit
    // pairs, where the floats are faster.
    AttendIntegersFunction attendIntegers;
    // `rows` rows of `count` floats (`stride` apart), each rounded to integers within ±levels over a scale of its
    // own (its largest magnitude over `levels`, into `scales`), into rows of `outCount` (`outStride` apart; those
    // past `count` zeros). A row with a NaN or an infinity gives zeros and a NaN scale; a row of zeros the scale 0.
    void (*quantiseRows)(const float* x, int rows, int stride, int count, int levels, qint16* out, int outCount,
        int outStride, float* scales);
    // One tile of values, `n` rows (at most a tile's) of `count` floats `stride` apart: each column rounded within
    // ±levels over a scale of its own (into `scales`), laid out as IntegerAttentionOperands' values (the pairs of
    // keys past `n` zeros). A column with a NaN or an infinity gives zeros and a NaN scale.
    void (*quantiseValueTile)(const float* v, int n, int stride, int count, int levels, qint16* packed, float* scales);
};

const AttentionKernels& plainAttention();
#if defined(__x86_64__)
const AttentionKernels& avx2Attention();
// The AVX2 path's bits in 16 lanes, for processors with AVX-512 F, BW and VL (chosen where they have VNNI too).
const AttentionKernels& avx512Attention();
#endif

// exp(x) as the vector paths compute it, lane by lane: 2^n · p(r) with x = n·ln 2 + r, |r| ≤ ln 2 / 2, p of
// degree 6 (within two ulps); 0 below −87.3 (where a float's normal exponents end) and for −∞, +∞ above 88 (the
// few values above it that would still fit included), NaN for NaN.
constexpr float expLowest = -87.33654f;
constexpr float expHighest = 88.0f;
constexpr float expLog2e = 1.44269504088896341f;
constexpr float expLn2High = 0.693359375f;
constexpr float expLn2Low = -2.12194440e-4f;
constexpr float expPolynomial[6]
    = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

inline float plainExp(float x)
{
    if (!(x >= expLowest))
        return std::isnan(x) ? x : 0.0f;
    if (x > expHighest)
        return std::numeric_limits<float>::infinity();
    const float n = std::nearbyint(x * expLog2e);
    float r = x - n * expLn2High;
    r = r - n * expLn2Low;
    float p = expPolynomial[0];
    for (int i = 1; i < 6; ++i)
        p = p * r + expPolynomial[i];
    const float y = p * (r * r) + (r + 1.0f);
    const std::uint32_t bits = std::uint32_t(int(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return y * scale;
}

// Per-thread room for a block of query rows: their scaled queries, sums and one tile of scores each.
struct AttentionScratch {
    std::vector<float> queries, sums;
    float* reserve(int rows, int headDim)
    {
        const std::size_t size = std::size_t(rows) * std::size_t(headDim);
        if (queries.size() < size) {
            queries.resize(size);
            sums.resize(size);
        }
        return queries.data();
    }
};

// The vector paths take a head's query rows in blocks of six, then the rows left by their count: kernels[R] attends
// R rows from a row on (its queries and sums in the scratch), kernels[6] a whole block. Every path takes the same
// blocks, so a row's bits depend neither on the path's blocking nor on the rows beside it.
constexpr int attentionRowBlock = 6;
using AttendRowsFunction = void (*)(const AttentionHead& h, int row0, float* queries, float* sums);
inline void attendHeadInBlocks(const AttentionHead& h, const AttendRowsFunction (&kernels)[attentionRowBlock + 1])
{
    thread_local AttentionScratch scratch;
    float* queries = scratch.reserve(attentionRowBlock, h.headDim);
    float* sums = scratch.sums.data();
    int r = 0;
    for (; r + attentionRowBlock <= h.rows; r += attentionRowBlock)
        kernels[attentionRowBlock](h, r, queries, sums);
    if (r < h.rows)
        kernels[h.rows - r](h, r, queries, sums);
}

// A vector path's attention, given its kernels for R rows (`Path::rows<HalfKeys, HalfValues, R>`, R from 1 to
// attentionRowBlock) for each form of keys and values, floats or halves: the head's form chooses them.
template <typename Path, bool HalfKeys, bool HalfValues>
void attendHeadInBlocksWith(const AttentionHead& h)
{
    static constexpr AttendRowsFunction kernels[attentionRowBlock + 1]
        = {nullptr, Path::template rows<HalfKeys, HalfValues, 1>, Path::template rows<HalfKeys, HalfValues, 2>,
            Path::template rows<HalfKeys, HalfValues, 3>, Path::template rows<HalfKeys, HalfValues, 4>,
            Path::template rows<HalfKeys, HalfValues, 5>, Path::template rows<HalfKeys, HalfValues, attentionRowBlock>};
    attendHeadInBlocks(h, kernels);
}

template <typename Path>
void attendWithRowKernels(const AttentionHead& h)
{
    if (h.halfKeys)
        h.halfValues ? attendHeadInBlocksWith<Path, true, true>(h) : attendHeadInBlocksWith<Path, true, false>(h);
    else
        h.halfValues ? attendHeadInBlocksWith<Path, false, true>(h) : attendHeadInBlocksWith<Path, false, false>(h);
}

// The integer attention's forms of a head's keys and values. Keys: whole tiles, each its column pairs one after
// another, each pair's 64 keys side by side (a key's two elements in one 32-bit lane, an odd head's last with a
// zero), and a scale a key. Values: whole tiles, each its pairs of keys one after another, each pair's columns side
// by side (a column's two values in one lane), and a scale a column of each tile.
inline int integerAttentionPairs(int headDim)
{
    return (headDim + 1) / 2;
}
struct IntegerAttentionOperands {
    std::vector<qint16> keys, values, rounded;
    std::vector<float> keyScales, valueScales;
};

// Per-thread room for a block of the integer attention's query rows: their scaled queries, then those in integers
// with their scales, and their sums.
struct IntegerAttentionScratch {
    std::vector<float> queries, sums, queryScales;
    std::vector<qint16> quantised;
    void reserve(int rows, int headDim)
    {
        const std::size_t size = std::size_t(rows) * std::size_t(headDim);
        if (queries.size() < size) {
            queries.resize(size);
            sums.resize(size);
            quantised.resize(std::size_t(rows) * 2 * std::size_t(integerAttentionPairs(headDim)));
            queryScales.resize(std::size_t(rows));
        }
    }
};

// The head's keys and values in those forms, by the path's kernels.
inline void packIntegerAttentionOperands(
    const AttentionKernels& kernels, const IntegerAttentionHead& h, IntegerAttentionOperands& operands)
{
    const int d = h.headDim;
    const int pairs = integerAttentionPairs(d);
    const int tiles = (h.kvRows + attentionKeyTile - 1) / attentionKeyTile;
    const std::size_t tileRows = std::size_t(tiles) * attentionKeyTile;
    operands.keys.resize(tileRows * 2 * std::size_t(pairs));
    operands.rounded.resize(operands.keys.size());
    operands.keyScales.resize(tileRows);
    operands.values.resize(tileRows * std::size_t(d));
    operands.valueScales.resize(std::size_t(tiles) * std::size_t(d));
    // Each key row rounded in place first, then its pairs (one 32-bit lane each) moved to their tiles' columns.
    kernels.quantiseRows(h.k, h.kvRows, h.kStride, d, integerAttentionLevels(2 * pairs), operands.rounded.data(),
        2 * pairs, 2 * pairs, operands.keyScales.data());
    std::fill(operands.rounded.begin() + std::ptrdiff_t(h.kvRows) * 2 * pairs, operands.rounded.end(), qint16(0));
    std::fill(operands.keyScales.begin() + h.kvRows, operands.keyScales.end(), 0.0f);
    for (std::size_t j = 0; j < tileRows; ++j) {
        const qint16* from = operands.rounded.data() + j * 2 * std::size_t(pairs);
        qint16* to = operands.keys.data() + (j / attentionKeyTile) * attentionKeyTile * 2 * std::size_t(pairs)
            + 2 * (j % attentionKeyTile);
        for (int p = 0; p < pairs; ++p)
            std::memcpy(to + std::ptrdiff_t(p) * 2 * attentionKeyTile, from + 2 * p, 2 * sizeof(qint16));
    }
    const int levels = integerAttentionLevels(attentionKeyTile);
    for (int t = 0; t < tiles; ++t)
        kernels.quantiseValueTile(h.v + std::ptrdiff_t(t) * attentionKeyTile * h.vStride,
            std::min(attentionKeyTile, h.kvRows - t * attentionKeyTile), h.vStride, d, levels,
            operands.values.data() + std::ptrdiff_t(t) * attentionKeyTile * d,
            operands.valueScales.data() + std::ptrdiff_t(t) * d);
}

// A block of R rows' start: their queries times 1/√d rounded by the path's `quantiseRows` (pairs into
// scratch.quantised, scales into scratch.queryScales), their sums cleared, their maxima −∞ and totals 0.
template <int R>
struct IntegerRowsStart {
    float top[R];
    float total[R];
    bool poisoned[R];
    template <typename QuantiseRows>
    IntegerRowsStart(
        const IntegerAttentionHead& h, int row0, IntegerAttentionScratch& scratch, QuantiseRows quantiseRows)
    {
        const int d = h.headDim;
        const int pairs = integerAttentionPairs(d);
        const float scale = 1.0f / std::sqrt(float(d));
        float* queries = scratch.queries.data();
        for (int r = 0; r < R; ++r) {
            const float* q = h.q + std::ptrdiff_t(row0 + r) * h.qStride;
            for (int c = 0; c < d; ++c)
                queries[std::ptrdiff_t(r) * d + c] = q[c] * scale;
            top[r] = -std::numeric_limits<float>::infinity();
            total[r] = 0.0f;
            poisoned[r] = false;
        }
        quantiseRows(queries, R, d, d, integerAttentionLevels(2 * pairs), scratch.quantised.data(), 2 * pairs,
            2 * pairs, scratch.queryScales.data());
        std::fill_n(scratch.sums.data(), std::ptrdiff_t(R) * d, 0.0f);
    }
};

// The integer attention's blocks of rows, as attendHeadInBlocks takes the floats': kernels[R] attends R rows from a
// row on, over the operands packed for the part. Each row's integers and sums are its own, so its bits depend
// neither on the blocks nor on the rows beside it.
using AttendIntegerRowsFunction = void (*)(const IntegerAttentionHead& h, const IntegerAttentionOperands& operands,
    int row0, IntegerAttentionScratch& scratch);
template <typename Path>
void attendIntegersInBlocks(const AttentionKernels& kernels, const IntegerAttentionHead& h)
{
    static constexpr AttendIntegerRowsFunction blocks[attentionRowBlock + 1] = {nullptr, Path::template integerRows<1>,
        Path::template integerRows<2>, Path::template integerRows<3>, Path::template integerRows<4>,
        Path::template integerRows<5>, Path::template integerRows<attentionRowBlock>};
    thread_local IntegerAttentionOperands operands;
    packIntegerAttentionOperands(kernels, h, operands);
    thread_local IntegerAttentionScratch scratch;
    scratch.reserve(attentionRowBlock, h.headDim);
    int r = 0;
    for (; r + attentionRowBlock <= h.rows; r += attentionRowBlock)
        blocks[attentionRowBlock](h, operands, r, scratch);
    if (r < h.rows)
        blocks[h.rows - r](h, operands, r, scratch);
}

} // namespace orvix::kernels::attentionpaths
