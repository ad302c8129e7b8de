#pragma once

// The kernels of each integer unit behind Int8Products.h, and what they share.

#include "Int8Products.h"
#include "KernelPaths.h"
#include "KernelThreadPool.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvix::kernels::int8paths {

// x rounded group by group, the vectors one after another `stride` levels apart (whole groups, the last padded with
// zeros): signed levels (8-bit ones as bytes, or 16-bit ones); each group's scale, and each group's correction, 128
// times the sum of its levels, which the units that multiply the weights' raised bytes take back from each row's sum.
template <typename Level>
struct PanelInputOf {
    const Level* levels = nullptr;
    int stride = 0;
    const float* scales = nullptr; // tokens × groups
    const qint32* corrections = nullptr; // tokens × groups
    int tokens = 0;
};
using PanelInput = PanelInputOf<quint8>;
using PanelInput16 = PanelInputOf<qint16>;

// Where V vectors from `token` on start: their levels, their groups' scales and corrections.
template <typename Level, int V>
struct VectorInputs {
    const Level* levels[V];
    const float* scales[V];
    const qint32* corrections[V];
    VectorInputs(const PanelInputOf<Level>& x, int token, int groups)
    {
        for (int v = 0; v < V; ++v) {
            levels[v] = x.levels + std::ptrdiff_t(token + v) * x.stride;
            scales[v] = x.scales + std::ptrdiff_t(token + v) * groups;
            corrections[v] = x.corrections + std::ptrdiff_t(token + v) * groups;
        }
    }
};

// One vector's groups (Int8Products.h says how): levels (offset by 128 when `offset`) and a scale a group, NaN for a
// group that holds a NaN or an infinity.
void quantizeGroups(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales);
// The same in vector registers, the same bits: the magnitudes' maximum is exact in any order, and the conversion
// rounds to nearest, ties to even, as std::nearbyint does in the default rounding mode.
using QuantizeGroups = void (*)(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales);
#ifdef ORVIX_WHISPER_KERNELS_X86
void avx2QuantizeGroups(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales);
void avx512QuantizeGroups(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales);
#endif
// The multiplier of a group's levels: 127 over its largest magnitude, that scaled up by 2^64 first below 2^-100 (the
// values are scaled alike), so that it stays finite.
inline float groupPrescale(float largest)
{
    return largest < 0x1p-100f ? 0x1p64f : 1.0f;
}
inline float groupMultiplier(float largest, float prescale)
{
    return float(127.0 / (double(largest) * double(prescale)));
}

// The results of panels [firstPanel, endPanel) for every vector of x, y[t × ldy + r].
using PanelRows = void (*)(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy);

void plainRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy);
#ifdef ORVIX_WHISPER_KERNELS_X86
void avx2Rows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy);
void avxVnniRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy);
void avx512VnniRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy);
#endif

// One vector's groups at `levels` levels a group: the levels, a scale a group (NaN for a group that holds a NaN or
// an infinity, its levels 0) and each group's correction. The same code for every unit, so the same bits.
void quantizeGroups16(
    const float* x, int cols, int group, int groups, int levels, qint16* q, float* scales, qint32* corrections);

using PanelRows16
    = void (*)(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy);
void plainRows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy);
#ifdef ORVIX_WHISPER_KERNELS_X86
void avx2Rows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy);
void avx512VnniRows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy);
#endif

// A product with nothing to multiply: no vectors or rows (nothing written), or no columns (zeros). True when so.
inline bool emptyProduct(int rows, int cols, int tokens, float* y)
{
    if (tokens <= 0 || rows <= 0)
        return true;
    if (cols <= 0) {
        std::fill(y, y + std::ptrdiff_t(tokens) * rows, 0.0f);
        return true;
    }
    return false;
}

// Throws std::invalid_argument when the processor has no such unit.
void requireUnit(Int8DotUnit unit);

// Runs `rows(firstPanel, endPanel)` over `panels` panels on up to `threads` of the pool's threads, in pairs of
// panels, the kernels' widest step, so that a split leaves each pair to one thread.
template <typename Rows>
void runPanelPairs(int panels, int threads, Rows&& rows)
{
    const int pairs = (panels + 1) / 2;
    const int parts = std::clamp(threads, 1, std::min(pairs, 64));
    if (parts == 1) {
        rows(0, panels);
        return;
    }
    auto part = [&](int index) {
        const int begin = int(qint64(pairs) * index / parts) * 2;
        const int end = std::min(panels, int(qint64(pairs) * (index + 1) / parts) * 2);
        rows(begin, end);
    };
    KernelThreadPool::shared().run(parts, part);
}

// Runs `round(firstToken, endToken)` over `tokens` vectors in shares on up to `threads` of the pool's threads, eight
// vectors a share at least (a decoding step's one vector stays on the caller): a prompt's other threads had waited
// through it. Each vector is rounded alone, so the shares change no bit.
template <typename Round>
void roundInShares(int tokens, int threads, Round&& round)
{
    constexpr int vectorsAPart = 8;
    runInShares(tokens, threads, vectorsAPart, std::forward<Round>(round));
}

// w's product for `tokens` vectors: x rounded by `round(levels, scales, corrections)` into buffers of the calling
// thread (which the pool's parts read while it waits), then `rows(w, input, firstPanel, endPanel, y, ldy)` in pairs of
// panels on up to `threads` threads.
template <typename Level, typename Round, typename Rows>
void runPanelProduct(const Int8Panels& w, int tokens, int threads, float* y, Round&& round, Rows rows)
{
    struct Buffers {
        std::vector<Level, PanelAllocator<Level>> levels;
        std::vector<float> scales;
        std::vector<qint32> corrections;
    };
    thread_local Buffers buffers;
    const std::size_t stride = std::size_t(w.paddedCols());
    const std::size_t groups = std::size_t(w.groups);
    buffers.levels.resize(std::size_t(tokens) * stride);
    buffers.scales.resize(std::size_t(tokens) * groups);
    buffers.corrections.resize(std::size_t(tokens) * groups);
    round(buffers.levels.data(), buffers.scales.data(), buffers.corrections.data());
    const PanelInputOf<Level> input{
        buffers.levels.data(), int(stride), buffers.scales.data(), buffers.corrections.data(), tokens};
    runPanelPairs(
        w.panels(), threads, [&](int firstPanel, int endPanel) { rows(w, input, firstPanel, endPanel, y, w.rows); });
}

// A panel's 16 results for one vector, written where the panel has rows.
inline void storePanel(const float* sums, int panel, int rows, float* y)
{
    const int first = panel * Int8Panels::rowsPerPanel;
    const int count = std::min(Int8Panels::rowsPerPanel, rows - first);
    for (int i = 0; i < count; ++i)
        y[first + i] = sums[i];
}

} // namespace orvix::kernels::int8paths
