#pragma once

#include "WhisperMath.h"

#include <QString>

namespace orvix::whispermath {

// One build of the numeric steps.
struct MathVariant {
    QString name;
    void (*linear)(const float*, int, int, const float*, int, const float*, float*, int);
    void (*packedLinear)(const float*, int, int, const PackedWeights&, float*, int, LinearEpilogue, int);
    void (*gelu)(float*, qsizetype);
    void (*layerNorm)(const float*, int, int, const float*, const float*, float*);
};

const MathVariant& avx2Variant();
// Compiled in the AVX2 build's source: only for processors that also have AVX-512 F, BW, VL and VNNI.
const MathVariant& avx512VnniVariant();
const MathVariant& genericVariant();

} // namespace orvix::whispermath
