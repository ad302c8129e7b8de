// The 8-bit panels by x in 16-bit levels on AVX2 (and on AVX-VNNI). A panel's 64-byte block (16 rows by 4 columns)
// is two registers of eight rows, each row's four weights in a 32-bit lane; their even bytes (masked) and odd bytes
// (shifted down) are each a row's two weights in 16 bits, in place, so no widening shuffle is needed. One broadcast of
// x's levels of columns 0 and 2 multiplies the even pairs and adds the two products (`vpmaddwd`, exact: 2 × 255 ×
// 32,767 fits), one of columns 1 and 3 the odd pairs, both added into the row's lane. For that each part first lays
// x's levels out in those pairs. At a group's end the raise by 128 is taken back from each row's exact sum. Two
// vectors share each split of the weights. (Widened with `vpmovzxbw` four rows a register, as before, the panels
// ran at two thirds of this speed on Zen 3: the widening and the multiply-adds shared their ports.)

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
#include <vector>

namespace orvix::kernels::int8paths {
namespace {

inline __m256i broadcastTwoLevels256(const qint16* p)
{
    qint32 two;
    std::memcpy(&two, p, sizeof(two));
    return _mm256_set1_epi32(two);
}

// Each vector's levels with every four columns' middle two swapped: (0, 2, 1, 3), the pairs the weights' even and odd
// bytes meet.
void pairLevels(const PanelInput16& x, qint16* pairs)
{
    // Within each 128-bit lane, words 0 2 1 3 and 4 6 5 7.
    const __m256i order = _mm256_setr_epi8(
        0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    // The stride is a whole number of groups, so of 16 levels.
    const std::size_t count = std::size_t(x.tokens) * std::size_t(x.stride);
    for (std::size_t i = 0; i < count; i += 16) {
        const __m256i levels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.levels + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + i), _mm256_shuffle_epi8(levels, order));
    }
}

template <int V>
void maddBlock16(
    const Int8Panels& w, const PanelInput16& x, const qint16* pairs, int panel, int token, float* y, int ldy)
{
    const int chunks = w.group / 4;
    const std::size_t padded = std::size_t(w.paddedCols());
    const quint8* weights = w.values.data() + std::size_t(panel) * padded * 16;
    const quint16* scales = w.scales.data() + std::size_t(panel) * std::size_t(w.groups) * 16;
    const VectorInputs<qint16, V> in(x, token, w.groups);
    const auto& xScales = in.scales;
    const auto& corrections = in.corrections;
    const qint16* levels[V];
    for (int v = 0; v < V; ++v)
        levels[v] = pairs + std::ptrdiff_t(token + v) * x.stride;
    const __m256i lowBytes = _mm256_set1_epi16(0xff);
    __m256 total[V][2];
    for (int v = 0; v < V; ++v)
        total[v][0] = total[v][1] = _mm256_setzero_ps();
    for (int g = 0; g < w.groups; ++g) {
        // Rows 8h to 8h + 7, row i's sum in lane i.
        __m256i sum[V][2];
        for (int v = 0; v < V; ++v)
            sum[v][0] = sum[v][1] = _mm256_setzero_si256();
        const std::size_t block = std::size_t(g) * std::size_t(chunks);
        for (int ch = 0; ch < chunks; ++ch) {
            const quint8* at = weights + (block + std::size_t(ch)) * 64;
            if (ch + 8 < chunks)
                _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
            else if (V == 1)
                _mm_prefetch(reinterpret_cast<const char*>(at + 16 * 64), _MM_HINT_T0);
            __m256i even[2];
            __m256i odd[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + 32 * h));
                even[h] = _mm256_and_si256(row, lowBytes);
                odd[h] = _mm256_srli_epi16(row, 8);
            }
            for (int v = 0; v < V; ++v) {
                const qint16* four = levels[v] + std::ptrdiff_t(g) * w.group + 4 * ch;
                const __m256i evenLevels = broadcastTwoLevels256(four);
                const __m256i oddLevels = broadcastTwoLevels256(four + 2);
                for (int h = 0; h < 2; ++h)
                    sum[v][h] = _mm256_add_epi32(sum[v][h],
                        _mm256_add_epi32(_mm256_madd_epi16(even[h], evenLevels), _mm256_madd_epi16(odd[h], oddLevels)));
            }
        }
        for (int h = 0; h < 2; ++h) {
            const __m256 scale
                = _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 16 * g + 8 * h)));
            for (int v = 0; v < V; ++v)
                total[v][h] = _mm256_fmadd_ps(
                    _mm256_cvtepi32_ps(_mm256_sub_epi32(sum[v][h], _mm256_set1_epi32(corrections[v][g]))),
                    _mm256_mul_ps(scale, _mm256_set1_ps(xScales[v][g])), total[v][h]);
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
    thread_local std::vector<qint16, PanelAllocator<qint16>> pairs;
    pairs.resize(std::size_t(x.tokens) * std::size_t(x.stride));
    pairLevels(x, pairs.data());
    for (int panel = firstPanel; panel < endPanel; ++panel) {
        int t = 0;
        for (; t + 2 <= x.tokens; t += 2)
            maddBlock16<2>(w, x, pairs.data(), panel, t, y, ldy);
        if (t < x.tokens)
            maddBlock16<1>(w, x, pairs.data(), panel, t, y, ldy);
    }
}

} // namespace orvix::kernels::int8paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
