// The products of 8-bit panels by x rounded to 16-bit levels: every unit, vector count and thread count gives the
// same bits, the group's integer sums stay exact at the most levels, and the results stay within the rounding of x
// (to 16-bit levels, not 8-bit ones) from the weights' own product.

#include "kernels/Int8Products.h"
#include "kernels/ProductGroup.h"

#include "RoundedInputProducts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

using namespace orvix::kernels;

namespace {

struct Problem {
    int rows;
    int cols;
    int tokens;
    Int8Matrix int8;
    Int8Panels panels;
    std::vector<float> x;

    // Weights uniform in [-1, 1] (or every one the largest level, `extreme`); each vector's groups of magnitudes far
    // apart (2^-30 to 2^30), and in every third group one value 1,000 times the others, which 8-bit levels would
    // round the rest of the group against.
    Problem(int rows, int cols, int tokens, int group, bool extreme = false) : rows(rows), cols(cols), tokens(tokens)
    {
        std::mt19937 generator(unsigned(rows * 1000 + cols * 10 + tokens + group));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> weights(std::size_t(rows) * cols);
        for (float& w : weights)
            w = extreme ? 1.0f : value(generator);
        int8 = *quantizeInt8HalfScales(weights.data(), rows, cols, group);
        panels = packInt8Panels(int8);
        x.resize(std::size_t(tokens) * cols);
        for (int t = 0; t < tokens; ++t)
            for (int c = 0; c < cols; ++c) {
                float& v = x[std::size_t(t) * cols + c];
                if (extreme) {
                    v = 1.0f;
                    continue;
                }
                v = value(generator) * std::ldexp(1.0f, ((t + c / group) % 5) * 15 - 30);
                if ((c / group) % 3 == 0 && c % group == 1)
                    v *= 1000.0f;
            }
    }

    std::pair<double, double> exact(int t, int r) const
    {
        return checks::roundedInputProduct(
            x.data() + std::size_t(t) * cols, cols, int8.group,
            [&](int c) {
                return double(int8.values[qsizetype(r) * cols + c])
                    * int8.scales[qsizetype(r) * int8.scalesPerRow() + c / int8.group];
            },
            panelInt16Levels(int8.group));
    }
};

std::vector<float> product(Int8DotUnit unit, const Problem& p, const float* x, int tokens, int threads)
{
    std::vector<float> y(std::size_t(tokens) * p.rows, -1.0f);
    matMatInt8PanelsInt16(unit, p.panels, x, tokens, y.data(), threads);
    return y;
}

} // namespace

TEST(Int16InputPanelsTest, EveryUnitVectorCountAndThreadCountGivesTheSameBitsWithinXsRounding)
{
    // Rows: below a panel, odd, a panel, a pair's remainder, past four panels (a decoding step's block) with a short
    // last one. Columns: one group, a short last group, many groups. Vectors 1 to 9: below, at and past the kernels'
    // blocks of two and six. Groups of 16 and 64, and of 512, whose levels are fewer than 32,767 so that a group's sum
    // stays within 32 bits (the extreme case: every weight and x at its largest level, the sum at 255 × 512 × 16,448).
    struct Shape {
        int rows, cols, tokens, group;
        bool extreme = false;
    };
    const Shape shapes[] = {{1, 64, 1, 64}, {5, 40, 2, 16}, {16, 64, 3, 64}, {17, 100, 4, 16}, {33, 960, 5, 64},
        {70, 192, 9, 64}, {48, 2048, 1, 64}, {21, 72, 7, 16}, {35, 960, 6, 16}, {150, 200, 1, 16}, {69, 130, 8, 64},
        {18, 1024, 3, 512}, {20, 512, 2, 512, true}};
    for (const Shape& shape : shapes) {
        const Problem p(shape.rows, shape.cols, shape.tokens, shape.group, shape.extreme);
        std::vector<float> alone(std::size_t(p.tokens) * p.rows);
        for (int t = 0; t < p.tokens; ++t) {
            const std::vector<float> one = product(Int8DotUnit::plain, p, p.x.data() + std::size_t(t) * p.cols, 1, 1);
            std::copy(one.begin(), one.end(), alone.begin() + std::ptrdiff_t(t) * p.rows);
        }
        for (int t = 0; t < p.tokens; ++t)
            for (int r = 0; r < p.rows; ++r) {
                const auto [sum, slack] = p.exact(t, r);
                EXPECT_NEAR(alone[std::size_t(t) * p.rows + r], sum, slack * 1.01 + 1e-6 * std::fabs(sum))
                    << p.rows << "×" << p.cols << " group " << shape.group << " vector " << t << " row " << r;
            }
        checks::expectEveryUnitGivesTheBitsOf(
            alone, p.rows, p.cols, p.tokens,
            [&](Int8DotUnit unit, int tokens, int threads) { return product(unit, p, p.x.data(), tokens, threads); },
            true);
    }
}

TEST(Int16InputPanelsTest, AGroupTakesAsManyLevelsAsKeepItsSumWithin32Bits)
{
    // 255 × group × levels ≤ 2³¹ − 1, and no more than a 16-bit level holds.
    const std::pair<int, int> cases[] = {{16, 32767}, {64, 32767}, {256, 32767}, {512, 16448}, {1024, 8224}};
    for (const auto& [group, levels] : cases)
        EXPECT_EQ(panelInt16Levels(group), levels) << "group " << group;
}

TEST(Int16InputPanelsTest, TinyZeroAndNonFiniteVectorsKeepTheirOwnResults)
{
    const Problem p(20, 128, 4, 64);
    const std::vector<float> x = checks::tinyZeroAndNonFiniteVectors(p.x, p.cols, 64);
    for (Int8DotUnit unit : availableInt8DotUnits()) {
        SCOPED_TRACE(int8DotUnitName(unit).toStdString());
        const std::vector<float> y = product(unit, p, x.data(), p.tokens, 2);
        for (int r = 0; r < p.rows; ++r) {
            const auto [exact, slack] = checks::roundedInputProduct(
                x.data(), p.cols, 64,
                [&](int c) {
                    return double(p.int8.values[qsizetype(r) * p.cols + c]) * p.int8.scales[qsizetype(r) * 2 + c / 64];
                },
                panelInt16Levels(64));
            EXPECT_NEAR(y[std::size_t(r)], exact, slack * 1.01 + 1e-6 * std::fabs(exact)) << "row " << r;
            checks::expectTinyZeroAndNonFiniteResults(y, p.rows, r);
        }
    }
}

TEST(Int16InputPanelsTest, AGroupOfProductsGivesEachItsOwnCallsBits)
{
    // The query projection goes with the key and value ones: two products by 16-bit levels of the same x (rounded
    // once) beside one by 8-bit levels, on 1 to 5 threads, one vector and several.
    const Problem query(40, 192, 5, 64), other(24, 192, 5, 64);
    Problem keys(37, 192, 5, 16);
    keys.x = query.x;
    for (int tokens : {1, 5})
        for (int threads = 1; threads <= 5; ++threads) {
            SCOPED_TRACE(testing::Message() << tokens << " vectors, " << threads << " threads");
            std::vector<float> a(std::size_t(tokens) * query.rows), b(std::size_t(tokens) * other.rows),
                k(std::size_t(tokens) * keys.rows);
            ProductGroup group(threads);
            group.addInt8PanelsInt16(query.panels, query.x.data(), tokens, a.data());
            group.addInt8Panels(keys.panels, query.x.data(), tokens, k.data());
            group.addInt8PanelsInt16(other.panels, query.x.data(), tokens, b.data());
            group.run();
            std::vector<float> a1(a.size()), b1(b.size()), k1(k.size());
            matMatInt8PanelsInt16(query.panels, query.x.data(), tokens, a1.data(), 1);
            matMatInt8PanelsInt16(other.panels, query.x.data(), tokens, b1.data(), 1);
            matMatInt8Panels(keys.panels, query.x.data(), tokens, k1.data(), 1);
            for (const auto& [got, want] : {std::pair{&a, &a1}, std::pair{&b, &b1}, std::pair{&k, &k1}})
                for (std::size_t i = 0; i < got->size(); ++i)
                    ASSERT_EQ(std::bit_cast<quint32>((*got)[i]), std::bit_cast<quint32>((*want)[i])) << "result " << i;
        }
}
