#pragma once

#include "kernels/AlignedAllocator.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

// The numeric steps of the Whisper runtime over row-major 32-bit float buffers. Each is compiled twice, for
// processors with AVX2 and FMA and for any x86-64, and the first call picks the build this processor runs.

namespace orvix {

// Floats on 64-byte boundaries. Eigen's vectorised loops take scalar steps up to the first aligned element, so the
// same values at two addresses can round differently: a decoder's buffers aligned alike make its logits the same
// bits in every state and whether its tokens go one by one or together.
template <typename T>
using WhisperAlignedAllocator = kernels::AlignedAllocator<T>;
using WhisperAlignedFloats = std::vector<float, WhisperAlignedAllocator<float>>;

} // namespace orvix

namespace orvix::whispermath {

// y (rows × out) = x (rows × in) · wᵀ (+ bias when not null), w being out × in as checkpoints store it.
void linear(const float* x, int rows, int in, const float* w, int out, const float* bias, float* y, int threads);

// A weight matrix (out × in, as checkpoints store it) laid out once for `packedLinear`: panels of
// `packedPanelWidth` output rows, each of the `in` columns giving the panel's weights side by side, the last panel
// padded with zeros; the bias (zeros where there is none) padded alike.
inline constexpr int packedPanelWidth = 16;
// How a packed matrix holds its weights.
enum class PackedPrecision {
    f32,
    f16, // IEEE halves, rounded to nearest (ties to even), widened a slice at a time as the product reads them
    // 8-bit integers with a scale per output (its largest magnitude over 127, rounded to nearest), or per group of
    // an output's columns, and each row of x quantised as the product reads it to integers with a scale of its
    // own: the sums are exact integers (a group's, then added in floats in the order of the columns), so that they
    // do not depend on how the work is shared out either.
    int8,
    // The same with 16-bit integers in place of the 8-bit ones, at as many levels as keep a group's sums within 32
    // bits beside rows of x at as many (`int16WeightLevels`): the same integer products, with weights as fine as
    // halves for the largest of each group, in the halves' memory.
    int16,
};
struct PackedWeights {
    int out = 0;
    int in = 0;
    WhisperAlignedFloats panels; // ceil(out / packedPanelWidth) × in × packedPanelWidth
    // Or so in IEEE halves.
    std::vector<quint16, WhisperAlignedAllocator<quint16>> halfPanels;
    // Or in 8-bit integers, the columns taken in pairs (in rounded up to even): for each pair, the panel's outputs
    // one after another, each with its two weights side by side (ceil(out / packedPanelWidth) × in × 16 values).
    std::vector<qint8, WhisperAlignedAllocator<qint8>> int8Panels;
    // Or so in 16-bit integers, within ±weightLevels.
    std::vector<qint16, WhisperAlignedAllocator<qint16>> int16Panels;
    int weightLevels = 0;
    // Each output's scale, out rounded up to the panel width; with groups, for each panel its 16 outputs' scales
    // of the first group, then of the next.
    WhisperAlignedFloats int8Scales;
    // Columns that share a scale, from the first on (the last group may be shorter); 0 for one scale per output.
    int int8Group = 0;
    // The largest magnitude a row of x is quantised to: 127 for 8-bit values, or more where the sums over `in`
    // stay within 32 bits (the products use 16-bit lanes either way).
    int activationLevels = 0;
    WhisperAlignedFloats bias; // out rounded up to the panel width

    bool half() const { return !halfPanels.empty(); }
    bool int8() const { return !int8Panels.empty(); }
    bool int16() const { return !int16Panels.empty(); }
    bool integer() const { return int8() || int16(); }
    size_t bytes() const
    {
        return (panels.size() + bias.size() + int8Scales.size()) * sizeof(float)
            + (halfPanels.size() + int16Panels.size()) * sizeof(quint16) + int8Panels.size();
    }
};
// The most levels a row of x may be quantised to for products over `in` columns of 8-bit weights: every sum of
// in products of at most that many levels and 127 (or weightLevels) stays within a 32-bit integer, and each value
// within 16 bits.
int int8ActivationLevelsBound(int in, int weightLevels = 127);
// The levels of PackedPrecision::int16's weights for sums over `columns` (a group, or in): those of its rows of x
// and its weights alike, as many as keep the sums within 32 bits, at most 32,767.
int int16WeightLevels(int columns);
// Packs out × in weights given a row at a time: readRow(r, row) writes the `in` weights of output r. `bias` may be
// null. With int8 (and int16 alike), the rows of x are quantised to `activationLevels` levels either side of zero
// (8-bit values at 127), at most int8ActivationLevelsBound of the columns one integer sum runs over (`in`, or a group),
// which 0 stands for: the same speed as 127 and closer to the floats. `int8Group` columns of an output share a scale
// (their largest magnitude over 127): a power of two from 2 to 256, so that no group straddles the product's
// slices (256 deep, 1,024 in the VNNI build's); 0 gives one scale per output. A single large weight then coarsens its
// group alone, not its whole row; the groups' sums are converted to floats and scaled one by one.
PackedWeights packWeights(int out, int in, const std::function<void(int r, float* row)>& readRow, const float* bias,
    PackedPrecision precision = PackedPrecision::f32, int activationLevels = 0, int int8Group = 0);

// What `packedLinear` does with each value v = x·wᵀ + bias before it is stored.
struct LinearEpilogue {
    bool gelu = false; // v becomes GELU(v), as `gelu` computes it
    bool accumulate = false; // y += v in place of y = v (a residual added as the product is made)
};
// y (rows × w.out, rows yStride floats apart) from x (rows × w.in, rows xStride floats apart: overlapping rows
// give a convolution's windows without copying them). Each value has the same bits for any number of threads.
void packedLinear(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads);

// Multi-head attention of each query row over every key row (no mask), softmax(q·kᵀ / √headDim)·v per head;
// rows are `stride` floats apart so that q, k and v may be column ranges of one buffer. Fused and tiled
// (kernels/AttentionKernels.h): no score matrix is made, and each query row has the same bits whichever
// rows are computed with it and on however many threads.
struct AttentionInput {
    const float* q = nullptr;
    int qRows = 0;
    int qStride = 0;
    const float* k = nullptr;
    int kStride = 0;
    const float* v = nullptr;
    int vStride = 0;
    int kvRows = 0;
    int heads = 0;
    int headDim = 0;
    // In place of k: every head's keys already packed (kernels::packAttentionKeys), head after head
    // `packedHeadStride` elements apart, in floats or halves.
    const void* packedKeys = nullptr;
    bool halfKeys = false;
    qsizetype packedHeadStride = 0;
    // In place of v: values in half precision, rows vStride apart.
    const quint16* halfValues = nullptr;
    // When not 0, the values (v or halfValues) are head after head this many elements apart, not column ranges:
    // head h's rows from v + h · valuesHeadStride.
    qsizetype valuesHeadStride = 0;
    // The keys and values as rows (k and v, not packed or halves) taken in 16-bit integers
    // (kernels::attendIntegersFunction) where the instruction path has them: faster, other bits.
    bool integers = false;
};
void attention(const AttentionInput& input, float* out, int outStride, int threads);

// The exact GELU, x·Φ(x), in place.
void gelu(float* x, qsizetype count);
// Each row normalised to zero mean and unit variance (ε 1e-5), then scaled and shifted.
void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y);
// The same with the rows shared over `threads`: each row's norm is its own, so the same bits.
void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y, int threads);

// The build chosen for this processor ("avx2-fma-avx512vnni", "avx2-fma" or "generic").
QString instructionSet();

// Runs work(part) for every part in [0, parts) on the calling thread and the threads of the vector products
// (kernels::KernelThreadPool), as many in all as the process has cores or `threads`, returning when all are
// done. Those threads spin briefly between jobs: an encoder window is dozens of jobs with little between them, and
// waking a sleeping thread for each cost it about 4 % of its time. One job at a time: a call made while another
// runs does all its parts itself.
void parallelFor(int parts, const std::function<void(int part)>& work);
void parallelFor(int parts, int threads, const std::function<void(int part)>& work);
// The cores this process may run on.
int availableCores();

} // namespace orvix::whispermath
