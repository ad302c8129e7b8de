#pragma once

#include <QList>
#include <QtGlobal>

// The decoder's matrix–vector products: the vector kernels of whisper/kernels/ when this build has them, else
// the same functions in plain C++ here.
#if __has_include("whisper/kernels/WhisperKernels.h")
#include "whisper/kernels/WhisperKernels.h"
#else
#define ORVIX_WHISPER_MATVEC_FALLBACK 1

namespace orvix::whisperkernels {

// y = W x (+ bias when not null); W row-major rows×cols in IEEE half; threads ≥ 1.
void matVecF16(const quint16* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);
void matVecF32(const float* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);
quint16 toHalf(float value);
float fromHalf(quint16 value);

// Per-row symmetric int8: W[r][c] ≈ scale[r] * q[r*cols + c], q in [-127, 127].
struct Int8Matrix {
    QList<qint8> values;
    QList<float> scales;
    int rows = 0;
    int cols = 0;
};
Int8Matrix quantizeInt8(const float* weights, int rows, int cols);
void matVecInt8(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads);

} // namespace orvix::whisperkernels
#endif
