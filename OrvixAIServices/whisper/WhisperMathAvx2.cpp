// The numeric steps built for processors with AVX2 and FMA (this file alone is compiled with them; see
// OrvixAIServices/CMakeLists.txt), under a namespace of Eigen's own.
#define Eigen OrvixWhisperAvx2Eigen
#define WHISPER_MATH_NAMESPACE avx2
#include "WhisperMathBody.h"

#include "WhisperMathVariants.h"

namespace orvix::whispermath {

const MathVariant& avx2Variant()
{
    static const MathVariant variant{
        QStringLiteral("avx2-fma"), &avx2::linear, &avx2::packedLinear, &avx2::gelu, &avx2::layerNorm};
    return variant;
}

const MathVariant& avx512VnniVariant()
{
    // The AVX2 build's steps but for the integer products, whose sums take AVX-512's VNNI multiply-adds.
    static const MathVariant variant{
        QStringLiteral("avx2-fma-avx512vnni"), &avx2::linear, &avx2::packedLinearVnni, &avx2::gelu, &avx2::layerNorm};
    return variant;
}

} // namespace orvix::whispermath
