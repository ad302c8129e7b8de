// The 8-bit products on plain AVX2 (`vpmaddubsw`), and on AVX-VNNI's 256-bit `vpdpbusd` where the processor has it
// (AvxVnniInt8Products.cpp). `vpmaddubsw` multiplies unsigned bytes by signed ones and adds pairs into 16 bits with
// saturation, which x offset by 128 would reach (2 × 255 × 127): x's magnitudes go in instead and their signs onto
// the weights, whose pairs then stay within 2 × 127 × 127; `vpmaddwd` by ones widens them to the four-product sums.

#include "Int8ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#endif

#include "Int8Panel256.h"

#include <algorithm>
#include <limits>

namespace orvix::kernels::int8paths {
namespace {

struct MaddDot {
    static constexpr bool offset = false;
    static constexpr int vectors = 2;
    static __m256i add(__m256i sum, __m256i four, __m256i weights)
    {
        // The weights' top bit flipped back gives them signed.
        const __m256i signedWeights = _mm256_xor_si256(weights, _mm256_set1_epi8(char(0x80)));
        const __m256i pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(four), _mm256_sign_epi8(signedWeights, four));
        return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
};

} // namespace

void avx2QuantizeGroups(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales)
{
    const __m256 magnitudeBits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finiteTop = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256i top = _mm256_set1_epi32(127);
    const __m256i bottom = _mm256_set1_epi32(-127);
    const __m256i raise = _mm256_set1_epi32(offset ? 128 : 0);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The first lanes up to the last column, the rest 0 and not read.
    const auto load = [&](int c) {
        if (c + 8 <= cols)
            return _mm256_loadu_ps(x + c);
        return _mm256_maskload_ps(x + c, _mm256_cmpgt_epi32(_mm256_set1_epi32(std::max(cols - c, 0)), lane));
    };
    for (int g = 0; g < groups; ++g) {
        const int begin = g * group;
        __m256 largest = _mm256_setzero_ps();
        __m256 bad = _mm256_setzero_ps();
        for (int c = begin; c < begin + group; c += 8) {
            const __m256 magnitude = _mm256_and_ps(load(c), magnitudeBits);
            bad = _mm256_or_ps(bad, _mm256_cmp_ps(magnitude, finiteTop, _CMP_NLE_UQ));
            largest = _mm256_max_ps(largest, magnitude);
        }
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, largest);
        float most = lanes[0];
        for (int i = 1; i < 8; ++i)
            most = std::max(most, lanes[i]);
        const bool notFinite = _mm256_movemask_ps(bad) != 0;
        if (notFinite || !(most > 0)) {
            std::fill(q + begin, q + begin + group, quint8(offset ? 128 : 0));
            scales[g] = notFinite ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
            continue;
        }
        const float prescale = groupPrescale(most);
        const __m256 up = _mm256_set1_ps(prescale);
        const __m256 multiplier = _mm256_set1_ps(groupMultiplier(most, prescale));
        for (int c = begin; c < begin + group; c += 8) {
            const __m256i level = _mm256_add_epi32(
                _mm256_max_epi32(
                    _mm256_min_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_mul_ps(load(c), up), multiplier)), top),
                    bottom),
                raise);
            const __m128i halves = _mm_packs_epi32(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q + c),
                offset ? _mm_packus_epi16(halves, halves) : _mm_packs_epi16(halves, halves));
        }
        scales[g] = most / 127.0f;
    }
}

void avx2Rows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy)
{
    panel256Rows<MaddDot>(w, x, firstPanel, endPanel, y, ldy);
}

} // namespace orvix::kernels::int8paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
