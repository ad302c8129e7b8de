// The 8-bit panels by x in 16-bit levels on AVX2 (and on AVX-VNNI). A panel's 64-byte block (16 rows by 4 columns)
// is widened to 16 bits four rows at a time (`vpmovzxbw`), each row's four weights in two 32-bit lanes; one broadcast
// of x's four levels multiplies each pair and adds the two products (`vpmaddwd`, exact: 2 × 255 × 32,767 fits),
// added into the lane's sum. At a group's end each row's two lanes are added, exactly, and the raise by 128 taken
// back. Two vectors share each widening of the weights.

#include "Int8ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#endif

#include <immintrin.h>

#include <cstring>

namespace orvix::kernels::int8paths {
namespace {

inline __m256i broadcastFourLevels256(const qint16* p)
{
    long long four;
    std::memcpy(&four, p, sizeof(four));
    return _mm256_set1_epi64x(four);
}

template <int V>
void maddBlock16(const Int8Panels& w, const PanelInput16& x, int panel, int token, float* y, int ldy)
{
    const int chunks = w.group / 4;
    const std::size_t padded = std::size_t(w.paddedCols());
    const quint8* weights = w.values.data() + std::size_t(panel) * padded * 16;
    const quint16* scales = w.scales.data() + std::size_t(panel) * std::size_t(w.groups) * 16;
    const VectorInputs<qint16, V> in(x, token, w.groups);
    const auto& levels = in.levels;
    const auto& xScales = in.scales;
    const auto& corrections = in.corrections;
    __m256 total[V][2];
    for (int v = 0; v < V; ++v)
        total[v][0] = total[v][1] = _mm256_setzero_ps();
    for (int g = 0; g < w.groups; ++g) {
        // Four rows a register: rows 4k to 4k + 3, row i's lanes 2i and 2i + 1.
        __m256i sum[V][4];
        for (int v = 0; v < V; ++v)
            for (int k = 0; k < 4; ++k)
                sum[v][k] = _mm256_setzero_si256();
        const std::size_t block = std::size_t(g) * std::size_t(chunks);
        for (int ch = 0; ch < chunks; ++ch) {
            const quint8* at = weights + (block + std::size_t(ch)) * 64;
            if (ch + 8 < chunks)
                _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
            else if (V == 1)
                _mm_prefetch(reinterpret_cast<const char*>(at + 16 * 64), _MM_HINT_T0);
            __m256i four[V];
            for (int v = 0; v < V; ++v)
                four[v] = broadcastFourLevels256(levels[v] + std::ptrdiff_t(g) * w.group + 4 * ch);
            for (int k = 0; k < 4; ++k) {
                const __m256i wide
                    = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(at + 16 * k)));
                for (int v = 0; v < V; ++v)
                    sum[v][k] = _mm256_add_epi32(sum[v][k], _mm256_madd_epi16(wide, four[v]));
            }
        }
        for (int h = 0; h < 2; ++h) {
            const __m256 scale
                = _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 16 * g + 8 * h)));
            for (int v = 0; v < V; ++v) {
                // Pairs added within each 128-bit half: rows 0, 1, 4, 5 | 2, 3, 6, 7 of the eight, put in order.
                const __m256i rows
                    = _mm256_permute4x64_epi64(_mm256_hadd_epi32(sum[v][2 * h], sum[v][2 * h + 1]), 0xd8);
                total[v][h]
                    = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(rows, _mm256_set1_epi32(corrections[v][g]))),
                        _mm256_mul_ps(scale, _mm256_set1_ps(xScales[v][g])), total[v][h]);
            }
        }
    }
    for (int v = 0; v < V; ++v) {
        alignas(32) float out[16];
        _mm256_store_ps(out, total[v][0]);
        _mm256_store_ps(out + 8, total[v][1]);
        storePanel(out, panel, w.rows, y + std::ptrdiff_t(token + v) * ldy);
    }
}

} // namespace

void avx2Rows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy)
{
    for (int panel = firstPanel; panel < endPanel; ++panel) {
        int t = 0;
        for (; t + 2 <= x.tokens; t += 2)
            maddBlock16<2>(w, x, panel, t, y, ldy);
        if (t < x.tokens)
            maddBlock16<1>(w, x, panel, t, y, ldy);
    }
}

} // namespace orvix::kernels::int8paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
