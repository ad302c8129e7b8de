#pragma once

// The 8-bit products in 256-bit registers, for a file that includes this header after choosing its instructions
// (`#pragma GCC target` or clang's `#pragma clang attribute`) and a `Dot`: one panel's 16 rows as two registers of
// eight, each holding a row's next four weights in a lane, and up to three vectors sharing each load of them.
// `Dot::add(sum, four, weights)` adds the four products of each lane (exact integers) of x's signed levels by the
// weights' raised bytes; `Dot::offset` says whether the sums keep the raise, which each group then takes back as
// 128 times the sum of x's levels.

#include "Int8ProductPaths.h"

#include <immintrin.h>

#include <cstring>

namespace orvix::kernels::int8paths {
namespace {

inline __m256i broadcastFour256(const quint8* p)
{
    qint32 four;
    std::memcpy(&four, p, sizeof(four));
    return _mm256_set1_epi32(four);
}

template <typename Dot, int V>
void panel256Block(const Int8Panels& w, const PanelInput& x, int panel, int token, float* y, int ldy)
{
    const int chunks = w.group / 4;
    const std::size_t padded = std::size_t(w.paddedCols());
    const quint8* weights = w.values.data() + std::size_t(panel) * padded * 16;
    const quint16* scales = w.scales.data() + std::size_t(panel) * std::size_t(w.groups) * 16;
    const VectorInputs<quint8, V> in(x, token, w.groups);
    const auto& levels = in.levels;
    const auto& xScales = in.scales;
    const auto& corrections = in.corrections;
    __m256 total[2][V];
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < V; ++v)
            total[h][v] = _mm256_setzero_ps();
    for (int g = 0; g < w.groups; ++g) {
        __m256i sum[2][V];
        for (int h = 0; h < 2; ++h)
            for (int v = 0; v < V; ++v)
                sum[h][v] = _mm256_setzero_si256();
        const std::size_t block = std::size_t(g) * std::size_t(chunks);
        for (int ch = 0; ch < chunks; ++ch) {
            const quint8* at = weights + (block + std::size_t(ch)) * 64;
            const __m256i row[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(at)),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(at + 32))};
            if (ch + 8 < chunks)
                _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
            for (int v = 0; v < V; ++v) {
                const __m256i four = broadcastFour256(levels[v] + std::ptrdiff_t(g) * w.group + 4 * ch);
                for (int h = 0; h < 2; ++h)
                    sum[h][v] = Dot::add(sum[h][v], four, row[h]);
            }
        }
        for (int h = 0; h < 2; ++h) {
            const __m256 scale
                = _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 16 * g + 8 * h)));
            for (int v = 0; v < V; ++v) {
                const __m256i exact
                    = Dot::offset ? _mm256_sub_epi32(sum[h][v], _mm256_set1_epi32(corrections[v][g])) : sum[h][v];
                total[h][v] = _mm256_fmadd_ps(
                    _mm256_cvtepi32_ps(exact), _mm256_mul_ps(scale, _mm256_set1_ps(xScales[v][g])), total[h][v]);
            }
        }
    }
    for (int v = 0; v < V; ++v) {
        alignas(32) float out[16];
        _mm256_store_ps(out, total[0][v]);
        _mm256_store_ps(out + 8, total[1][v]);
        storePanel(out, panel, w.rows, y + std::ptrdiff_t(token + v) * ldy);
    }
}

template <typename Dot>
void panel256Rows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy)
{
    for (int panel = firstPanel; panel < endPanel; ++panel) {
        int t = 0;
        for (; t + Dot::vectors <= x.tokens; t += Dot::vectors)
            panel256Block<Dot, Dot::vectors>(w, x, panel, t, y, ldy);
        for (; t < x.tokens; ++t)
            panel256Block<Dot, 1>(w, x, panel, t, y, ldy);
    }
}

} // namespace
} // namespace orvix::kernels::int8paths
