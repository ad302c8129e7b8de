#pragma once

// The 4-bit products in 256-bit registers, for a file that includes this header after choosing its instructions
// (`#pragma GCC target` or clang's `#pragma clang attribute`) and a `Dot`: one panel's 16 rows as two registers of
// eight, each 32-byte half of a block giving, by a mask and a shift, eight rows' next four nibbles and the four after.
// `Dot::add(sum, nibbles, four)` adds the four products of each lane of unsigned nibbles by x's signed levels (exact
// integers). With one vector the low and high nibbles' products go into sums of their own, to keep more of them in
// flight; the integers are the same.

#include "Q4ProductPaths.h"

#include <immintrin.h>

#include <cstring>

namespace orvix::kernels::q4paths {
namespace {

inline __m256i broadcastFour256(const qint8* p)
{
    qint32 four;
    std::memcpy(&four, p, sizeof(four));
    return _mm256_set1_epi32(four);
}

template <typename Dot, int V>
void q4Block256(const Q4Panels& w, const Q4Input& x, int panel, int token, float* y, int ldy)
{
    constexpr bool split = V == 1;
    const quint8* weights = panelValues(w, panel);
    const quint16* scales = panelScales(w, panel);
    const qint8* levels[V];
    const float* xScales[V];
    const float* xSums[V];
    for (int v = 0; v < V; ++v) {
        levels[v] = x.levels + std::ptrdiff_t(token + v) * x.stride;
        xScales[v] = x.scales + std::ptrdiff_t(token + v) * w.groups;
        xSums[v] = x.sums + std::ptrdiff_t(token + v) * w.groups;
    }
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    __m256 total[2][V], offsets[2][V];
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < V; ++v) {
            total[h][v] = _mm256_setzero_ps();
            offsets[h][v] = _mm256_setzero_ps();
        }
    for (int g = 0; g < w.groups; ++g) {
        __m256i low[2][V], high[2][V];
        for (int h = 0; h < 2; ++h)
            for (int v = 0; v < V; ++v) {
                low[h][v] = _mm256_setzero_si256();
                if constexpr (split)
                    high[h][v] = _mm256_setzero_si256();
            }
        for (int k = 0; k < 4; ++k) {
            const quint8* at = weights + (std::size_t(g) * 4 + std::size_t(k)) * 64;
            _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
            __m256i lo[2], hi[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i raw = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + 32 * h));
                lo[h] = _mm256_and_si256(raw, nibble);
                hi[h] = _mm256_and_si256(_mm256_srli_epi16(raw, 4), nibble);
            }
            for (int v = 0; v < V; ++v) {
                const qint8* four = levels[v] + std::ptrdiff_t(g) * Q4Panels::group + 8 * k;
                const __m256i first = broadcastFour256(four);
                const __m256i second = broadcastFour256(four + 4);
                for (int h = 0; h < 2; ++h) {
                    low[h][v] = Dot::add(low[h][v], lo[h], first);
                    if constexpr (split)
                        high[h][v] = Dot::add(high[h][v], hi[h], second);
                    else
                        low[h][v] = Dot::add(low[h][v], hi[h], second);
                }
            }
        }
        for (int h = 0; h < 2; ++h) {
            const __m256 scale
                = _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 32 * g + 8 * h)));
            const __m256 minimum
                = _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 32 * g + 16 + 8 * h)));
            for (int v = 0; v < V; ++v) {
                __m256i sum = low[h][v];
                if constexpr (split)
                    sum = _mm256_add_epi32(sum, high[h][v]);
                total[h][v] = _mm256_fmadd_ps(
                    _mm256_cvtepi32_ps(sum), _mm256_mul_ps(scale, _mm256_set1_ps(xScales[v][g])), total[h][v]);
                offsets[h][v] = _mm256_fmadd_ps(minimum, _mm256_set1_ps(xSums[v][g]), offsets[h][v]);
            }
        }
    }
    for (int v = 0; v < V; ++v) {
        alignas(32) float out[16];
        _mm256_store_ps(out, _mm256_add_ps(total[0][v], offsets[0][v]));
        _mm256_store_ps(out + 8, _mm256_add_ps(total[1][v], offsets[1][v]));
        storePanel(out, panel, w.rows, y + std::ptrdiff_t(token + v) * ldy);
    }
}

template <typename Dot>
void q4Rows256(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy)
{
    for (int panel = firstPanel; panel < endPanel; ++panel) {
        int t = 0;
        for (; t + 2 <= x.tokens; t += 2)
            q4Block256<Dot, 2>(w, x, panel, t, y, ldy);
        for (; t < x.tokens; ++t)
            q4Block256<Dot, 1>(w, x, panel, t, y, ldy);
    }
}

} // namespace
} // namespace orvix::kernels::q4paths
