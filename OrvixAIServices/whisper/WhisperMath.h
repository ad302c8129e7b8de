#pragma once

#include <QString>

#include <functional>

// The numeric steps of the Whisper runtime over row-major 32-bit float buffers. Each is compiled twice, for
// processors with AVX2 and FMA and for any x86-64, and the first call picks the build this processor runs.

namespace orvix::whispermath {

// y (rows × out) = x (rows × in) · wᵀ (+ bias when not null), w being out × in as checkpoints store it.
void linear(const float* x, int rows, int in, const float* w, int out, const float* bias, float* y, int threads);

// Multi-head attention of each query row over every key row (no mask), softmax(q·kᵀ / √headDim)·v per head;
// rows are `stride` floats apart so that q, k and v may be column ranges of one buffer. Fused and tiled
// (whisper/kernels/WhisperAttention.h): no score matrix is made, and each query row has the same bits whichever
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
    // In place of k: every head's keys already packed (whisperkernels::packAttentionKeys), head after head
    // `packedHeadStride` elements apart, in floats or halves.
    const void* packedKeys = nullptr;
    bool halfKeys = false;
    qsizetype packedHeadStride = 0;
    // In place of v: values in half precision, rows vStride apart.
    const quint16* halfValues = nullptr;
    // When not 0, the values (v or halfValues) are head after head this many elements apart, not column ranges:
    // head h's rows from v + h · valuesHeadStride.
    qsizetype valuesHeadStride = 0;
};
void attention(const AttentionInput& input, float* out, int outStride, int threads);

// The exact GELU, x·Φ(x), in place.
void gelu(float* x, qsizetype count);
// Each row normalised to zero mean and unit variance (ε 1e-5), then scaled and shifted.
void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y);

// The build chosen for this processor ("avx2-fma" or "generic").
QString instructionSet();

// Runs work(part) for every part in [0, parts) on the runtime's workers and the calling thread, returning when
// all are done. One job at a time: a call made while another runs does all its parts itself.
void parallelFor(int parts, const std::function<void(int part)>& work);
// The cores this process may run on.
int availableCores();

} // namespace orvix::whispermath
