#pragma once

// What the products of weights by x rounded to 8-bit integers a group of columns at a time are checked against:
// the weights' own product in double precision with the slack x's rounding allows, and every unit and thread
// count giving one vector at a time's bits.

#include "kernels/Int8Products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace orvix::kernels::checks {

// One row by vector xt in double precision (`weight(c)` the row's weight at column c), and how far x's rounding
// may move it: half a step of each group's scale (its largest magnitude over `levels`) times the magnitudes of the
// weights it multiplies.
template <typename Weight>
std::pair<double, double> roundedInputProduct(const float* xt, int cols, int group, Weight&& weight, int levels = 127)
{
    double sum = 0, slack = 0;
    for (int g = 0; g * group < cols; ++g) {
        double largest = 0, magnitudes = 0;
        for (int c = g * group; c < std::min(cols, (g + 1) * group); ++c) {
            const double w = weight(c);
            sum += w * xt[c];
            largest = std::max(largest, std::fabs(double(xt[c])));
            magnitudes += std::fabs(w);
        }
        slack += magnitudes * largest / levels / 2;
    }
    return {sum, slack};
}

// Every available unit on 1, 2 and 5 threads gives `tokens` vectors at once (`product(unit, tokens, threads)`)
// the bits of the plain path's vectors one at a time, `alone` (1 to 5 threads when `everyThreadCount`).
template <typename Product>
void expectEveryUnitGivesTheBitsOf(
    const std::vector<float>& alone, int rows, int cols, int tokens, Product&& product, bool everyThreadCount = false)
{
    const std::vector<int> threadCounts
        = everyThreadCount ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 2, 5};
    for (Int8DotUnit unit : availableInt8DotUnits())
        for (int threads : threadCounts) {
            SCOPED_TRACE(testing::Message() << int8DotUnitName(unit).toStdString() << " " << rows << "×" << cols
                                            << " vectors " << tokens << " threads " << threads);
            const std::vector<float> all = product(unit, tokens, threads);
            for (std::size_t i = 0; i < all.size(); ++i)
                ASSERT_EQ(std::bit_cast<quint32>(all[i]), std::bit_cast<quint32>(alone[i])) << "result " << i;
        }
}

// Four vectors of `cols` from the first of `x` (whose group g of `group` columns is scaled by 2^((g % 5) × 15 − 30)):
// vector 0 of values near 1e-37, whose multiplier 127 / largest would pass the largest float; vector 1 of zeros;
// vector 2 with a NaN at column 70, vector 3 with an infinity at column 3 (cols past 70).
inline std::vector<float> tinyZeroAndNonFiniteVectors(const std::vector<float>& x, int cols, int group)
{
    std::vector<float> out(x.begin(), x.begin() + std::ptrdiff_t(4) * cols);
    for (int c = 0; c < cols; ++c) {
        out[std::size_t(c)] = x[std::size_t(c)] * 1e-37f / std::ldexp(1.0f, ((c / group) % 5) * 15 - 30);
        out[std::size_t(cols + c)] = 0.0f;
    }
    out[std::size_t(2 * cols + 70)] = std::numeric_limits<float>::quiet_NaN();
    out[std::size_t(3 * cols + 3)] = -std::numeric_limits<float>::infinity();
    return out;
}

// Row r's results for those four vectors: the tiny vector's not 0, the zeros' 0, the others' NaN.
inline void expectTinyZeroAndNonFiniteResults(const std::vector<float>& y, int rows, int r)
{
    EXPECT_NE(y[std::size_t(r)], 0.0f) << "row " << r;
    EXPECT_EQ(y[std::size_t(rows + r)], 0.0f) << "row " << r;
    EXPECT_TRUE(std::isnan(y[std::size_t(2 * rows + r)])) << "row " << r;
    EXPECT_TRUE(std::isnan(y[std::size_t(3 * rows + r)])) << "row " << r;
}

} // namespace orvix::kernels::checks
