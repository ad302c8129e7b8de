#pragma once

// The attention kernels of each instruction path, for WhisperAttention.cpp's dispatch, and what they share.

#include "WhisperAttention.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace orvix::whisperkernels::attentionpaths {

struct AttentionKernels {
    AttendFunction attend;
    // The largest of `count` values, NaN left aside.
    float (*largest)(const float* x, int count);
    // Σ exp(x[i] − top) over `count` values, in double precision.
    double (*sumExp)(const float* x, int count, float top);
    void (*toHalves)(const float* x, std::ptrdiff_t count, quint16* out);
    void (*fromHalves)(const quint16* x, std::ptrdiff_t count, float* out);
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

} // namespace orvix::whisperkernels::attentionpaths
