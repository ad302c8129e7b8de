// The 8-bit products over x rounded to 16-bit levels (matVecInt8Int16) against the exact product of the same 8-bit
// weights by x in double precision, within what rounding x to its levels may move each row; the same bits on
// every instruction path and any number of threads (the sums are integers); and the values at the edges: the
// largest sums 32 bits hold, outliers, tiny and huge vectors, zeros, NaN and infinities.

#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvix::kernels;

namespace {

struct Int16InputProblem {
    int rows = 0;
    int cols = 0;
    Int8Matrix w;
    std::vector<float> x;
    std::vector<float> bias;

    Int16InputProblem(int rows, int cols, unsigned seed) : rows(rows), cols(cols)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::vector<float> weights(std::size_t(rows) * cols);
        for (float& v : weights)
            v = value(generator);
        w = quantizeInt8(weights.data(), rows, cols);
        x.resize(std::size_t(cols));
        for (float& v : x)
            v = value(generator);
        bias.resize(std::size_t(rows));
        for (float& v : bias)
            v = value(generator);
    }

    double weight(int r, int c) const { return double(w.scales[r]) * w.values[qsizetype(r) * cols + c]; }

    // The result with a spare element after it, which no product may write.
    std::vector<float> run(bool withBias, int threads) const
    {
        std::vector<float> y(std::size_t(rows) + 1, 12345.0f);
        matVecInt8Int16(w, x.data(), withBias ? bias.data() : nullptr, y.data(), threads);
        EXPECT_EQ(y.back(), 12345.0f) << "written past the last row";
        y.pop_back();
        return y;
    }

    // Each row's exact value over the 8-bit weights and x as given, and how far rounding x may move it: half a
    // level (the largest magnitude over the levels) of every column, plus a few float roundings of the scales
    // and of the result.
    void expectNearReference(const std::vector<float>& y, bool withBias, const std::string& what) const
    {
        double largest = 0;
        for (float v : x)
            largest = std::max(largest, std::fabs(double(v)));
        const double level = largest / int16InputLevels(cols);
        for (int r = 0; r < rows; ++r) {
            double exact = withBias ? bias[std::size_t(r)] : 0.0;
            double moved = 0;
            double magnitude = std::fabs(exact);
            for (int c = 0; c < cols; ++c) {
                exact += weight(r, c) * x[std::size_t(c)];
                moved += std::fabs(weight(r, c)) * (0.5 * level + std::ldexp(std::fabs(x[std::size_t(c)]), -22));
                magnitude += std::fabs(weight(r, c) * x[std::size_t(c)]);
            }
            const double bound = moved + std::ldexp(magnitude, -21) + 1e-44;
            ASSERT_NEAR(y[std::size_t(r)], exact, bound) << what << " row " << r;
        }
    }
};

std::string int16CaseName(InstructionSet set, int rows, int cols)
{
    return instructionSetName(set).toStdString() + " " + std::to_string(rows) + "x" + std::to_string(cols);
}

} // namespace

TEST(MatrixKernelsInt16Test, EveryPathMatchesTheReferenceWithTheSameBitsOnAnyThreads)
{
    // Columns below, at and between the 16-column steps with every tail; rows below, at and past the 4-row blocks;
    // the decoder's own products (516 is the last width of 32,767 levels, 517 the first of fewer).
    const int shapes[][2] = {{1, 1}, {1, 37}, {37, 1}, {3, 5}, {4, 16}, {5, 17}, {7, 31}, {9, 33}, {13, 47}, {67, 129},
        {130, 515}, {8, 516}, {8, 517}, {64, 512}, {96, 2048}, {512, 64}};
    unsigned seed = 1;
    for (const auto& shape : shapes) {
        const Int16InputProblem problem(shape[0], shape[1], seed++);
        for (bool withBias : {false, true}) {
            std::vector<float> first;
            for (InstructionSet set : availableInstructionSets()) {
                const ForcedInstructionSet forced(set);
                const std::string name = int16CaseName(set, shape[0], shape[1]) + (withBias ? " with bias" : "");
                const std::vector<float> y = problem.run(withBias, 1);
                problem.expectNearReference(y, withBias, name);
                // Integer sums: every path and every split of the rows gives the first path's bits.
                if (first.empty())
                    first = y;
                ASSERT_EQ(0, std::memcmp(first.data(), y.data(), y.size() * sizeof(float))) << name;
                for (int threads : {2, 3, 8})
                    ASSERT_EQ(0, std::memcmp(problem.run(withBias, threads).data(), y.data(), y.size() * sizeof(float)))
                        << name << " on " << threads << " threads";
            }
        }
    }
}

TEST(MatrixKernelsInt16Test, ExtremeVectorsKeepTheirProducts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Extreme {
        const char* name;
        int cols;
        // x[c] for column c.
        float (*x)(int c);
    };
    const Extreme extremes[] = {
        // An outlier a thousand times the rest: they round to a few levels, within the bound.
        {"outlier", 96, [](int c) { return c == 40 ? 3000.0f : std::sin(float(c)); }},
        // Tiny and subnormal values: the multiplier stays finite, the scale keeps their magnitude.
        {"tiny", 75, [](int c) { return std::sin(float(c)) * 1e-35f; }},
        {"subnormal", 40, [](int c) { return float(c % 7 - 3) * 1e-42f; }},
        // Huge values whose products stay finite.
        {"huge", 33, [](int c) { return std::cos(float(c)) * 1e34f; }},
        {"zeros", 50, [](int) { return 0.0f; }},
        // The largest level in every column: the largest sums 32 bits must hold at these widths.
        {"full 2048", 2048, [](int) { return 1.0f; }},
        {"full 517", 517, [](int) { return -2.5f; }},
    };
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const Extreme& extreme : extremes) {
            Int16InputProblem problem(9, extreme.cols, 7);
            for (int c = 0; c < extreme.cols; ++c)
                problem.x[std::size_t(c)] = extreme.x(c);
            if (extreme.cols >= 517) {
                // Every weight at ±127: the row sums reach 127 × levels × columns.
                std::vector<float> ones(std::size_t(9) * extreme.cols);
                for (std::size_t i = 0; i < ones.size(); ++i)
                    ones[i] = (i / std::size_t(extreme.cols)) % 2 ? -0.5f : 0.5f;
                problem.w = quantizeInt8(ones.data(), 9, extreme.cols);
            }
            const std::string name = instructionSetName(set).toStdString() + " " + extreme.name;
            for (bool withBias : {false, true})
                problem.expectNearReference(problem.run(withBias, 2), withBias, name);
        }
        // A NaN or an infinity anywhere in x makes every row NaN, as the floats' product would make it NaN or
        // infinite, never a number.
        for (float bad : {nan, infinity, -infinity}) {
            for (int at : {0, 20, 36}) {
                Int16InputProblem problem(6, 37, 3);
                problem.x[std::size_t(at)] = bad;
                for (float y : problem.run(true, 2))
                    ASSERT_TRUE(std::isnan(y)) << instructionSetName(set).toStdString() << " " << bad << " at " << at;
            }
        }
    }
}

TEST(MatrixKernelsInt16Test, OnlyAnInt8MatrixWithAScalePerRowOfItsShapeIsTaken)
{
    const std::vector<float> weights(3 * 32, 0.5f);
    const std::vector<float> x(32, 1.0f);
    std::vector<float> y(6);
    Int8Matrix grouped = quantizeInt8(weights.data(), 3, 32, 16);
    Int8Matrix shortValues = quantizeInt8(weights.data(), 3, 32);
    shortValues.values.removeLast();
    for (const Int8Matrix* refused : {&grouped, &shortValues}) {
        EXPECT_THROW(matVecInt8Int16(*refused, x.data(), nullptr, y.data(), 1), std::invalid_argument);
        EXPECT_THROW(matMatInt8Int16(*refused, x.data(), 1, y.data(), 1), std::invalid_argument);
    }
    // No columns: the bias, or zeros.
    const Int8Matrix empty = quantizeInt8(nullptr, 3, 0);
    const std::vector<float> bias{1.5f, -2.0f, 0.25f};
    matVecInt8Int16(empty, nullptr, bias.data(), y.data(), 2);
    EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + 3), bias);
    matMatInt8Int16(empty, nullptr, 2, y.data(), 2);
    EXPECT_EQ(y, std::vector<float>(6, 0.0f));
}
