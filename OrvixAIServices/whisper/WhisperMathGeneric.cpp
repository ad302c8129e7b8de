// The numeric steps built for any x86-64 (or other) processor, under a namespace of Eigen's own.
#define Eigen OrvixWhisperGenericEigen
#define WHISPER_MATH_NAMESPACE generic
#include "WhisperMathBody.h"

#include "WhisperMathVariants.h"

namespace orvix::whispermath {

const MathVariant& genericVariant()
{
    static const MathVariant variant{
        QStringLiteral("generic"), &generic::linear, &generic::packedLinear, &generic::gelu, &generic::layerNorm};
    return variant;
}

} // namespace orvix::whispermath
