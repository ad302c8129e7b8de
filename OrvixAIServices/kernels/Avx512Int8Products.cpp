// The 8-bit products on AVX-512's VNNI: `vpdpbusd` multiplies 64 unsigned bytes (the weights raised by 128) by 64
// signed levels of x and adds each four products into one of 16 sums, so one instruction takes four columns of a
// panel's 16 rows. Two panels share each broadcast of x and up to four vectors each load of the weights: 8 integer
// and 8 float sums in registers, the panels' weights staying in the first-level cache while the vectors pass.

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
#include <limits>

#define ORVIX_AVX512_VNNI __attribute__((target("avx2,fma,f16c,avx512f,avx512bw,avx512vl,avx512vnni")))

namespace orvix::kernels::int8paths {
namespace {

constexpr std::size_t prefetchBlocks = 16;

ORVIX_AVX512_VNNI inline __m512i broadcastFour(const quint8* p)
{
    qint32 four;
    std::memcpy(&four, p, sizeof(four));
    return _mm512_set1_epi32(four);
}

// sum + the products of the weights' unsigned bytes by x's signed levels, four a lane, in sum's register: with the
// intrinsic, GCC 12 copied every sum to another register and back at each step (14 moves beside 8 `vpdpbusd` a step
// of two panels by four vectors).
ORVIX_AVX512_VNNI inline __m512i addByteProducts(__m512i sum, __m512i weights, __m512i levels)
{
    asm("vpdpbusd %2, %1, %0" : "+v"(sum) : "v"(weights), "v"(levels));
    return sum;
}

template <int P, int V>
ORVIX_AVX512_VNNI void vnniBlock(const Int8Panels& w, const PanelInput& x, int panel, int token, float* y, int ldy)
{
    const int chunks = w.group / 4;
    const std::size_t padded = std::size_t(w.paddedCols());
    const quint8* weights[P];
    const quint16* scales[P];
    for (int p = 0; p < P; ++p) {
        weights[p] = w.values.data() + std::size_t(panel + p) * padded * 16;
        scales[p] = w.scales.data() + std::size_t(panel + p) * std::size_t(w.groups) * 16;
    }
    const VectorInputs<quint8, V> in(x, token, w.groups);
    const auto& levels = in.levels;
    const auto& xScales = in.scales;
    const auto& corrections = in.corrections;
    __m512 total[P][V];
    for (int p = 0; p < P; ++p)
        for (int v = 0; v < V; ++v)
            total[p][v] = _mm512_setzero_ps();
    for (int g = 0; g < w.groups; ++g) {
        __m512i sum[P][V];
        for (int p = 0; p < P; ++p)
            for (int v = 0; v < V; ++v)
                sum[p][v] = _mm512_setzero_si512();
        const std::size_t block = std::size_t(g) * std::size_t(chunks);
        for (int ch = 0; ch < chunks; ++ch) {
            __m512i row[P];
            for (int p = 0; p < P; ++p) {
                row[p] = _mm512_load_si512(weights[p] + (block + std::size_t(ch)) * 64);
                if constexpr (V == 1) {
                    // One vector (a decoding step), from memory: 16 blocks (1 KB) on, into the next groups and
                    // past the panel's end into the next panel, so that each panel is one stream; stopped at each
                    // group's end, a group of 16 columns (four blocks) had none (an int8 step of the 1.7B's shape
                    // from memory, orvix_kernels_benchmark llama: the panels 12.2 → 10.6 ms). An address, not a
                    // pointer: past the last panel it lies outside the matrix, where a prefetch reads nothing.
                    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(weights[p])
                                     + (block + std::size_t(ch) + prefetchBlocks) * 64),
                        _MM_HINT_T0);
                } else if (ch + 8 < chunks) {
                    _mm_prefetch(
                        reinterpret_cast<const char*>(weights[p] + (block + std::size_t(ch) + 8) * 64), _MM_HINT_T0);
                }
            }
            for (int v = 0; v < V; ++v) {
                const __m512i four = broadcastFour(levels[v] + std::ptrdiff_t(g) * w.group + 4 * ch);
                for (int p = 0; p < P; ++p)
                    sum[p][v] = addByteProducts(sum[p][v], row[p], four);
            }
        }
        for (int p = 0; p < P; ++p) {
            const __m512 scale
                = _mm512_cvtph_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(scales[p] + 16 * g)));
            // The 128 each weight was raised by, times the group's levels of x.
            for (int v = 0; v < V; ++v)
                total[p][v] = _mm512_fmadd_ps(
                    _mm512_cvtepi32_ps(_mm512_sub_epi32(sum[p][v], _mm512_set1_epi32(corrections[v][g]))),
                    _mm512_mul_ps(scale, _mm512_set1_ps(xScales[v][g])), total[p][v]);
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

template <int P>
ORVIX_AVX512_VNNI void vnniPanels(const Int8Panels& w, const PanelInput& x, int panel, float* y, int ldy)
{
    int t = 0;
    for (; t + 4 <= x.tokens; t += 4)
        vnniBlock<P, 4>(w, x, panel, t, y, ldy);
    switch (x.tokens - t) {
    case 3:
        vnniBlock<P, 3>(w, x, panel, t, y, ldy);
        break;
    case 2:
        vnniBlock<P, 2>(w, x, panel, t, y, ldy);
        break;
    case 1:
        vnniBlock<P, 1>(w, x, panel, t, y, ldy);
        break;
    default:
        break;
    }
}

} // namespace

ORVIX_AVX512_VNNI void avx512QuantizeGroups(
    const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales)
{
    const __m512 finiteTop = _mm512_set1_ps(std::numeric_limits<float>::max());
    const __m512i top = _mm512_set1_epi32(127);
    const __m512i bottom = _mm512_set1_epi32(-127);
    const __m512i raise = _mm512_set1_epi32(offset ? 128 : 0);
    const auto lanesAt = [cols](int c) {
        const int n = std::clamp(cols - c, 0, 16);
        return __mmask16((1u << n) - 1u);
    };
    for (int g = 0; g < groups; ++g) {
        const int begin = g * group;
        __m512 largest = _mm512_setzero_ps();
        __mmask16 bad = 0;
        for (int c = begin; c < begin + group; c += 16) {
            const __m512 magnitude = _mm512_abs_ps(_mm512_maskz_loadu_ps(lanesAt(c), x + c));
            bad |= __mmask16(~_mm512_cmp_ps_mask(magnitude, finiteTop, _CMP_LE_OQ));
            largest = _mm512_max_ps(largest, magnitude);
        }
        const float most = _mm512_reduce_max_ps(largest);
        if (bad || !(most > 0)) {
            std::fill(q + begin, q + begin + group, quint8(offset ? 128 : 0));
            scales[g] = bad ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
            continue;
        }
        const float prescale = groupPrescale(most);
        const __m512 up = _mm512_set1_ps(prescale);
        const __m512 multiplier = _mm512_set1_ps(groupMultiplier(most, prescale));
        for (int c = begin; c < begin + group; c += 16) {
            const __m512 value = _mm512_maskz_loadu_ps(lanesAt(c), x + c);
            const __m512i level = _mm512_max_epi32(
                _mm512_min_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(_mm512_mul_ps(value, up), multiplier)), top), bottom);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + c), _mm512_cvtepi32_epi8(_mm512_add_epi32(level, raise)));
        }
        scales[g] = most / 127.0f;
    }
}

void avx512VnniRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy)
{
    int panel = firstPanel;
    // One vector (a decoding step): four panels at a time, four streams from memory in flight (panels are each
    // their own sums, so the same bits as two at a time).
    if (x.tokens == 1)
        for (; panel + 4 <= endPanel; panel += 4)
            vnniBlock<4, 1>(w, x, panel, 0, y, ldy);
    for (; panel + 2 <= endPanel; panel += 2)
        vnniPanels<2>(w, x, panel, y, ldy);
    if (panel < endPanel)
        vnniPanels<1>(w, x, panel, y, ldy);
}

} // namespace orvix::kernels::int8paths

#endif
