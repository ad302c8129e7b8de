/*
 * Picks the attention kernels for the calling thread's instruction path and does the portable work
 * around them: packing keys into tiles, bounding integer levels and finishing a log-sum-exp.
 * Conversions and attention go through one table of functions, looked up again at each call. Keys
 * have to be packed before a head is attended, in the layout `packedAttentionKeyIndex` gives.
 */
#include "AttentionKernels.h"

#include "AttentionPaths.h"
#include "HalfBits.h"
#include "KernelDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvix::kernels {
namespace {

const attentionpaths::AttentionKernels& attentionKernels()
{
#if defined(__x86_64__)
    if (activeInstructionSet() == InstructionSet::avx512Vnni)
        return attentionpaths::avx512Attention();
    if (activeInstructionSet() == InstructionSet::avx2FmaF16c)
        return attentionpaths::avx2Attention();
#endif
    return attentionpaths::plainAttention();
}

template <typename Packed, typename Convert>
void packAttentionKeysAs(
    const float* keys, int rows, int stride, int headDim, Packed* packed, int firstRow, Convert convert)
{
    const int end = firstRow + rows;
    // With firstRow 60 and 10 rows, end is 70 and tileEnd 128: rows 60 to 69 are written and 70 to
    // 127 zeroed. Rows before firstRow stay as they were, so keys can be appended, but only in
    // ascending order, since the zeros overwrite later rows of the last tile.
    const int tileEnd = (end + attentionKeyTile - 1) / attentionKeyTile * attentionKeyTile;
    // A row's elements lie 64 apart once packed, so each row is converted contiguously here, then
    // scattered.
    std::vector<Packed> row(std::size_t(std::max(headDim, 0)));
    for (int r = firstRow; r < end; ++r) {
        convert(keys + std::ptrdiff_t(r - firstRow) * stride, headDim, row.data());
        for (int c = 0; c < headDim; ++c)
            packed[packedAttentionKeyIndex(r, c, headDim)] = row[std::size_t(c)];
    }
    for (int r = end; r < tileEnd; ++r)
        for (int c = 0; c < headDim; ++c)
            packed[packedAttentionKeyIndex(r, c, headDim)] = Packed(0);
}

} // namespace

void packAttentionKeys(const float* keys, int rows, int stride, int headDim, float* packed, int firstRow)
{
    packAttentionKeysAs(keys, rows, stride, headDim, packed, firstRow,
        [](const float* x, int count, float* out) { std::copy_n(x, count, out); });
}

void packAttentionKeys(const float* keys, int rows, int stride, int headDim, quint16* packed, int firstRow)
{
    const auto convert = attentionKernels().toHalves;
    packAttentionKeysAs(keys, rows, stride, headDim, packed, firstRow,
        [convert](const float* x, int count, quint16* out) { convert(x, count, out); });
}

void toHalves(const float* x, std::ptrdiff_t count, quint16* out)
{
    attentionKernels().toHalves(x, count, out);
}

void fromHalves(const quint16* x, std::ptrdiff_t count, float* out)
{
    attentionKernels().fromHalves(x, count, out);
}

AttendFunction attendFunction()
{
    return attentionKernels().attend;
}

int integerAttentionLevels(int terms)
{
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t levels = std::min<std::int64_t>(32767, std::int64_t(std::sqrt(double(limit) / std::max(terms, 1))));
    // The square root is taken in floating point and may round up; this exact integer check brings
    // the product back within the limit.
    while (levels > 1 && levels * levels * std::max(terms, 1) > limit)
        --levels;
    return int(levels);
}

AttendIntegersFunction attendIntegersFunction()
{
    return attentionKernels().attendIntegers;
}

double logSumExp(const float* x, int count)
{
    const attentionpaths::AttentionKernels& kernels = attentionKernels();
    const float top = count > 0 ? kernels.largest(x, count) : -std::numeric_limits<float>::infinity();
    // Leaves before −∞ would be subtracted from itself, which gives NaN.
    if (top == -std::numeric_limits<float>::infinity())
        return -std::numeric_limits<double>::infinity();
    // Exponentials are taken relative to the largest value so they can't overflow: two values of
    // 1000 give 1000 + log 2.
    return double(top) + std::log(kernels.sumExp(x, count, top));
}

} // namespace orvix::kernels
