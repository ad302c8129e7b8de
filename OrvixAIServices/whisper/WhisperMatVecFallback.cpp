/*
 * Multiplies a matrix by a vector in portable C++ for weights held as half floats, floats or 8-bit
 * integers, and converts to and from those formats. The half and integer products share one path:
 * matVecSplit divides the rows into bands for the threads, and matVecRows sums each row through a
 * callable that fetches a weight as a float. Float weights go to whispermath::linear instead. The
 * only shared state is the half-to-float table, built on first use and read-only afterwards.
 */
#include "WhisperMatVecFallback.h"

#include "WhisperMath.h"

#ifdef ORVIX_WHISPER_MATVEC_FALLBACK

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvix::whisperkernels {

namespace {

const std::array<float, 65536>& halfTable()
{
    // Initialised once even when threads race to it, and not deleted, so the reference stays valid
    // until the process ends.
    static const auto* table = [] {
        auto* values = new std::array<float, 65536>();
        for (quint32 h = 0; h < 65536; ++h) {
            const quint32 sign = (h & 0x8000) << 16;
            quint32 exponent = (h >> 10) & 0x1F;
            quint32 mantissa = h & 0x3FF;
            quint32 bits;
            if (exponent == 0 && mantissa == 0) {
                bits = sign;
            } else if (exponent == 0) {
                // A subnormal half is a normal float, so the leading one is shifted up to the
                // implicit bit, lowering the exponent each time: h = 1 takes ten shifts, from 113
                // to 103, which is 2^-24.
                exponent = 127 - 15 + 1;
                while (!(mantissa & 0x400)) {
                    mantissa <<= 1;
                    --exponent;
                }
                bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
            } else if (exponent == 0x1F) {
                bits = sign | 0x7F800000 | (mantissa << 13);
            } else {
                bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
            }
            std::memcpy(&(*values)[h], &bits, 4);
        }
        return values;
    }();
    return *table;
}

template <typename Row>
void matVecRows(Row row, int begin, int end, int cols, const float* x, const float* bias, float* y)
{
    for (int r = begin; r < end; ++r) {
        // Eight running sums, which the compiler keeps in vector registers.
        float sums[8] = {};
        int c = 0;
        for (; c + 8 <= cols; c += 8)
            for (int lane = 0; lane < 8; ++lane)
                sums[lane] += row(r, c + lane) * x[c + lane];
        float total = 0;
        // Columns left over from the blocks of eight: with 20 columns, the last 4.
        for (; c < cols; ++c)
            total += row(r, c) * x[c];
        for (float sum : sums)
            total += sum;
        y[r] = total + (bias ? bias[r] : 0.0f);
    }
}

template <typename Row>
void matVecSplit(Row row, int rows, int cols, const float* x, const float* bias, float* y, int threads)
{
    // Below 200,000 products one part does everything. The count is taken in double so that rows *
    // cols cannot overflow an int.
    const int parts = double(rows) * cols < 2e5 ? 1 : std::max(1, threads);
    // Rounded up so the bands cover every row: 10 rows in 4 parts give 3, 3, 3 and 1. With 5 rows
    // in 4 parts the last band begins at 6, past its end, and its loop does nothing. No two bands
    // write the same y.
    const int band = (rows + parts - 1) / parts;
    whispermath::parallelFor(parts, [&](int part) {
        const int begin = part * band;
        matVecRows(row, begin, std::min(rows, begin + band), cols, x, bias, y);
    });
}

} // namespace

void matVecF16(const quint16* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads)
{
    const std::array<float, 65536>& table = halfTable();
    matVecSplit([&](int r, int c) { return table[weights[qsizetype(r) * cols + c]]; }, rows, cols, x, bias, y, threads);
}

void matVecF32(const float* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads)
{
    // The vector is passed as a single input row, with cols inputs and rows outputs.
    whispermath::linear(x, 1, cols, weights, rows, bias, y, threads);
}

Int8Matrix quantizeInt8(const float* weights, int rows, int cols)
{
    Int8Matrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.values.resize(qsizetype(rows) * cols);
    matrix.scales.resize(rows);
    for (int r = 0; r < rows; ++r) {
        const float* row = weights + qsizetype(r) * cols;
        float largest = 0;
        for (int c = 0; c < cols; ++c)
            largest = std::max(largest, std::fabs(row[c]));
        // The row's largest magnitude maps to 127: for 0.5, -1.27 and 0.1 the scale is 0.01 and
        // the integers are 50, -127 and 10. An all-zero row has scale 0 and skips the division.
        const float scale = largest / 127.0f;
        matrix.scales[r] = scale;
        for (int c = 0; c < cols; ++c)
            matrix.values[qsizetype(r) * cols + c]
                = scale > 0 ? qint8(std::clamp(std::nearbyint(row[c] / scale), -127.0f, 127.0f)) : qint8(0);
    }
    return matrix;
}

void matVecInt8(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads)
{
    const qint8* values = w.values.constData();
    const int cols = w.cols;
    // The bias is held back here because the sums are still in integer steps; it may be added only
    // after the row's scale has been applied.
    matVecSplit(
        [&](int r, int c) { return float(values[qsizetype(r) * cols + c]); }, w.rows, cols, x, nullptr, y, threads);
    for (int r = 0; r < w.rows; ++r)
        y[r] = y[r] * w.scales[r] + (bias ? bias[r] : 0.0f);
}

quint16 toHalf(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    const quint16 sign = quint16((bits >> 16) & 0x8000);
    const quint32 absolute = bits & 0x7FFFFFFF;
    if (absolute >= 0x7F800000) // infinity or NaN (kept quiet)
        return sign | 0x7C00 | (absolute > 0x7F800000 ? 0x200 : 0);
    // The bound is 65520, halfway between the largest half, 65504, and the next step; the tie goes
    // to infinity.
    if (absolute >= 0x477FF000) // rounds beyond the largest half
        return sign | 0x7C00;
    if (absolute < 0x38800000) { // a subnormal half, or zero
        // Up to 2^-25, half the smallest subnormal, the value rounds to zero and keeps its sign.
        if (absolute < 0x33000001)
            return sign;
        const quint32 exponent = absolute >> 23;
        const quint32 mantissa = (absolute & 0x7FFFFF) | 0x800000;
        // The exponent is 102 to 112 here, so the shift stays between 14 and 24.
        const int shift = int(126 - exponent);
        const quint32 kept = mantissa >> shift;
        const quint32 rest = mantissa & ((1u << shift) - 1);
        const quint32 halfway = 1u << (shift - 1);
        const quint32 rounded = kept + (rest > halfway || (rest == halfway && (kept & 1)));
        return sign | quint16(rounded);
    }
    const quint32 rebased = absolute - 0x38000000; // exponent from 127 to 15
    const quint32 kept = rebased >> 13;
    const quint32 rest = rebased & 0x1FFF;
    // Ties go to the even neighbour. A carry out of the mantissa correctly raises the exponent: a
    // float just below 2 has kept = 0x3FFF and becomes 0x4000, which is 2.
    const quint32 rounded = kept + (rest > 0x1000 || (rest == 0x1000 && (kept & 1)));
    return sign | quint16(rounded);
}

float fromHalf(quint16 value)
{
    return halfTable()[value];
}

} // namespace orvix::whisperkernels

#endif
