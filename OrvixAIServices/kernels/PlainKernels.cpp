// The path for any processor: C++ the compiler may vectorise for the baseline of the target. Eight lanes of
// partial sums per row keep the additions independent without reordering any of them.

#include "HalfBits.h"
#include "KernelPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvix::kernels::paths {
namespace {

// Multiplies rows of a matrix by a vector, with weights stored as floats, halves or int8.
// plainRows holds the shared float loop, and a small Kind type tells it how to turn a stored
// weight into a float; products with a scale per group or with 16-bit inputs have loops of their
// own. For the 16-bit product, plainLargestMagnitude measures x and plainRoundInt16 turns it into
// levels by a given scaling. plainKernels() gathers them all in one table.
constexpr int plainLanes = 8;

struct PlainF32 {
    using Weight = float;
    static float value(float w) { return w; }
};
struct PlainF16 {
    using Weight = quint16;
    static float value(quint16 w) { return halfbits::halfToFloat(w); }
};
struct PlainInt8 {
    using Weight = qint8;
    static float value(qint8 w) { return float(w); }
};

template <typename Kind>
void plainRows(const typename Kind::Weight* w, const float* scales, int cols, const float* x, const float* bias,
    float* y, int begin, int end)
{
    // r counts from the matrix's first row, not from begin, so y, scales and bias are passed
    // whole, and threads given separate ranges write separate results.
    for (int r = begin; r < end; ++r) {
        const typename Kind::Weight* row = rowStart(w, cols, r);
        float lanes[plainLanes] = {};
        int c = 0;
        // With 19 columns, two passes cover columns 0 to 15, and the last three are added straight
        // to sum below.
        for (; c + plainLanes <= cols; c += plainLanes)
            for (int lane = 0; lane < plainLanes; ++lane)
                lanes[lane] += Kind::value(row[c + lane]) * x[c + lane];
        // Float addition is not associative, so this pairing of lanes decides the result's last
        // bits; another grouping would give slightly different results.
        float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
        for (; c < cols; ++c)
            sum += Kind::value(row[c]) * x[c];
        y[r] = finishRow(sum, scales, bias, r);
    }
}

void plainF16(const quint16* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    plainRows<PlainF16>(w, nullptr, cols, x, bias, y, begin, end);
}

void plainF32(const float* w, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    plainRows<PlainF32>(w, nullptr, cols, x, bias, y, begin, end);
}

void plainInt8(
    const qint8* w, const float* scales, int cols, const float* x, const float* bias, float* y, int begin, int end)
{
    plainRows<PlainInt8>(w, scales, cols, x, bias, y, begin, end);
}

} // namespace

// Also the SSE2 path's: products with groups serve checkpoints that the AVX2 path runs on most machines.
void plainInt8Grouped(const qint8* w, const float* scales, int group, int cols, const float* x, const float* bias,
    float* y, int begin, int end)
{
    const Int8Groups groups(scales, group, cols);
    for (int r = begin; r < end; ++r) {
        const qint8* row = rowStart(w, cols, r);
        float lanes[plainLanes] = {};
        int c = 0;
        for (; c + plainLanes <= cols; c += plainLanes) {
            // A group is a multiple of the lanes, so they share one scale.
            const float scale = groups.at(r, c);
            for (int lane = 0; lane < plainLanes; ++lane)
                lanes[lane] += float(row[c + lane]) * scale * x[c + lane];
        }
        float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
        for (; c < cols; ++c)
            sum += float(row[c]) * groups.at(r, c) * x[c];
        // Each weight was already multiplied by its group's scale, so finishRow gets no scales
        // here.
        y[r] = finishRow(sum, nullptr, bias, r);
    }
}

void plainInt8Int16(const qint8* w, const float* scales, int cols, const qint16* x, double xScale, const float* bias,
    float* y, int begin, int end)
{
    for (int r = begin; r < end; ++r) {
        const qint8* row = rowStart(w, cols, r);
        // The sum must fit in 32 bits, which depends on x's levels being limited for the column
        // count: 516 × 127 × 32,767 = 2,147,287,044 just fits, while 517 columns at those levels
        // could overflow.
        qint32 sum = 0;
        for (int c = 0; c < cols; ++c)
            sum += qint32(row[c]) * x[c];
        y[r] = finishInt16Row(sum, xScale, scales, bias, r);
    }
}

// Returns infinity as soon as x holds a NaN or an infinity, so one check of the result finds both.
// Zero means that x is empty or all zeros.
float plainLargestMagnitude(const float* x, int cols)
{
    float largest = 0;
    for (int c = 0; c < cols; ++c) {
        const float magnitude = std::fabs(x[c]);
        // Written so that a NaN fails the test too.
        if (!(magnitude <= std::numeric_limits<float>::max()))
            return std::numeric_limits<float>::infinity();
        largest = std::max(largest, magnitude);
    }
    return largest;
}

void plainRoundInt16(const float* x, int cols, const Int16Scaling& scaling, qint16* q)
{
    for (int c = 0; c < cols; ++c) {
        // In the default rounding mode ties go to even, so 2.5 becomes 2. The clamp comes before
        // the cast because converting a float outside qint16's range is undefined.
        const float level = std::nearbyint((x[c] * scaling.prescale) * scaling.multiplier);
        q[c] = qint16(std::clamp(level, float(-scaling.levels), float(scaling.levels)));
    }
}

const RowKernels& plainKernels()
{
    static constexpr RowKernels kernels{plainF16, plainF32, plainInt8, f16EachToken<plainF16>, int8EachToken<plainInt8>,
        plainInt8Grouped, int8GroupedEachToken<plainInt8Grouped>, plainInt8Int16, int8Int16EachToken<plainInt8Int16>,
        plainLargestMagnitude, plainRoundInt16};
    return kernels;
}

} // namespace orvix::kernels::paths
