// The products of several vectors at once (a prompt's tokens) against the matrix–vector products, vector by
// vector: the same bits on every instruction path, for shapes that leave every kind of tail, on one thread and
// several.

#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace orvix::kernels;

namespace {

struct MatMatProblem {
    int rows;
    int cols;
    int tokens;
    std::vector<float> weights;
    std::vector<quint16> half;
    Int8Matrix int8;
    Int8Matrix grouped; // a scale per 16 columns
    Int8Matrix grouped64; // a scale per 64 columns: several 16-column steps a group, and short last groups
    std::vector<float> x;

    MatMatProblem(int rows, int cols, int tokens) : rows(rows), cols(cols), tokens(tokens)
    {
        std::mt19937 generator(unsigned(rows * 1000 + cols * 10 + tokens));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        weights.resize(std::size_t(rows) * cols);
        for (float& w : weights)
            w = value(generator);
        for (float w : weights)
            half.push_back(toHalf(w));
        int8 = quantizeInt8(weights.data(), rows, cols);
        grouped = quantizeInt8(weights.data(), rows, cols, 16);
        grouped64 = quantizeInt8(weights.data(), rows, cols, 64);
        x.resize(std::size_t(tokens) * cols);
        for (float& v : x)
            v = value(generator);
        // For the 16-bit levels, vectors of magnitudes 2^-40 to 2^32 apart: a scale shared between vectors would
        // round the small ones to nothing.
        spread = x;
        for (int t = 0; t < tokens; ++t)
            for (int c = 0; c < cols; ++c)
                spread[std::size_t(t) * cols + c] *= std::ldexp(1.0f, (t % 4) * 24 - 40);
    }
    std::vector<float> spread;
};

} // namespace

TEST(MatrixKernelsMatMatTest, EveryVectorGetsTheBitsOfItsOwnMatrixVectorProduct)
{
    // Columns: none, below one step of eight, one of eight, 16-steps with and without an 8-step and a scalar tail.
    // Rows: fewer than a pair, odd, past a chunk of 16 by fewer than four. Tokens: every remainder of the AVX-512
    // path's blocks of six and of the AVX2 path's threes and pairs (13: two sixes and one; four threes and one,
    // taken as three threes and two pairs).
    const int shapes[][3] = {{1, 5, 1}, {3, 8, 2}, {5, 16, 3}, {7, 29, 4}, {9, 40, 7}, {19, 75, 5}, {33, 48, 11},
        {64, 576, 6}, {21, 88, 13}, {4, 0, 3}};
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const auto& shape : shapes) {
            const MatMatProblem p(shape[0], shape[1], shape[2]);
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " " << p.rows << "×"
                                                << p.cols << " tokens " << p.tokens << " threads " << threads);
                std::vector<float> halfAll(std::size_t(p.tokens) * p.rows, -1.0f);
                std::vector<float> int8All(halfAll.size(), -1.0f), groupedAll(halfAll.size(), -1.0f),
                    int16All(halfAll.size(), -1.0f);
                matMatF16(p.half.data(), p.rows, p.cols, p.x.data(), p.tokens, halfAll.data(), threads);
                matMatInt8(p.int8, p.x.data(), p.tokens, int8All.data(), threads);
                matMatInt8(p.grouped, p.x.data(), p.tokens, groupedAll.data(), threads);
                matMatInt8Int16(p.int8, p.spread.data(), p.tokens, int16All.data(), threads);
                for (int t = 0; t < p.tokens; ++t) {
                    std::vector<float> halfOne(std::size_t(p.rows)), int8One(std::size_t(p.rows)),
                        groupedOne(std::size_t(p.rows)), int16One(std::size_t(p.rows));
                    const float* xt = p.x.data() + std::size_t(t) * p.cols;
                    matVecF16(p.half.data(), p.rows, p.cols, xt, nullptr, halfOne.data(), 1);
                    matVecInt8(p.int8, xt, nullptr, int8One.data(), 1);
                    matVecInt8(p.grouped, xt, nullptr, groupedOne.data(), 1);
                    matVecInt8Int16(p.int8, p.spread.data() + std::size_t(t) * p.cols, nullptr, int16One.data(), 1);
                    for (int r = 0; r < p.rows; ++r) {
                        ASSERT_EQ(halfAll[std::size_t(t) * p.rows + r], halfOne[std::size_t(r)])
                            << "f16 " << t << "," << r;
                        ASSERT_EQ(int8All[std::size_t(t) * p.rows + r], int8One[std::size_t(r)])
                            << "int8 " << t << "," << r;
                        ASSERT_EQ(groupedAll[std::size_t(t) * p.rows + r], groupedOne[std::size_t(r)])
                            << "int8 grouped " << t << "," << r;
                        ASSERT_EQ(int16All[std::size_t(t) * p.rows + r], int16One[std::size_t(r)])
                            << "int8 by 16-bit levels " << t << "," << r;
                    }
                }
            }
        }
    }
}

TEST(MatrixKernelsMatMatTest, GroupedWeightsTakeTheirOwnGroupsScaleOnEveryPath)
{
    // Groups of 16, 32 and 64 columns whose magnitudes lie 2^3 to 2^12 apart, over rows that end inside a group, in
    // an 8-column step or in a scalar tail; one vector, pairs, and the several-vector kernels' blocks with what they
    // leave. A step given another group's scale is off by a factor of 8 or more.
    const int groups[] = {16, 32, 64};
    const int shapes[][3] = {{5, 40, 1}, {19, 100, 2}, {3, 200, 7}, {17, 136, 13}, {2, 64, 6}};
    for (InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (int group : groups) {
            for (const auto& shape : shapes) {
                const int rows = shape[0];
                const int cols = shape[1];
                const int tokens = shape[2];
                SCOPED_TRACE(testing::Message() << instructionSetName(set).toStdString() << " group " << group << " "
                                                << rows << "×" << cols << " tokens " << tokens);
                std::mt19937 generator(unsigned(group * 7919 + rows * 131 + cols));
                std::uniform_real_distribution<float> value(-1.0f, 1.0f);
                std::vector<float> weights(std::size_t(rows) * cols);
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c)
                        weights[std::size_t(r) * cols + c]
                            = value(generator) * std::ldexp(1.0f, 3 * ((c / group + r) % 5));
                std::vector<float> x(std::size_t(tokens) * cols);
                for (float& v : x)
                    v = value(generator);
                const Int8Matrix w = quantizeInt8(weights.data(), rows, cols, group);
                std::vector<float> all(std::size_t(tokens) * rows, -1.0f);
                matMatInt8(w, x.data(), tokens, all.data(), 2);
                std::vector<float> one(static_cast<std::size_t>(rows));
                for (int t = 0; t < tokens; ++t) {
                    const float* xt = x.data() + std::size_t(t) * cols;
                    matVecInt8(w, xt, nullptr, one.data(), 1);
                    for (int r = 0; r < rows; ++r) {
                        double exact = 0.0;
                        double size = 0.0;
                        for (int c = 0; c < cols; ++c) {
                            const double product = double(w.values[qsizetype(r) * cols + c])
                                * double(w.scales[qsizetype(r) * w.scalesPerRow() + c / group]) * double(xt[c]);
                            exact += product;
                            size += std::fabs(product);
                        }
                        ASSERT_EQ(all[std::size_t(t) * rows + r], one[std::size_t(r)]) << t << "," << r;
                        ASSERT_NEAR(one[std::size_t(r)], exact, 1e-5 * size) << t << "," << r;
                    }
                }
            }
        }
    }
}

TEST(MatrixKernelsMatMatTest, TheAvx512PathsFloatInputProductsHaveTheAvx2PathsBits)
{
    // Its 512-bit registers hold the AVX2 kernel's two sums of a 16-column step side by side: a processor with
    // AVX-512 must give the bits of one without, for one vector and several.
    const QList<InstructionSet> sets = availableInstructionSets();
    if (!sets.contains(InstructionSet::avx512Vnni))
        GTEST_SKIP() << "no AVX-512 VNNI here";
    const int shapes[][3] = {{1, 5, 1}, {7, 29, 4}, {19, 75, 5}, {33, 48, 11}, {21, 88, 13}, {64, 576, 6}, {9, 216, 1}};
    for (const auto& shape : shapes) {
        const MatMatProblem p(shape[0], shape[1], shape[2]);
        SCOPED_TRACE(testing::Message() << p.rows << "×" << p.cols << " tokens " << p.tokens);
        const auto products = [&](InstructionSet set) {
            const ForcedInstructionSet forced(set);
            std::vector<float> all(std::size_t(p.tokens) * p.rows * 8);
            float* y = all.data();
            const std::size_t size = std::size_t(p.tokens) * p.rows;
            matMatF16(p.half.data(), p.rows, p.cols, p.x.data(), p.tokens, y, 2);
            matMatInt8(p.int8, p.x.data(), p.tokens, y + size, 2);
            matMatInt8(p.grouped, p.x.data(), p.tokens, y + 2 * size, 2);
            matVecF16(p.half.data(), p.rows, p.cols, p.x.data(), nullptr, y + 3 * size, 2);
            matVecInt8(p.int8, p.x.data(), nullptr, y + 4 * size, 2);
            matVecInt8(p.grouped, p.x.data(), nullptr, y + 5 * size, 2);
            matMatInt8(p.grouped64, p.x.data(), p.tokens, y + 6 * size, 2);
            matVecInt8(p.grouped64, p.x.data(), nullptr, y + 7 * size, 2);
            return all;
        };
        const std::vector<float> wide = products(InstructionSet::avx512Vnni);
        const std::vector<float> narrow = products(InstructionSet::avx2FmaF16c);
        for (std::size_t i = 0; i < wide.size(); ++i)
            ASSERT_EQ(wide[i], narrow[i]) << "product " << i / (std::size_t(p.tokens) * p.rows) << ", value "
                                          << i % (std::size_t(p.tokens) * p.rows);
    }
}

TEST(MatrixKernelsMatMatTest, AnInt8MatrixWhoseListsDoNotFitItsShapeIsRefused)
{
    Int8Matrix broken;
    broken.rows = 2;
    broken.cols = 3;
    broken.values.resize(5);
    broken.scales.resize(2);
    std::vector<float> x(6), y(4);
    EXPECT_THROW(matMatInt8(broken, x.data(), 2, y.data(), 1), std::invalid_argument);
    EXPECT_THROW(matMatInt8Int16(broken, x.data(), 2, y.data(), 1), std::invalid_argument);
}
