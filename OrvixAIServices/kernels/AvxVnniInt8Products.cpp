// The 8-bit products on AVX-VNNI (256-bit `vpdpbusd`, on processors that have it without AVX-512): the weights'
// raised bytes by x's signed levels, four products a lane in one instruction.

#include "Int8ProductPaths.h"

#ifdef ORVIX_WHISPER_KERNELS_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c,avxvnni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avxvnni")
#endif

#include "Int8Panel256.h"

namespace orvix::kernels::int8paths {
namespace {

struct VnniDot {
    static constexpr bool offset = true;
    static constexpr int vectors = 3;
    static __m256i add(__m256i sum, __m256i four, __m256i weights)
    {
        return _mm256_dpbusd_avx_epi32(sum, weights, four);
    }
};

} // namespace

void avxVnniRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy)
{
    panel256Rows<VnniDot>(w, x, firstPanel, endPanel, y, ldy);
}

} // namespace orvix::kernels::int8paths

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
