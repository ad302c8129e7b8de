// The 8-bit panels by x in 16-bit levels on AVX-512's VNNI. A panel's 64-byte block (16 rows by 4 columns) is
// widened to 16 bits by two zero extensions (`vpmovzxbw`), rows 0–7 and rows 8–15, each row's four weights in two
// 32-bit lanes (columns 0–1 and 2–3); one broadcast of x's four levels (64 bits) then multiplies each pair and adds
// it into the lane's sum (`vpdpwssd`). At a group's end each row's two lanes are added, exactly, and the raise by 128
// taken back. Up to six vectors share each widening of the weights; one vector (a decoding step) takes four panels
// at a time, four streams from memory in flight.

#include "Int8ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start their results from _mm512_undefined_*(), a register initialised from itself,
// which its flow analysis takes for a use before a value once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#define ORVIX_AVX512_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace orvix::kernels::int8paths {
namespace {

constexpr std::size_t prefetchBlocks16 = 16;

ORVIX_AVX512_VNNI inline __m512i broadcastFourLevels(const qint16* p)
{
    long long four;
    std::memcpy(&four, p, sizeof(four));
    return _mm512_set1_epi64(four);
}

// sum + the pairs' products, in sum's register (with the intrinsic, GCC 12 copies each sum around the instruction).
ORVIX_AVX512_VNNI inline __m512i addPairProducts(__m512i sum, __m512i weights, __m512i levels)
{
    asm("vpdpwssd %2, %1, %0" : "+v"(sum) : "v"(weights), "v"(levels));
    return sum;
}

template <int P, int V>
ORVIX_AVX512_VNNI void vnniBlock16(const Int8Panels& w, const PanelInput16& x, int panel, int token, float* y, int ldy)
{
    const int chunks = w.group / 4;
    const std::size_t padded = std::size_t(w.paddedCols());
    const quint8* weights[P];
    const quint16* scales[P];
    for (int p = 0; p < P; ++p) {
        weights[p] = w.values.data() + std::size_t(panel + p) * padded * 16;
        scales[p] = w.scales.data() + std::size_t(panel + p) * std::size_t(w.groups) * 16;
    }
    const VectorInputs<qint16, V> in(x, token, w.groups);
    const auto& levels = in.levels;
    const auto& xScales = in.scales;
    const auto& corrections = in.corrections;
    // Row i's two lanes: 2i and 2i + 1 of the low rows' register, then of the high rows'.
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    __m512 total[P][V];
    for (int p = 0; p < P; ++p)
        for (int v = 0; v < V; ++v)
            total[p][v] = _mm512_setzero_ps();
    for (int g = 0; g < w.groups; ++g) {
        __m512i sum[P][V][2];
        for (int p = 0; p < P; ++p)
            for (int v = 0; v < V; ++v)
                sum[p][v][0] = sum[p][v][1] = _mm512_setzero_si512();
        const std::size_t block = std::size_t(g) * std::size_t(chunks);
        for (int ch = 0; ch < chunks; ++ch) {
            __m512i low[P], high[P];
            for (int p = 0; p < P; ++p) {
                const quint8* at = weights[p] + (block + std::size_t(ch)) * 64;
                low[p] = _mm512_cvtepu8_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(at)));
                high[p] = _mm512_cvtepu8_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(at + 32)));
                if constexpr (V == 1) {
                    // From memory: on past the group's end and into the next panel, one stream a panel (an address,
                    // not a pointer: past the last panel it lies outside the matrix, where a prefetch reads nothing).
                    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(weights[p])
                                     + (block + std::size_t(ch) + prefetchBlocks16) * 64),
                        _MM_HINT_T0);
                } else if (ch + 8 < chunks) {
                    _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
                }
            }
            for (int v = 0; v < V; ++v) {
                const __m512i four = broadcastFourLevels(levels[v] + std::ptrdiff_t(g) * w.group + 4 * ch);
                for (int p = 0; p < P; ++p) {
                    sum[p][v][0] = addPairProducts(sum[p][v][0], low[p], four);
                    sum[p][v][1] = addPairProducts(sum[p][v][1], high[p], four);
                }
            }
        }
        for (int p = 0; p < P; ++p) {
            const __m512 scale
                = _mm512_cvtph_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(scales[p] + 16 * g)));
            for (int v = 0; v < V; ++v) {
                const __m512i rows = _mm512_add_epi32(_mm512_permutex2var_epi32(sum[p][v][0], evens, sum[p][v][1]),
                    _mm512_permutex2var_epi32(sum[p][v][0], odds, sum[p][v][1]));
                total[p][v]
                    = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(rows, _mm512_set1_epi32(corrections[v][g]))),
                        _mm512_mul_ps(scale, _mm512_set1_ps(xScales[v][g])), total[p][v]);
            }
        }
    }
    for (int p = 0; p < P; ++p) {
        const int first = (panel + p) * Int8Panels::rowsPerPanel;
        const int count = std::min(Int8Panels::rowsPerPanel, w.rows - first);
        const __mmask16 mask = __mmask16((1u << count) - 1u);
        for (int v = 0; v < V; ++v)
            _mm512_mask_storeu_ps(y + std::ptrdiff_t(token + v) * ldy + first, mask, total[p][v]);
    }
}

ORVIX_AVX512_VNNI void vnniPanel16(const Int8Panels& w, const PanelInput16& x, int panel, float* y, int ldy)
{
    int t = 0;
    for (; t + 6 <= x.tokens; t += 6)
        vnniBlock16<1, 6>(w, x, panel, t, y, ldy);
    switch (x.tokens - t) {
    case 5:
        vnniBlock16<1, 5>(w, x, panel, t, y, ldy);
        break;
    case 4:
        vnniBlock16<1, 4>(w, x, panel, t, y, ldy);
        break;
    case 3:
        vnniBlock16<1, 3>(w, x, panel, t, y, ldy);
        break;
    case 2:
        vnniBlock16<1, 2>(w, x, panel, t, y, ldy);
        break;
    case 1:
        vnniBlock16<1, 1>(w, x, panel, t, y, ldy);
        break;
    default:
        break;
    }
}

} // namespace

void avx512VnniRows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy)
{
    int panel = firstPanel;
    if (x.tokens == 1)
        for (; panel + 4 <= endPanel; panel += 4)
            vnniBlock16<4, 1>(w, x, panel, 0, y, ldy);
    for (; panel < endPanel; ++panel)
        vnniPanel16(w, x, panel, y, ldy);
}

} // namespace orvix::kernels::int8paths

#endif
