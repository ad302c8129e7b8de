#pragma once

// Attention of query rows over keys and values, one head at a time, without ever forming the whole score matrix:
// the keys go by in tiles of 64, each tile's scores stay in the first-level cache, and a running maximum and sum
// (the softmax taken online) rescale what the earlier tiles added. The keys are packed in those tiles beforehand
// (`packAttentionKeys`), so that a query's scores over a tile are eight-lane multiply-adds with no sums across
// lanes; they may be half precision, and so may the values (a window's cross-attention keys and values, read at
// every decoder step). Each query row is computed alone, in the same order whatever the rows beside it, so rows
// taken together, one by one or on any number of threads give the same bits.

#include <QtGlobal>

#include <cstddef>

namespace orvix::kernels {

constexpr int attentionKeyTile = 64;

// Floats (or halves) one head's packed keys take: its rows rounded up to whole tiles.
inline std::ptrdiff_t packedAttentionKeysSize(int rows, int headDim)
{
    return std::ptrdiff_t((rows + attentionKeyTile - 1) / attentionKeyTile) * attentionKeyTile * headDim;
}
// Where key `row`'s element `c` goes in its head's packed keys: tile by tile, each tile column after column.
inline std::ptrdiff_t packedAttentionKeyIndex(int row, int c, int headDim)
{
    return std::ptrdiff_t(row / attentionKeyTile) * attentionKeyTile * headDim + std::ptrdiff_t(c) * attentionKeyTile
        + row % attentionKeyTile;
}

// One head's keys (`rows` rows of `headDim` from `keys`, `stride` apart) packed into `packed`
// (packedAttentionKeysSize floats or halves) as its rows from `firstRow` on; the rest of the last one's tile is
// zeros.
void packAttentionKeys(const float* keys, int rows, int stride, int headDim, float* packed, int firstRow = 0);
void packAttentionKeys(const float* keys, int rows, int stride, int headDim, quint16* packed, int firstRow = 0);
// IEEE halves of `count` floats, rounded to nearest, ties to even (as toHalf in MatrixKernels.h).
void toHalves(const float* x, std::ptrdiff_t count, quint16* out);
// Floats of `count` IEEE halves, exactly.
void fromHalves(const quint16* x, std::ptrdiff_t count, float* out);

// One head: out[r] = softmax(q[r] · kᵀ / √headDim) · v for each of `rows` query rows.
struct AttentionHead {
    const float* q = nullptr; // this head's first query element; rows qStride apart
    int qStride = 0;
    int rows = 0;
    const void* keys = nullptr; // this head's packed keys, floats or (halfKeys) halves
    bool halfKeys = false;
    const void* values = nullptr; // this head's first value element; rows valueStride apart
    bool halfValues = false;
    int valueStride = 0;
    int kvRows = 0; // at least 1
    int headDim = 0;
    float* out = nullptr; // this head's first output element; rows outStride apart
    int outStride = 0;
    // Or, with blockTiles set, the keys and values in blocks of that many tiles each (a sequence's cache, which
    // grows a block at a time and is read where it lies): tile t's packed keys start blockTiles × t's remainder
    // tiles into keyBlocks[t / blockTiles], its values as many tiles' rows into valueBlocks[t / blockTiles];
    // `keys` and `values` are then unused. The same bits as the blocks laid out one after another.
    const void* const* keyBlocks = nullptr;
    const void* const* valueBlocks = nullptr;
    int blockTiles = 0;
};
// Where one tile of a head's keys and values starts: a base (floats or halves, as the head holds them) and an index
// of elements from it.
struct AttentionTileAt {
    const void* keys;
    std::ptrdiff_t keysAt;
    const void* values;
    std::ptrdiff_t valuesAt;
};
inline AttentionTileAt attentionTileAt(const AttentionHead& h, int tile)
{
    if (h.blockTiles <= 0)
        return {h.keys, std::ptrdiff_t(tile) * attentionKeyTile * h.headDim, h.values,
            std::ptrdiff_t(tile) * attentionKeyTile * h.valueStride};
    const int inBlock = tile % h.blockTiles;
    return {h.keyBlocks[tile / h.blockTiles], std::ptrdiff_t(inBlock) * attentionKeyTile * h.headDim,
        h.valueBlocks[tile / h.blockTiles], std::ptrdiff_t(inBlock) * attentionKeyTile * h.valueStride};
}
using AttendFunction = void (*)(const AttentionHead& head);
// The calling thread's instruction path's kernel (see KernelDispatch.h), to run on any thread.
AttendFunction attendFunction();
inline void attend(const AttentionHead& head)
{
    attendFunction()(head);
}

// The same attention in 16-bit integers, for the encoder's own keys and values: each query row and each key row
// rounded over a scale of its own, each tile's values over a scale per column, and each row's exponentials over a
// tile over a scale of their own (the tile's largest of them). The scores and the
// weighted values are then sums of 16-bit pairs in 32-bit integers (`vpdpwssd` with VNNI, `vpmaddwd` in AVX2),
// exact in any order, and only the softmax is taken in floats. The AVX-512 and AVX2 paths give the same bits; the
// portable path has none (attendIntegersFunction() gives nullptr there). A NaN or an infinity among a row's
// queries, a key or a tile's column of values makes what it reaches NaN (the row, every row, that column).

// As many levels as keep a sum of `terms` products of two of them within 32 bits (5,792 for 64 terms).
int integerAttentionLevels(int terms);

// One head, its keys and values as rows: each part rounds this head's keys and values for itself.
struct IntegerAttentionHead {
    const float* q = nullptr; // this head's first query element; rows qStride apart
    int qStride = 0;
    int rows = 0;
    const float* k = nullptr; // this head's first key element; rows kStride apart
    int kStride = 0;
    const float* v = nullptr; // this head's first value element; rows vStride apart
    int vStride = 0;
    int kvRows = 0; // at least 1
    int headDim = 0;
    float* out = nullptr;
    int outStride = 0;
};
using AttendIntegersFunction = void (*)(const IntegerAttentionHead& head);
// The calling thread's instruction path's kernel (see KernelDispatch.h), to run on any thread; nullptr
// where the path has none.
AttendIntegersFunction attendIntegersFunction();

// log Σ exp(x[i]) over `count` values, −∞ when there are none or all are −∞; the exponentials are eight-lane
// floats (within two ulps), summed in double precision.
double logSumExp(const float* x, int count);

} // namespace orvix::kernels
