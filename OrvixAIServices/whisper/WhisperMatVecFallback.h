#pragma once

#include <QtGlobal>

// The decoder's matrix–vector products in plain C++, standing in for the vector kernels of
// whisper/kernels/ (same functions, same signatures) until they join this build.

namespace orvix::whisperkernels {

// y = W x (+ bias when not null); W row-major rows×cols in IEEE half; threads ≥ 1.
void matVecF16(const quint16* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);
void matVecF32(const float* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads);
quint16 toHalf(float value);
float fromHalf(quint16 value);

} // namespace orvix::whisperkernels
