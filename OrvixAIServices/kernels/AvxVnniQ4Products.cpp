// The 4-bit products on AVX-VNNI (256-bit `vpdpbusd`, on processors that have it without AVX-512): the unsigned
// nibbles by x's signed levels, four products a lane in one instruction.

#include "Q4ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c,avxvnni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avxvnni")
#endif

#include "Q4Panel256.h"

namespace orvix::kernels::q4paths {
namespace {

struct VnniDot {
    static __m256i add(__m256i sum, __m256i nibbles, __m256i four)
    {
        return _mm256_dpbusd_avx_epi32(sum, nibbles, four);
    }
};

} // namespace

void avxVnniRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy)
{
    q4Rows256<VnniDot>(w, x, firstPanel, endPanel, y, ldy);
}

} // namespace orvix::kernels::q4paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
