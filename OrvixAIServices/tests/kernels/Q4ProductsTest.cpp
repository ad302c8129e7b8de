// The products of 4-bit weights by x rounded to 8-bit integers: every unit, vector count and thread count gives the
// same bits, the results stay within the rounding of x from the 4-bit weights' own product, and the weights' rounding
// keeps what a block of rows at a time and a matrix at once give alike.

#include "kernels/Q4Products.h"

#include "RoundedInputProducts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace orvix::kernels;

namespace {

struct Q4Problem {
    int rows;
    int cols;
    int tokens;
    std::vector<float> weights;
    Q4Panels panels;
    std::vector<float> x;

    Q4Problem(int rows, int cols, int tokens) : rows(rows), cols(cols), tokens(tokens)
    {
        std::mt19937 generator(unsigned(rows * 1000 + cols * 10 + tokens));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        weights.resize(std::size_t(rows) * cols);
        // Rows' groups of magnitudes far apart, so that a scale shared across groups would lose the small ones.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                weights[std::size_t(r) * cols + c] = value(generator) * std::ldexp(1.0f, ((r + c / 32) % 3) * 6 - 6);
        panels = q4Panels(rows, cols);
        EXPECT_TRUE(quantizeQ4Rows(weights.data(), 0, rows, panels));
        // Each vector's groups of magnitudes far apart (2^-30 to 2^30).
        x.resize(std::size_t(tokens) * cols);
        for (int t = 0; t < tokens; ++t)
            for (int c = 0; c < cols; ++c)
                x[std::size_t(t) * cols + c] = value(generator) * std::ldexp(1.0f, ((t + c / 32) % 5) * 15 - 30);
    }

    // Row r of vector xt by the 4-bit weights, and the slack x's rounding allows.
    std::pair<double, double> exact(const float* xt, int r) const
    {
        return checks::roundedInputProduct(xt, cols, 32, [&](int c) { return double(panels.weight(r, c)); });
    }
};

std::vector<float> product(Int8DotUnit unit, const Q4Problem& p, const float* x, int tokens, int threads)
{
    std::vector<float> y(std::size_t(tokens) * p.rows, -1.0f);
    matMatQ4Panels(unit, p.panels, x, tokens, y.data(), threads);
    return y;
}

} // namespace

TEST(Q4ProductsTest, EveryUnitVectorCountAndThreadCountGivesTheSameBitsWithinXsRounding)
{
    // Rows: below a panel, odd, a panel and a pair's remainder, several pairs. Columns: one group, a short last
    // group, many groups. Vectors: below, at and past the kernels' blocks of two and four.
    const int shapes[][3]
        = {{1, 32, 1}, {5, 40, 2}, {16, 64, 3}, {17, 100, 4}, {33, 960, 5}, {70, 192, 9}, {48, 2048, 1}};
    for (const auto& shape : shapes) {
        const Q4Problem p(shape[0], shape[1], shape[2]);
        std::vector<float> alone(std::size_t(p.tokens) * p.rows);
        for (int t = 0; t < p.tokens; ++t) {
            const float* xt = p.x.data() + std::size_t(t) * p.cols;
            const std::vector<float> one = product(Int8DotUnit::plain, p, xt, 1, 1);
            std::copy(one.begin(), one.end(), alone.begin() + std::ptrdiff_t(t) * p.rows);
            for (int r = 0; r < p.rows; ++r) {
                const auto [sum, slack] = p.exact(xt, r);
                EXPECT_NEAR(one[std::size_t(r)], sum, slack * 1.01 + 1e-6 * std::fabs(sum))
                    << p.rows << "×" << p.cols << " vector " << t << " row " << r;
            }
        }
        checks::expectEveryUnitGivesTheBitsOf(alone, p.rows, p.cols, p.tokens,
            [&](Int8DotUnit unit, int tokens, int threads) { return product(unit, p, p.x.data(), tokens, threads); });
    }
}

TEST(Q4ProductsTest, TinyZeroAndNonFiniteVectorsKeepTheirOwnResults)
{
    const Q4Problem p(20, 128, 4);
    const std::vector<float> x = checks::tinyZeroAndNonFiniteVectors(p.x, p.cols, 32);
    for (Int8DotUnit unit : availableInt8DotUnits()) {
        SCOPED_TRACE(int8DotUnitName(unit).toStdString());
        const std::vector<float> y = product(unit, p, x.data(), p.tokens, 2);
        for (int r = 0; r < p.rows; ++r) {
            const auto [exact, slack] = p.exact(x.data(), r);
            EXPECT_NEAR(y[std::size_t(r)], exact, slack * 1.01 + 1e-6 * std::fabs(exact)) << "row " << r;
            checks::expectTinyZeroAndNonFiniteResults(y, p.rows, r);
        }
    }
}

TEST(Q4ProductsTest, WeightsRoundToTheBestOfTheirScalesAndMinimumsWhateverTheBlocks)
{
    // Each case a row of one group of 32 and what its levels, scale and minimum must be.
    struct Case {
        const char* name;
        std::vector<float> row;
        std::vector<int> levels;
        float scale;
        float minimum;
    };
    std::vector<float> ramp(32), positive(32), lone(32, 0.0f);
    std::vector<int> rampLevels(32), loneLevels(32, 15);
    for (int c = 0; c < 32; ++c) {
        rampLevels[std::size_t(c)] = (c * 7) % 16;
        ramp[std::size_t(c)] = float(rampLevels[std::size_t(c)] - 8); // -8 to 7 twice, out of order: all exact
        positive[std::size_t(c)] = 1.0f + 0.5f * float(rampLevels[std::size_t(c)]); // 1 to 8.5: only an offset holds it
    }
    lone[5] = -1.0f; // one weight apart: the least, the others at the top level (15 fifteenths of its size)
    loneLevels[5] = 0;
    const float fifteenth = fromHalf(toHalf(1.0f / 15.0f));
    const std::vector<Case> cases = {{"ramp", ramp, rampLevels, 1.0f, -8.0f},
        {"positive", positive, rampLevels, 0.5f, 1.0f}, {"lone", lone, loneLevels, fifteenth, -1.0f},
        {"equal", std::vector<float>(32, 0.25f), std::vector<int>(32, 0), 0.0f, 0.25f},
        {"zeros", std::vector<float>(32, 0.0f), std::vector<int>(32, 0), 0.0f, 0.0f}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Q4Panels panels = q4Panels(1, 32);
        ASSERT_TRUE(quantizeQ4Rows(test.row.data(), 0, 1, panels));
        EXPECT_EQ(panels.scale(0, 0), test.scale);
        EXPECT_EQ(panels.minimum(0, 0), test.minimum);
        for (int c = 0; c < 32; ++c)
            EXPECT_EQ(panels.level(0, c), test.levels[std::size_t(c)]) << "column " << c;
    }

    // A matrix in blocks of rows gives the bits of the matrix at once; every group errs no more than its least
    // weight and a fifteenth of its range would.
    const Q4Problem p(37, 100, 1);
    Q4Panels blocks = q4Panels(37, 100);
    for (int first = 0; first < 37; first += 8)
        ASSERT_TRUE(
            quantizeQ4Rows(p.weights.data() + std::size_t(first) * 100, first, std::min(8, 37 - first), blocks));
    EXPECT_EQ(blocks.values, p.panels.values);
    EXPECT_EQ(blocks.scales, p.panels.scales);
    for (int r = 0; r < 37; ++r)
        for (int g = 0; g < 4; ++g) {
            const int end = std::min(100, (g + 1) * 32);
            const float* row = p.weights.data() + std::size_t(r) * 100;
            float least = row[g * 32], most = row[g * 32];
            for (int c = g * 32; c < end; ++c) {
                least = std::min(least, row[c]);
                most = std::max(most, row[c]);
            }
            const auto error = [&](float scale, float minimum) {
                double sum = 0;
                for (int c = g * 32; c < end; ++c) {
                    const float level = std::nearbyint(std::clamp((row[c] - minimum) * (1.0f / scale), 0.0f, 15.0f));
                    const double miss = double(row[c]) - (double(scale) * level + minimum);
                    sum += miss * miss;
                }
                return sum;
            };
            double kept = 0;
            for (int c = g * 32; c < end; ++c) {
                const double miss = double(row[c]) - double(p.panels.weight(r, c));
                kept += miss * miss;
            }
            const float first = fromHalf(toHalf((most - least) / 15.0f));
            // The rounding sums its errors in floats: a near tie may go either way by their rounding.
            EXPECT_LE(kept, error(first, fromHalf(toHalf(least))) * (1 + 1e-5)) << "row " << r << " group " << g;
        }
}

TEST(Q4ProductsTest, ScalesOrMinimumsPastHalfsRangeAreReported)
{
    // A weight in a row of ones, and whether the group's scale and minimum fit in half.
    const std::pair<float, bool> cases[] = {{1e6f, false}, {-7e4f, false}, {6e4f, true}, {-6e4f, true}};
    for (const auto& [weight, fits] : cases) {
        std::vector<float> row(32, 1.0f);
        row[3] = weight;
        Q4Panels panels = q4Panels(1, 32);
        EXPECT_EQ(quantizeQ4Rows(row.data(), 0, 1, panels), fits) << weight;
        if (!fits)
            EXPECT_EQ(panels.weight(0, 3), 0.0f) << weight;
    }
    Q4Panels panels = q4Panels(1, 32);
    const std::vector<float> row(32, 1.0f);
    EXPECT_THROW(quantizeQ4Rows(row.data(), 1, 1, panels), std::invalid_argument);
}
