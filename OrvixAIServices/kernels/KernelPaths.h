#pragma once

// The row kernels of each instruction path, for MatrixKernels.cpp's dispatch. A kernel computes rows
// [begin, end) of y = W x (+ bias), W row-major with `cols` columns; int8 rows are scaled by their scale.
// Each row's sum is formed in the same order however the rows are split, so that any number of threads gives
// the same bits. The token kernels do the same for `tokens` vectors x (one after another, `cols` each) into y
// (`ldy` apart), each result with the bits the row kernel gives for that vector alone.

#include <QtGlobal>

#include <cstddef>

namespace orvix::kernels::paths {

// How x is rounded to 16-bit levels: q = (x × prescale) × multiplier to nearest (ties to even, as the processor's
// conversion rounds), within ±levels. The prescale, a power of two, keeps the multiplier finite for
// a vector of tiny values (every path multiplies in this order, so each gives the same integers).
struct Int16Scaling {
    float prescale = 1;
    float multiplier = 0;
    int levels = 0;
};

struct RowKernels {
    void (*f16)(const quint16* w, int cols, const float* x, const float* bias, float* y, int begin, int end);
    void (*f32)(const float* w, int cols, const float* x, const float* bias, float* y, int begin, int end);
    void (*int8)(
        const qint8* w, const float* scales, int cols, const float* x, const float* bias, float* y, int begin, int end);
    void (*f16Tokens)(const quint16* w, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end);
    void (*int8Tokens)(const qint8* w, const float* scales, int cols, const float* x, int tokens, float* y, int ldy,
        int begin, int end);
    // Int8 with a scale per `group` columns (Int8Matrix's layout): each weight times its scale, then the sums.
    void (*int8Grouped)(const qint8* w, const float* scales, int group, int cols, const float* x, const float* bias,
        float* y, int begin, int end);
    void (*int8GroupedTokens)(const qint8* w, const float* scales, int group, int cols, const float* x, int tokens,
        float* y, int ldy, int begin, int end);
    // Int8 rows by x in 16-bit integers over its scale (matVecInt8Int16): each row's exact integer sum, finished by
    // finishInt16Row. The token kernel takes each vector's scale from xScales.
    void (*int8Int16)(const qint8* w, const float* scales, int cols, const qint16* x, double xScale, const float* bias,
        float* y, int begin, int end);
    void (*int8Int16Tokens)(const qint8* w, const float* scales, int cols, const qint16* x, const double* xScales,
        int tokens, float* y, int ldy, int begin, int end);
    // x's largest magnitude, infinity when any value is not finite; and x rounded to its levels (Int16Scaling).
    float (*largestMagnitude)(const float* x, int cols);
    void (*roundInt16)(const float* x, int cols, const Int16Scaling& scaling, qint16* q);
};

// A row's result from its integer sum: x's scale (in double precision, so that a vector of subnormal values keeps
// its own) times the row's, no overflow or underflow midway for any float values, then the bias.
inline float finishInt16Row(qint32 sum, double xScale, const float* scales, const float* bias, int r)
{
    const float value = float(double(sum) * (xScale * double(scales[r])));
    return bias ? value + bias[r] : value;
}

// The plain path's, also the SSE2 path's.
void plainInt8Int16(const qint8* w, const float* scales, int cols, const qint16* x, double xScale, const float* bias,
    float* y, int begin, int end);
float plainLargestMagnitude(const float* x, int cols);
void plainRoundInt16(const float* x, int cols, const Int16Scaling& scaling, qint16* q);

template <void (*rows)(const qint8*, const float*, int, const qint16*, double, const float*, float*, int, int)>
void int8Int16EachToken(const qint8* w, const float* scales, int cols, const qint16* x, const double* xScales,
    int tokens, float* y, int ldy, int begin, int end)
{
    for (int t = 0; t < tokens; ++t)
        rows(w, scales, cols, x + std::ptrdiff_t(t) * cols, xScales[t], nullptr, y + std::ptrdiff_t(t) * ldy, begin,
            end);
}

const RowKernels& plainKernels();
void plainInt8Grouped(const qint8* w, const float* scales, int group, int cols, const float* x, const float* bias,
    float* y, int begin, int end);
#if defined(__x86_64__)
#define ORVIX_WHISPER_KERNELS_X86 1
const RowKernels& sse2Kernels();
const RowKernels& avx2Kernels();
const RowKernels& avx512VnniKernels();
#endif

// The first element of row r.
template <typename Weight>
const Weight* rowStart(const Weight* w, int cols, int r)
{
    return w + std::ptrdiff_t(r) * cols;
}

// A row's result from its sum: the int8 scale, then the bias.
inline float finishRow(float sum, const float* scales, const float* bias, int r)
{
    if (scales)
        sum *= scales[r];
    return bias ? sum + bias[r] : sum;
}

// A vector path's sums of one or four rows, from the first element of the first of them.
template <typename Weight>
using DotRows = void (*)(const Weight* row, int cols, const float* x, float* sums);

// Rows [begin, end) four at a time, then one at a time; a split at a multiple of four leaves every row to the
// same one of the two.
template <typename Weight>
void rowsByFour(DotRows<Weight> four, DotRows<Weight> one, const Weight* w, const float* scales, int cols,
    const float* x, const float* bias, float* y, int begin, int end)
{
    float sums[4];
    int r = begin;
    for (; r + 4 <= end; r += 4) {
        four(rowStart(w, cols, r), cols, x, sums);
        for (int i = 0; i < 4; ++i)
            y[r + i] = finishRow(sums[i], scales, bias, r + i);
    }
    for (; r < end; ++r) {
        one(rowStart(w, cols, r), cols, x, sums);
        y[r] = finishRow(sums[0], scales, bias, r);
    }
}

// Token kernels for a path with no blocked product of its own: the row kernel once per vector.
using F16RowKernel = void (*)(const quint16*, int, const float*, const float*, float*, int, int);
using Int8RowKernel = void (*)(const qint8*, const float*, int, const float*, const float*, float*, int, int);

template <F16RowKernel rows>
void f16EachToken(const quint16* w, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    for (int t = 0; t < tokens; ++t)
        rows(w, cols, x + std::ptrdiff_t(t) * cols, nullptr, y + std::ptrdiff_t(t) * ldy, begin, end);
}

using Int8GroupedRowKernel
    = void (*)(const qint8*, const float*, int, int, const float*, const float*, float*, int, int);

template <Int8GroupedRowKernel rows>
void int8GroupedEachToken(const qint8* w, const float* scales, int group, int cols, const float* x, int tokens,
    float* y, int ldy, int begin, int end)
{
    for (int t = 0; t < tokens; ++t)
        rows(w, scales, group, cols, x + std::ptrdiff_t(t) * cols, nullptr, y + std::ptrdiff_t(t) * ldy, begin, end);
}

// The scales of the rows of a grouped int8 matrix: scale(r, c) for row r and column c.
struct Int8Groups {
    const float* scales = nullptr;
    int group = 0;
    int perRow = 0;
    Int8Groups(const float* s, int g, int cols) : scales(s), group(g), perRow((cols + g - 1) / g) { }
    float at(int r, int c) const { return scales[std::ptrdiff_t(r) * perRow + c / group]; }
};

template <Int8RowKernel rows>
void int8EachToken(
    const qint8* w, const float* scales, int cols, const float* x, int tokens, float* y, int ldy, int begin, int end)
{
    for (int t = 0; t < tokens; ++t)
        rows(w, scales, cols, x + std::ptrdiff_t(t) * cols, nullptr, y + std::ptrdiff_t(t) * ldy, begin, end);
}

} // namespace orvix::kernels::paths
