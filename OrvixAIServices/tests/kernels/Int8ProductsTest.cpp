// The products of 8-bit weights by x rounded to 8-bit integers: every unit, vector count and thread count gives the
// same bits, and the results stay within the rounding of x from the weights' own product.

#include "kernels/Int8Products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
        int8 = quantizeInt8(weights.data(), rows, cols, group);
        panels = packInt8Panels(int8);
        // Each vector's groups of magnitudes far apart (2^-30 to 2^30): a scale shared across groups or vectors
        // would round the small ones to nothing.
        x.resize(std::size_t(tokens) * cols);
        for (int t = 0; t < tokens; ++t)
            for (int c = 0; c < cols; ++c)
                x[std::size_t(t) * cols + c] = value(generator) * std::ldexp(1.0f, ((t + c / group) % 5) * 15 - 30);
    }

    // Row r of vector t by the int8 weights in double precision, and how far x's rounding may move it: half a
    // step of each group's scale times the magnitudes of the weights it multiplies.
    std::pair<double, double> exact(int t, int r) const
    {
        const int group = int8.group;
        double sum = 0, slack = 0;
        const float* xt = x.data() + std::size_t(t) * cols;
        for (int g = 0; g * group < cols; ++g) {
            double largest = 0, weights = 0;
            for (int c = g * group; c < std::min(cols, (g + 1) * group); ++c) {
                const double w = double(int8.values[qsizetype(r) * cols + c])
                    * int8.scales[qsizetype(r) * int8.scalesPerRow() + g];
                sum += w * xt[c];
                largest = std::max(largest, std::fabs(double(xt[c])));
                weights += std::fabs(w);
            }
            slack += weights * largest / 127 / 2;
        }
        return {sum, slack};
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
    const int shapes[][4] = {{1, 64, 1, 64}, {5, 40, 2, 32}, {16, 64, 3, 64}, {17, 100, 4, 32}, {33, 960, 5, 64},
        {70, 192, 9, 64}, {48, 2048, 1, 64}, {1, 16, 1, 16}, {21, 72, 3, 16}, {35, 960, 6, 16}, {32, 2560, 1, 16}};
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
        for (Int8DotUnit unit : availableInt8DotUnits())
            for (int threads : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << int8DotUnitName(unit).toStdString() << " " << p.rows << "×" << p.cols
                                                << " vectors " << p.tokens << " threads " << threads);
                const std::vector<float> all = product(unit, p, p.x.data(), p.tokens, threads);
                for (std::size_t i = 0; i < all.size(); ++i)
                    ASSERT_EQ(std::bit_cast<quint32>(all[i]), std::bit_cast<quint32>(alone[i])) << "result " << i;
            }
    }
}

TEST(Int8ProductsTest, TinyZeroAndNonFiniteVectorsKeepTheirOwnResults)
{
    const PanelProblem p(20, 128, 4, 64);
    std::vector<float> x = p.x;
    // Vector 0 of values near 1e-37, whose multiplier 127 / largest would pass the largest float; vector 1 of
    // zeros; vector 2 with a NaN in its second group, vector 3 with an infinity in its first.
    for (int c = 0; c < p.cols; ++c) {
        x[std::size_t(c)] = p.x[std::size_t(c)] * 1e-37f / std::ldexp(1.0f, ((c / 64) % 5) * 15 - 30);
        x[std::size_t(p.cols + c)] = 0.0f;
    }
    x[std::size_t(2 * p.cols + 70)] = std::numeric_limits<float>::quiet_NaN();
    x[std::size_t(3 * p.cols + 3)] = -std::numeric_limits<float>::infinity();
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
            EXPECT_NE(y[std::size_t(r)], 0.0f) << "row " << r;
            EXPECT_EQ(y[std::size_t(p.rows + r)], 0.0f) << "row " << r;
            EXPECT_TRUE(std::isnan(y[std::size_t(2 * p.rows + r)])) << "row " << r;
            EXPECT_TRUE(std::isnan(y[std::size_t(3 * p.rows + r)])) << "row " << r;
        }
    }
}

TEST(Int8ProductsTest, OnlyGroupedMatricesOfTheirShapeArePacked)
{
    const std::vector<float> weights(64 * 3, 0.5f);
    EXPECT_THROW(packInt8Panels(quantizeInt8(weights.data(), 3, 64)), std::invalid_argument);
    Int8Matrix damaged = quantizeInt8(weights.data(), 3, 64, 32);
    damaged.scales.removeLast();
    EXPECT_THROW(packInt8Panels(damaged), std::invalid_argument);
    const Int8Panels panels = packInt8Panels(quantizeInt8(weights.data(), 3, 64, 32));
    EXPECT_EQ(panels.value(2, 63), 127);
    EXPECT_FLOAT_EQ(panels.scale(2, 63), 0.5f / 127);
}
