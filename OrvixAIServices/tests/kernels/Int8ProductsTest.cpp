// The products of 8-bit weights by x rounded to 8-bit integers: every unit, vector count and thread count gives the
// same bits, and the results stay within the rounding of x from the weights' own product.

#include "kernels/Int8Products.h"

#include "RoundedInputProducts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace orvix::kernels;

namespace {

struct PanelProblem {
    int rows;
    int cols;
    int tokens;
    Int8Matrix int8;
    Int8Panels panels;
    std::vector<float> x;

    PanelProblem(int rows, int cols, int tokens, int group) : rows(rows), cols(cols), tokens(tokens)
    {
        std::mt19937 generator(unsigned(rows * 1000 + cols * 10 + tokens));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> weights(std::size_t(rows) * cols);
        for (float& w : weights)
            w = value(generator);
        int8 = *quantizeInt8HalfScales(weights.data(), rows, cols, group);
        panels = packInt8Panels(int8);
        // Each vector's groups of magnitudes far apart (2^-30 to 2^30): a scale shared across groups or vectors
        // would round the small ones to nothing.
        x.resize(std::size_t(tokens) * cols);
        for (int t = 0; t < tokens; ++t)
            for (int c = 0; c < cols; ++c)
                x[std::size_t(t) * cols + c] = value(generator) * std::ldexp(1.0f, ((t + c / group) % 5) * 15 - 30);
    }

    // Row r of vector t by the int8 weights, and the slack x's rounding allows.
    std::pair<double, double> exact(int t, int r) const
    {
        return checks::roundedInputProduct(x.data() + std::size_t(t) * cols, cols, int8.group, [&](int c) {
            return double(int8.values[qsizetype(r) * cols + c])
                * int8.scales[qsizetype(r) * int8.scalesPerRow() + c / int8.group];
        });
    }
};

std::vector<float> product(Int8DotUnit unit, const PanelProblem& p, const float* x, int tokens, int threads)
{
    std::vector<float> y(std::size_t(tokens) * p.rows, -1.0f);
    matMatInt8Panels(unit, p.panels, x, tokens, y.data(), threads);
    return y;
}

} // namespace

TEST(Int8ProductsTest, EveryUnitVectorCountAndThreadCountGivesTheSameBitsWithinXsRounding)
{
    // Rows: below a panel, odd, a panel and a pair's remainder, several pairs. Columns: one group, a short last
    // group, many groups. Vectors: below, at and past the kernels' blocks of two, three and four. Groups of 64, 32
    // and 16 (the language model's finest, four blocks of four columns a group, so that a group's sums are taken
    // back after four dot-product steps).
    // One vector over many panels (a decoding step, which takes four panels at a time): 8 and 10 panels, the last one
    // short, so that one thread takes it in a block of four and in a pair, and two threads split the blocks.
    const int shapes[][4] = {{1, 64, 1, 64}, {5, 40, 2, 32}, {16, 64, 3, 64}, {17, 100, 4, 32}, {33, 960, 5, 64},
        {70, 192, 9, 64}, {48, 2048, 1, 64}, {1, 16, 1, 16}, {21, 72, 3, 16}, {35, 960, 6, 16}, {32, 2560, 1, 16},
        {120, 200, 1, 16}, {150, 192, 1, 64}};
    for (const auto& shape : shapes) {
        const PanelProblem p(shape[0], shape[1], shape[2], shape[3]);
        std::vector<float> alone(std::size_t(p.tokens) * p.rows);
        for (int t = 0; t < p.tokens; ++t) {
            const std::vector<float> one = product(Int8DotUnit::plain, p, p.x.data() + std::size_t(t) * p.cols, 1, 1);
            std::copy(one.begin(), one.end(), alone.begin() + std::ptrdiff_t(t) * p.rows);
        }
        for (int t = 0; t < p.tokens; ++t)
            for (int r = 0; r < p.rows; ++r) {
                const auto [sum, slack] = p.exact(t, r);
                EXPECT_NEAR(alone[std::size_t(t) * p.rows + r], sum, slack * 1.01 + 1e-6 * std::fabs(sum))
                    << p.rows << "×" << p.cols << " vector " << t << " row " << r;
            }
        checks::expectEveryUnitGivesTheBitsOf(alone, p.rows, p.cols, p.tokens,
            [&](Int8DotUnit unit, int tokens, int threads) { return product(unit, p, p.x.data(), tokens, threads); });
    }
}

TEST(Int8ProductsTest, TinyZeroAndNonFiniteVectorsKeepTheirOwnResults)
{
    const PanelProblem p(20, 128, 4, 64);
    const std::vector<float> x = checks::tinyZeroAndNonFiniteVectors(p.x, p.cols, 64);
    for (Int8DotUnit unit : availableInt8DotUnits()) {
        SCOPED_TRACE(int8DotUnitName(unit).toStdString());
        const std::vector<float> y = product(unit, p, x.data(), p.tokens, 2);
        for (int r = 0; r < p.rows; ++r) {
            double exact = 0, magnitude = 0;
            for (int c = 0; c < p.cols; ++c) {
                const double w
                    = double(p.int8.values[qsizetype(r) * p.cols + c]) * p.int8.scales[qsizetype(r) * 2 + c / 64];
                exact += w * x[std::size_t(c)];
                magnitude += std::fabs(w * x[std::size_t(c)]);
            }
            EXPECT_NEAR(y[std::size_t(r)], exact, 0.02 * magnitude) << "row " << r;
            checks::expectTinyZeroAndNonFiniteResults(y, p.rows, r);
        }
    }
}

TEST(Int8ProductsTest, OnlyGroupedMatricesOfTheirShapeWithHalfScalesArePacked)
{
    const std::vector<float> weights(64 * 3, 0.5f);
    EXPECT_THROW(packInt8Panels(quantizeInt8(weights.data(), 3, 64)), std::invalid_argument);
    Int8Matrix damaged = *quantizeInt8HalfScales(weights.data(), 3, 64, 32);
    damaged.scales.removeLast();
    EXPECT_THROW(packInt8Panels(damaged), std::invalid_argument);
    // 0.5 / 127 is not a half: the panels would keep another scale than the levels were rounded against.
    EXPECT_THROW(packInt8Panels(quantizeInt8(weights.data(), 3, 64, 32)), std::invalid_argument);
    EXPECT_THROW(quantizeInt8HalfScales(weights.data(), 3, 64, 0), std::invalid_argument);
    const Int8Panels panels = packInt8Panels(*quantizeInt8HalfScales(weights.data(), 3, 64, 32));
    EXPECT_EQ(panels.value(2, 63), 127);
    EXPECT_EQ(panels.value(2, 0), 127);
    EXPECT_EQ(panels.scale(2, 63), fromHalf(toHalf(0.5f / 127)));
}

TEST(Int8ProductsTest, HalfScalesAreTheScalesTheLevelsAreRoundedAgainst)
{
    // Weights over half's normal range of scales (2^-6 to 2^14): each one within half a step of its level times the
    // half scale (levels rounded against the float scale and the scale rounded afterwards miss by up to 127 times
    // half's rounding more).
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const int rows = 24, cols = 96, group = 16;
    std::vector<float> weights(std::size_t(rows) * cols);
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = value(generator) * std::ldexp(1.0f, int(i / group) % 21 - 6);
    const std::optional<Int8Matrix> int8 = quantizeInt8HalfScales(weights.data(), rows, cols, group);
    ASSERT_TRUE(int8.has_value());
    const Int8Panels panels = packInt8Panels(*int8);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float w = weights[std::size_t(r) * cols + c];
            const float scale = panels.scale(r, c);
            EXPECT_EQ(panels.value(r, c), int8->values[qsizetype(r) * cols + c]);
            EXPECT_LE(std::fabs(w - float(panels.value(r, c)) * scale), scale * 0.5f * (1 + 1e-6f) + 1e-30f)
                << "row " << r << " column " << c << " weight " << w;
        }
    // Past half's range no scale is made (and no infinity kept); a group too small for half's least step is zeros.
    std::vector<float> edges(64, 1e-3f);
    edges[5] = 1e7f;
    EXPECT_FALSE(quantizeInt8HalfScales(edges.data(), 1, 64, 32).has_value());
    std::fill(edges.begin(), edges.end(), 1e-9f);
    edges[40] = 0.25f;
    const Int8Matrix tiny = *quantizeInt8HalfScales(edges.data(), 1, 64, 32);
    EXPECT_EQ(tiny.scales[0], 0.0f);
    EXPECT_EQ(tiny.values[0], 0);
    EXPECT_EQ(tiny.values[40], 127);
}
