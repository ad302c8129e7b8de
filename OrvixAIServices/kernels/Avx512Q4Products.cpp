// The 4-bit products on AVX-512's VNNI: each 64-byte block gives, by a mask and a shift, two registers of 16 rows'
// next four nibbles, and `vpdpbusd` multiplies those (unsigned) by four of x's signed levels broadcast, adding each
// four products into one of 16 sums. Two panels share each broadcast of x and up to four vectors each block of the
// weights. With one or two vectors the low and high nibbles' products go into sums of their own, so that a decoder's
// single vector keeps enough sums in flight to cover the instruction's latency; the integers are the same.

#include "Q4ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start their results from _mm512_undefined_*(), a register initialised from itself,
// which its flow analysis takes for a use before a value once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstring>

#define ORVIX_AVX512_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace orvix::kernels::q4paths {
namespace {

ORVIX_AVX512_VNNI inline __m512i broadcastFour(const qint8* p)
{
    qint32 four;
    std::memcpy(&four, p, sizeof(four));
    return _mm512_set1_epi32(four);
}

template <int P, int V>
ORVIX_AVX512_VNNI void q4Block(const Q4Panels& w, const Q4Input& x, int panel, int token, float* y, int ldy)
{
    constexpr bool split = V <= 2;
    const quint8* weights[P];
    const quint16* scales[P];
    for (int p = 0; p < P; ++p) {
        weights[p] = panelValues(w, panel + p);
        scales[p] = panelScales(w, panel + p);
    }
    const qint8* levels[V];
    const float* xScales[V];
    const float* xSums[V];
    for (int v = 0; v < V; ++v) {
        levels[v] = x.levels + std::ptrdiff_t(token + v) * x.stride;
        xScales[v] = x.scales + std::ptrdiff_t(token + v) * w.groups;
        xSums[v] = x.sums + std::ptrdiff_t(token + v) * w.groups;
    }
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    __m512 total[P][V], offsets[P][V];
    for (int p = 0; p < P; ++p)
        for (int v = 0; v < V; ++v) {
            total[p][v] = _mm512_setzero_ps();
            offsets[p][v] = _mm512_setzero_ps();
        }
    for (int g = 0; g < w.groups; ++g) {
        __m512i low[P][V], high[P][V];
        for (int p = 0; p < P; ++p)
            for (int v = 0; v < V; ++v) {
                low[p][v] = _mm512_setzero_si512();
                if constexpr (split)
                    high[p][v] = _mm512_setzero_si512();
            }
        for (int k = 0; k < 4; ++k) {
            __m512i lo[P], hi[P];
            for (int p = 0; p < P; ++p) {
                const quint8* at = weights[p] + (std::size_t(g) * 4 + std::size_t(k)) * 64;
                const __m512i raw = _mm512_load_si512(at);
                _mm_prefetch(reinterpret_cast<const char*>(at + 8 * 64), _MM_HINT_T0);
                lo[p] = _mm512_and_si512(raw, nibble);
                hi[p] = _mm512_and_si512(_mm512_srli_epi16(raw, 4), nibble);
            }
            for (int v = 0; v < V; ++v) {
                const qint8* at = levels[v] + std::ptrdiff_t(g) * Q4Panels::group + 8 * k;
                const __m512i first = broadcastFour(at);
                const __m512i second = broadcastFour(at + 4);
                for (int p = 0; p < P; ++p) {
                    low[p][v] = _mm512_dpbusd_epi32(low[p][v], lo[p], first);
                    if constexpr (split)
                        high[p][v] = _mm512_dpbusd_epi32(high[p][v], hi[p], second);
                    else
                        low[p][v] = _mm512_dpbusd_epi32(low[p][v], hi[p], second);
                }
            }
        }
        for (int p = 0; p < P; ++p) {
            const __m512 scale
                = _mm512_cvtph_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(scales[p] + 32 * g)));
            const __m512 minimum
                = _mm512_cvtph_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(scales[p] + 32 * g + 16)));
            for (int v = 0; v < V; ++v) {
                __m512i sum = low[p][v];
                if constexpr (split)
                    sum = _mm512_add_epi32(sum, high[p][v]);
                total[p][v] = _mm512_fmadd_ps(
                    _mm512_cvtepi32_ps(sum), _mm512_mul_ps(scale, _mm512_set1_ps(xScales[v][g])), total[p][v]);
                offsets[p][v] = _mm512_fmadd_ps(minimum, _mm512_set1_ps(xSums[v][g]), offsets[p][v]);
            }
        }
    }
    for (int p = 0; p < P; ++p) {
        const int first = (panel + p) * Q4Panels::rowsPerPanel;
        const int count = std::min(Q4Panels::rowsPerPanel, w.rows - first);
        const __mmask16 mask = __mmask16((1u << count) - 1u);
        for (int v = 0; v < V; ++v)
            _mm512_mask_storeu_ps(
                y + std::ptrdiff_t(token + v) * ldy + first, mask, _mm512_add_ps(total[p][v], offsets[p][v]));
    }
}

template <int P>
ORVIX_AVX512_VNNI void q4PanelRun(const Q4Panels& w, const Q4Input& x, int panel, float* y, int ldy)
{
    int t = 0;
    for (; t + 4 <= x.tokens; t += 4)
        q4Block<P, 4>(w, x, panel, t, y, ldy);
    switch (x.tokens - t) {
    case 3:
        q4Block<P, 3>(w, x, panel, t, y, ldy);
        break;
    case 2:
        q4Block<P, 2>(w, x, panel, t, y, ldy);
        break;
    case 1:
        q4Block<P, 1>(w, x, panel, t, y, ldy);
        break;
    default:
        break;
    }
}

} // namespace

void avx512VnniRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy)
{
    int panel = firstPanel;
    for (; panel + 2 <= endPanel; panel += 2)
        q4PanelRun<2>(w, x, panel, y, ldy);
    if (panel < endPanel)
        q4PanelRun<1>(w, x, panel, y, ldy);
}

} // namespace orvix::kernels::q4paths

#endif
