// The 4-bit products on plain AVX2: `vpmaddubsw` multiplies the unsigned nibbles by x's signed levels and adds pairs
// into 16 bits, which stay within 2 × 15 × 127 (no saturation), and `vpmaddwd` by ones widens them to the four-product
// sums. AVX-VNNI's 256-bit `vpdpbusd` does both in one instruction (AvxVnniQ4Products.cpp).

#include "Q4ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#endif

#include "Q4Panel256.h"

namespace orvix::kernels::q4paths {
namespace {

struct MaddDot {
    static __m256i add(__m256i sum, __m256i nibbles, __m256i four)
    {
        return _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_maddubs_epi16(nibbles, four), _mm256_set1_epi16(1)));
    }
};

} // namespace

void avx2Rows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy)
{
    q4Rows256<MaddDot>(w, x, firstPanel, endPanel, y, ldy);
}

} // namespace orvix::kernels::q4paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
