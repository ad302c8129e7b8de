// Products run together in one hand-out to the pool give each product the bits of its own call, on every
// instruction path and any number of threads, and cover every row exactly once.

#include "kernels/ProductGroup.h"
#include "kernels/Int8Products.h"
#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace orvix::kernels;

namespace {

std::vector<float> randomFloats(std::size_t count, std::mt19937& generator)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> out(count);
    std::generate(out.begin(), out.end(), [&] { return value(generator); });
    return out;
}

// One matrix of each kind the group takes, of `rows` rows by `cols` columns.
struct Matrices {
    int rows;
    int cols;
    std::vector<quint16> half;
    Int8Matrix grouped;
    Int8Matrix perRow;
    Int8Panels fine;
    Int8Panels coarse;

    Matrices(int rows, int cols, std::mt19937& generator) : rows(rows), cols(cols)
    {
        const std::vector<float> weights = randomFloats(std::size_t(rows) * cols, generator);
        for (float w : weights)
            half.push_back(toHalf(w));
        grouped = quantizeInt8(weights.data(), rows, cols, 64);
        perRow = quantizeInt8(weights.data(), rows, cols);
        fine = packInt8Panels(*quantizeInt8HalfScales(weights.data(), rows, cols, 16));
        coarse = packInt8Panels(*quantizeInt8HalfScales(weights.data(), rows, cols, 64));
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

TEST(ProductGroupTest, EachProductHasTheBitsOfItsOwnCallOnEveryPathAndThreadCount)
{
    // Rows: below a block of four, a block's and a panel pair's remainders, a few pairs (the threads' shares are cut
    // by bytes across products of different widths, so their edges fall inside products). Vectors: one (the
    // matrix–vector kernels) and several; 17 of them, rounded in shares of the threads, once for the products of the
    // same groups.
    const int shapes[][3] = {{3, 64, 1}, {37, 96, 1}, {70, 192, 1}, {37, 96, 3}, {70, 160, 5}, {37, 96, 17}};
    std::mt19937 generator(7);
    for (const InstructionSet set : availableInstructionSets()) {
        const ForcedInstructionSet forced(set);
        for (const auto& shape : shapes) {
            const int rows = shape[0];
            const int cols = shape[1];
            const int tokens = shape[2];
            const Matrices m(rows, cols, generator);
            const Matrices other(rows + 21, cols, generator);
            const std::vector<float> x = randomFloats(std::size_t(tokens) * cols, generator);
            const std::size_t size = std::size_t(tokens) * rows;
            const std::size_t otherSize = std::size_t(tokens) * other.rows;

            // Each product alone, by its own call.
            std::vector<float> half(size), grouped(size), perRow(size), fine(size), coarse(size), otherFine(otherSize);
            if (tokens == 1) {
                matVecF16(m.half.data(), rows, cols, x.data(), nullptr, half.data(), 1);
                matVecInt8(m.grouped, x.data(), nullptr, grouped.data(), 1);
                matVecInt8(m.perRow, x.data(), nullptr, perRow.data(), 1);
            } else {
                matMatF16(m.half.data(), rows, cols, x.data(), tokens, half.data(), 1);
                matMatInt8(m.grouped, x.data(), tokens, grouped.data(), 1);
                matMatInt8(m.perRow, x.data(), tokens, perRow.data(), 1);
            }
            matMatInt8Panels(m.fine, x.data(), tokens, fine.data(), 1);
            matMatInt8Panels(m.coarse, x.data(), tokens, coarse.data(), 1);
            matMatInt8Panels(other.fine, x.data(), tokens, otherFine.data(), 1);

            for (int threads = 1; threads <= 5; ++threads) {
                SCOPED_TRACE(testing::Message() << qPrintable(instructionSetName(set)) << ", " << rows << " x " << cols
                                                << ", " << tokens << " vector(s), " << threads << " thread(s)");
                // NaN where nothing has written: a row no part took stays NaN, and one taken twice still has
                // the same bits, so the gaps are what this finds.
                const float unset = std::numeric_limits<float>::quiet_NaN();
                std::vector<float> gHalf(size, unset), gGrouped(size, unset), gPerRow(size, unset), gFine(size, unset),
                    gCoarse(size, unset), gOtherFine(otherSize, unset);
                ProductGroup group(threads);
                group.addF16(m.half.data(), rows, cols, x.data(), tokens, gHalf.data());
                group.addInt8Panels(m.fine, x.data(), tokens, gFine.data());
                group.addInt8(m.grouped, x.data(), tokens, gGrouped.data());
                // The same x in the same groups as the first panels (rounded once for both), then in others.
                group.addInt8Panels(other.fine, x.data(), tokens, gOtherFine.data());
                group.addInt8Panels(m.coarse, x.data(), tokens, gCoarse.data());
                group.addInt8(m.perRow, x.data(), tokens, gPerRow.data());
                group.run();
                EXPECT_TRUE(sameBits(gHalf, half));
                EXPECT_TRUE(sameBits(gGrouped, grouped));
                EXPECT_TRUE(sameBits(gPerRow, perRow));
                EXPECT_TRUE(sameBits(gFine, fine));
                EXPECT_TRUE(sameBits(gCoarse, coarse));
                EXPECT_TRUE(sameBits(gOtherFine, otherFine));

                // A group is empty after its run and can take the next products.
                std::vector<float> again(size, unset);
                group.addInt8Panels(m.coarse, x.data(), tokens, again.data());
                group.run();
                EXPECT_TRUE(sameBits(again, coarse));
            }
        }
    }
}

TEST(ProductGroupTest, ProductsWithoutColumnsGiveZerosAndWithoutRowsOrVectorsWriteNothing)
{
    const Int8Matrix empty = quantizeInt8(nullptr, 3, 0, 16);
    const Int8Panels emptyPanels = packInt8Panels(empty);
    std::vector<float> y(6, -1.0f), panels(6, -1.0f), untouched(4, -1.0f);
    const float x[1] = {1.0f};
    ProductGroup group(2);
    group.addInt8(empty, x, 2, y.data());
    group.addInt8Panels(emptyPanels, x, 2, panels.data());
    group.addF16(nullptr, 0, 4, x, 1, untouched.data());
    group.addF16(nullptr, 4, 4, x, 0, untouched.data());
    group.run();
    EXPECT_EQ(y, std::vector<float>(6, 0.0f));
    EXPECT_EQ(panels, std::vector<float>(6, 0.0f));
    EXPECT_EQ(untouched, std::vector<float>(4, -1.0f));
}
