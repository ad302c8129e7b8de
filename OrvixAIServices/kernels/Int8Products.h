#pragma once

// Products of 8-bit weights by vectors rounded to 8-bit integers too, on the processor's integer dot-product units:
// a prompt's tokens several at a time (matrix products) and a decoder's one token (matrix–vector products), with
// the same bits for each vector either way.

#include "AlignedAllocator.h"
#include "MatrixKernels.h"

#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

namespace orvix::kernels {

template <typename T>
using PanelAllocator = AlignedAllocator<T>;

// The rows of a grouped Int8Matrix laid out for the integer units: panels of 16 rows, each 4 columns of the
// panel's rows one 64-byte block (row i's four weights at bytes 4i to 4i + 3), so that one 512-bit register holds
// 16 rows' next four weights and one broadcast of four of x's bytes multiplies them all. Each weight is kept raised
// by 128 as an unsigned byte (the units multiply unsigned bytes by signed ones: the weights take the unsigned side
// and x's levels the signed one, so that a group's 128 × the sum of x's levels, the same for every row, takes the
// raise back; the units with signed weights flip the top bit back). Rows are padded to 16 and columns to whole
// groups with zeros. For each panel and group: the 16 rows' scales in IEEE half (2 bytes a group: groups of 16
// columns hold 1.125 bytes a weight, where a float scale and a 16-bit sum of the weights held 1.375).
struct Int8Panels {
    static constexpr int rowsPerPanel = 16;
    int rows = 0;
    int cols = 0;
    int group = 0; // columns per scale, a multiple of 16
    int groups = 0; // per row: ceil(cols / group)
    std::vector<quint8, PanelAllocator<quint8>> values; // panels × groups × group / 4 blocks of 64 bytes
    std::vector<quint16, PanelAllocator<quint16>> scales; // panels × groups × 16 halves

    int panels() const { return (rows + rowsPerPanel - 1) / rowsPerPanel; }
    int paddedCols() const { return groups * group; }
    // The weight of row r, column c, and its scale.
    qint8 value(int r, int c) const
    {
        const std::size_t panel = std::size_t(r / rowsPerPanel);
        return qint8(int(values[(panel * std::size_t(paddedCols()) / 4 + std::size_t(c / 4)) * 64
                         + std::size_t(r % 16) * 4 + std::size_t(c % 4)])
            - 128);
    }
    float scale(int r, int c) const
    {
        return fromHalf(scales[(std::size_t(r / rowsPerPanel) * std::size_t(groups) + std::size_t(c / group)) * 16
            + std::size_t(r % 16)]);
    }
    qint64 bytes() const { return qint64(values.size()) + qint64(scales.size() * sizeof(quint16)); }
};

// Rounds rows to 8 bits with a scale per `group` columns (a multiple of 16, more than 0) for the panels, each scale an
// IEEE half: of the half nearest the group's largest magnitude over 127 and the halves either side of it, the one
// whose levels err least in the sum of squares (in double; the first of equals), each weight's level being the
// weight over that half, rounded to nearest and clamped to [-127, 127]. So the half the panels keep is the scale
// the levels were rounded against, and with a scale in half's normal range every weight lies within half a step of
// its level times it (clamping at ±127 takes off at most 127 times the scale's own rounding, a fraction of a step). A
// weight that is not finite counts as 0, as in quantizeInt8. A group whose scale rounds to 0 in half (every weight
// under 127 × 2⁻²⁵) keeps the scale 0 and zeros. Rows are each their own, so blocks of rows quantised apart give the
// bits of the whole. Returns nothing when a group's scale lies past half's range (a weight of 8.3 million or more).
// Throws std::invalid_argument for a group that is not a positive multiple of 16.
std::optional<Int8Matrix> quantizeInt8HalfScales(const float* weights, int rows, int cols, int group);

// Throws std::invalid_argument for a matrix without groups, whose lists do not have its shape, or with a scale that
// IEEE half does not hold exactly (quantizeInt8HalfScales makes ones that it does).
Int8Panels packInt8Panels(const Int8Matrix& w);

// Y = X Wᵀ for `tokens` vectors one after another (`cols` each) into `rows` results for each. Each vector is
// rounded group by group (the matrix's groups) to integers in [-127, 127] over a scale of its own (the group's
// largest magnitude over 127; a group below 2⁻¹⁰⁰ scaled up by 2⁶⁴ first, exactly, so that the multiplier stays
// finite; a group of zeros gives zeros), each group's sum of products is an exact integer, and a result is the sum,
// group after group in order, of each integer times the weights' scale times x's (one multiply-add in floats
// each). So every instruction path, any number of threads and any number of vectors beside give each result the
// same bits. A NaN or infinity in a group of x makes that vector's results NaN. No bias.
void matMatInt8Panels(const Int8Panels& w, const float* x, int tokens, float* y, int threads);

// The same weights by x rounded to 16-bit levels rather than 8-bit ones, for the products whose inputs have outliers
// that 8-bit levels lose: each group of each vector over a scale of its own, to panelInt16Levels(group) levels (its
// largest magnitude over them; the same prescale of a group below 2⁻¹⁰⁰; round to nearest, ties to even), so that
// each group's sum of the levels by the weights' raised bytes is an exact 32-bit integer, taken back by 128 times
// the group's sum of levels. A result is then the sum, group after group in order, of each integer times the
// weights' scale times x's (one fused multiply-add in floats each): every unit (`vpdpwssd` on AVX-512 VNNI,
// `vpmaddwd` on AVX2 and AVX-VNNI, plain C++), any number of threads and any number of vectors beside give each
// result the same bits. A NaN or infinity in a group of x makes that vector's results NaN. No bias.
void matMatInt8PanelsInt16(const Int8Panels& w, const float* x, int tokens, float* y, int threads);
// The levels of x a group of `group` columns takes: 255 × group × levels stays within 2³¹ − 1, at most 32,767.
int panelInt16Levels(int group);

// The integer units the products can run on, best first (plain, portable C++, is always there and last): 512-bit
// `vpdpbusd` (AVX-512 VNNI), 256-bit `vpdpbusd` (AVX-VNNI), `vpmaddubsw` (AVX2).
enum class Int8DotUnit { avx512Vnni, avxVnni, avx2, plain };
QList<Int8DotUnit> availableInt8DotUnits();
// The unit the products take on the calling thread: the best one the calling thread's instruction path allows
// (ForcedInstructionSet: the AVX2 path takes AVX-VNNI where there is one, AVX2 otherwise; SSE2 takes plain).
Int8DotUnit activeInt8DotUnit();
QString int8DotUnitName(Int8DotUnit unit);
// The product on a given unit (one of availableInt8DotUnits()), for tests and benchmarks.
void matMatInt8Panels(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads);
void matMatInt8PanelsInt16(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads);

} // namespace orvix::kernels
