// The attention kernel for any processor: the AVX2 path's steps in portable C++, which the compiler may vectorise
// for the baseline of the target. It has no integer attention: without multiply-adds of 16-bit pairs its sums
// took 3.7 times the floats' time, and the floats run in its place.

#include "AttentionPaths.h"
#include "HalfBits.h"

#include <algorithm>

namespace orvix::kernels::attentionpaths {
namespace {

// Computes attention for one head, query row by query row, as a softmax-weighted sum of values,
// taking keys and values a tile at a time so that only one tile of scores is held. plainAttend
// picks the stored number types, plainAttendHead lends each thread its own scratch, and
// plainAttendRow carries a running maximum, an exponential total and value sums from tile to tile.
// Callers reach these and the small array helpers through the table that plainAttention() returns.
constexpr int plainTile = attentionKeyTile;

template <bool Half>
inline float plainLoad(const void* base, std::ptrdiff_t index)
{
    if constexpr (Half)
        return halfbits::halfToFloat(static_cast<const quint16*>(base)[index]);
    else
        return static_cast<const float*>(base)[index];
}

// The result is sum(e^score · value) / sum(e^score), with each exponent taken relative to the
// largest score so far. This keeps large scores from overflowing, and the shift cancels in the
// final division.
template <bool HalfKeys, bool HalfValues>
void plainAttendRow(const AttentionHead& h, int r, float* queries, float* sums)
{
    const int d = h.headDim;
    const float scale = 1.0f / std::sqrt(float(d));
    const float* q = h.q + std::ptrdiff_t(r) * h.qStride;
    for (int c = 0; c < d; ++c) {
        queries[c] = q[c] * scale;
        sums[c] = 0.0f;
    }
    float top = -std::numeric_limits<float>::infinity();
    float total = 0.0f;
    float scores[plainTile];
    const int tiles = (h.kvRows + plainTile - 1) / plainTile;
    for (int t = 0; t < tiles; ++t) {
        const AttentionTileAt where = attentionTileAt(h, t);
        const std::ptrdiff_t at = where.keysAt;
        const int n = std::min(plainTile, h.kvRows - t * plainTile);
        std::fill_n(scores, plainTile, 0.0f);
        for (int c = 0; c < d; ++c) {
            const float qc = queries[c];
            // Keys lie component by component within a tile, so one query component meets
            // neighbouring keys; the stride stays plainTile even when the last tile holds fewer.
            for (int j = 0; j < n; ++j)
                scores[j] += qc * plainLoad<HalfKeys>(where.keys, at + std::ptrdiff_t(c) * plainTile + j);
        }
        float newTop = top;
        for (int j = 0; j < n; ++j)
            newTop = std::max(newTop, scores[j]);
        // Earlier tiles were weighed against the old maximum, so their total and sums are rescaled
        // to the new one: if top goes from 2 to 5, both are multiplied by about e^-3, or 0.05. On
        // the first tile both are still zero, so nothing carries over.
        const float correction = plainExp(top - newTop);
        float added = 0.0f;
        for (int j = 0; j < n; ++j) {
            scores[j] = plainExp(scores[j] - newTop);
            added += scores[j];
        }
        total = total * correction + added;
        top = newTop;
        const std::ptrdiff_t valuesAt = where.valuesAt;
        for (int c = 0; c < d; ++c)
            sums[c] *= correction;
        for (int j = 0; j < n; ++j) {
            const float w = scores[j];
            const std::ptrdiff_t row = valuesAt + std::ptrdiff_t(j) * h.valueStride;
            for (int c = 0; c < d; ++c)
                sums[c] += w * plainLoad<HalfValues>(where.values, row + c);
        }
    }
    float* out = h.out + std::ptrdiff_t(r) * h.outStride;
    for (int c = 0; c < d; ++c)
        out[c] = sums[c] / total;
}

template <bool HalfKeys, bool HalfValues>
void plainAttendHead(const AttentionHead& h)
{
    thread_local AttentionScratch scratch;
    float* queries = scratch.reserve(1, h.headDim);
    for (int r = 0; r < h.rows; ++r)
        plainAttendRow<HalfKeys, HalfValues>(h, r, queries, scratch.sums.data());
}

void plainAttend(const AttentionHead& h)
{
    // The choice is made once per head, so the inner loops carry no run-time type test.
    if (h.halfKeys)
        h.halfValues ? plainAttendHead<true, true>(h) : plainAttendHead<true, false>(h);
    else
        h.halfValues ? plainAttendHead<false, true>(h) : plainAttendHead<false, false>(h);
}

double plainSumExp(const float* x, int count, float top)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(plainExp(x[i] - top));
    return sum;
}

float plainLargest(const float* x, int count)
{
    // Minus infinity is also the answer for an empty list. A NaN never replaces top, because
    // std::max's comparison with it is false.
    float top = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
        top = std::max(top, x[i]);
    return top;
}

void plainToHalves(const float* x, std::ptrdiff_t count, quint16* out)
{
    for (std::ptrdiff_t i = 0; i < count; ++i)
        out[i] = halfbits::floatToHalf(x[i]);
}

void plainFromHalves(const quint16* x, std::ptrdiff_t count, float* out)
{
    for (std::ptrdiff_t i = 0; i < count; ++i)
        out[i] = halfbits::halfToFloat(x[i]);
}

} // namespace

const AttentionKernels& plainAttention()
{
    // Filled by position, so the order must follow the fields of AttentionKernels.
    static const AttentionKernels kernels{
        &plainAttend, &plainLargest, &plainSumExp, &plainToHalves, &plainFromHalves, nullptr, nullptr, nullptr};
    return kernels;
}

} // namespace orvix::kernels::attentionpaths
