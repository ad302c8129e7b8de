#pragma once

// Products of 4-bit weights (groups of 32 columns, a half-precision scale and minimum each) by vectors rounded to 8-bit
// integers, on the same integer dot-product units as the 8-bit panels (Int8Products.h): a prompt's tokens several at
// a time and a decoder's one token, with the same bits for each vector either way.

#include "Int8Products.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace orvix::kernels {

// Rows of 4-bit weights laid out for the integer units. A weight is w ≈ scale × q + minimum, q in [0, 15], stored as
// the unsigned nibble q. Panels of 16 rows as the 8-bit panels have them, but each 64-byte block holds two of their
// blocks: four columns of the panel's 16 rows in its low nibbles (row i's at bytes 4i to 4i + 3) and the next four in
// its high nibbles, so that one load and two masks give two registers of 16 rows' four weights. A group of 32 columns
// is four blocks; for each panel and group one 64-byte line of halves, the 16 rows' scales and then their minimums.
// Rows are padded to 16 and columns to whole groups with the level 0 (a padded column's x is 0).
struct Q4Panels {
    static constexpr int rowsPerPanel = 16;
    static constexpr int group = 32;
    int rows = 0;
    int cols = 0;
    int groups = 0; // per row: ceil(cols / 32)
    std::vector<quint8, PanelAllocator<quint8>> values; // panels × groups × 4 blocks of 64 bytes
    std::vector<quint16, PanelAllocator<quint16>> scales; // panels × groups × (16 scales, 16 minimums) in half

    int panels() const { return (rows + rowsPerPanel - 1) / rowsPerPanel; }
    int paddedCols() const { return groups * group; }
    // q (in [0, 15]) of row r, column c, its group's scale and minimum, and the weight they make (as the products
    // take it).
    int level(int r, int c) const;
    float scale(int r, int c) const;
    float minimum(int r, int c) const;
    float weight(int r, int c) const { return scale(r, c) * float(level(r, c)) + minimum(r, c); }
    qint64 bytes() const { return qint64(values.size()) + qint64(scales.size() * sizeof(quint16)); }
};

// Rounds rows of floats to 4 bits, each group of 32 columns of a row over a scale and a minimum of its own, both in
// half precision. The first pair is the group's least weight and a fifteenth of its range; then, up to three times,
// the pair that fits the last levels best in the least-squares sense (in floats), each kept when its levels err less
// in the sum of squares (in floats). A weight's level is (weight − minimum) times the half scale's reciprocal,
// clamped to [0, 15] and rounded to nearest, ties to even. A group of equal weights keeps the scale 0 (zeros keep
// both 0). Weights must be finite. Rows are each their own, so a matrix quantised a block of rows at a time, and on
// any number of threads, gives the bits of the whole quantised at once: `q4Panels(rows, cols)` makes the panels,
// `quantizeQ4Rows` fills `count` rows from `firstRow` on from `w` (row-major, `cols` a row), its panels split over
// `threads` of the pool. Returns false when a group's scale or minimum lies past half's range (a weight of 65,520
// or more in size, or a group's range of 982,800 or more), whose levels, scale and minimum are then left 0.
Q4Panels q4Panels(int rows, int cols);
bool quantizeQ4Rows(const float* w, int firstRow, int count, Q4Panels& into, int threads = 1);

// Y = X Wᵀ for `tokens` vectors one after another (`cols` each) into `rows` results for each. Each vector is
// rounded group by group (32 columns) to integers in [-127, 127] as matMatInt8Panels rounds it, each group's sum of
// the levels' products is an exact integer, and a result is the sum, group after group in order, of that integer
// times the weights' scale times x's (one multiply-add in floats each) plus the sum, group after group, of the
// weights' minimum times x's scale times the sum of x's levels (two sums, so that neither waits on the other's
// multiply-adds). So every unit, any number of threads and any number of vectors beside give each result the same
// bits. A NaN or infinity in a group of x makes that vector's results NaN.
void matMatQ4Panels(const Q4Panels& w, const float* x, int tokens, float* y, int threads);
// The product on a given unit (one of availableInt8DotUnits()), for tests and benchmarks.
void matMatQ4Panels(Int8DotUnit unit, const Q4Panels& w, const float* x, int tokens, float* y, int threads);

} // namespace orvix::kernels
