// ORVIX_KERNEL_PATH caps the path every thread's products take, so that a benchmark on a wide processor measures
// what a processor with AVX2 alone (or less) runs. The environment is read once per process, so each cap is
// checked in a fresh process of this binary (a death test run in the "threadsafe" style, which starts the binary
// again) with the variable set before the kernels first look.

#include "kernels/Int8Products.h"
#include "kernels/KernelDispatch.h"
#include "kernels/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace orvix::kernels;

namespace {

TEST(KernelPathCeilingTest, EveryPathsNameAndNoOtherNamesACap)
{
    for (InstructionSet set :
        {InstructionSet::avx512Vnni, InstructionSet::avx2FmaF16c, InstructionSet::sse2, InstructionSet::plain}) {
        const QByteArray name = instructionSetName(set).toLatin1();
        EXPECT_EQ(instructionSetCeilingNamed(name.constData()), set) << name.constData();
    }
    for (const char* other : {"", "avx2", "AVX2-FMA-F16C", "avx512", " sse2", "plain "})
        EXPECT_EQ(instructionSetCeilingNamed(other), std::nullopt) << '"' << other << '"';
    EXPECT_EQ(instructionSetCeilingNamed(nullptr), std::nullopt);
}

// What the kernels take in a process started with ORVIX_KERNEL_PATH=cap, on this thread and on another, against
// what the processor has (`hardware`); exits 0 when every check holds, printing the first that fails.
[[noreturn]] void checkCappedProcess(InstructionSet cap, InstructionSet hardware)
{
    const InstructionSet expected = std::min(cap, hardware);
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "capped process: %s\n", what);
        std::exit(1);
    };
    if (instructionSetCeiling() != cap)
        fail("the cap is not the environment's");
    if (activeInstructionSet() != expected)
        fail("the calling thread's path is not the cap");
    if (availableInstructionSets().first() != expected)
        fail("a path past the cap is offered");
    InstructionSet another = InstructionSet::plain;
    std::thread([&another] { another = activeInstructionSet(); }).join();
    if (another != expected)
        fail("another thread's path is not the cap");
    if (cap < InstructionSet::avx512Vnni && hasAvx512Vnni())
        fail("AVX-512 VNNI is reported under a narrower cap");
    const QList<Int8DotUnit> units = availableInt8DotUnits();
    if (cap < InstructionSet::avx512Vnni
        && (units.contains(Int8DotUnit::avx512Vnni) || units.contains(Int8DotUnit::avxVnni)))
        fail("a VNNI unit is offered under a narrower cap");
    const Int8DotUnit unit = activeInt8DotUnit();
    if (expected == InstructionSet::avx2FmaF16c && unit != Int8DotUnit::avx2)
        fail("the capped AVX2 path's 8-bit products are not on vpmaddubsw");
    if (expected < InstructionSet::avx2FmaF16c && unit != Int8DotUnit::plain)
        fail("the 8-bit products under an SSE2 or plain cap are not the plain ones");
    // A product under the cap gives the same bits as on the unit the cap names, chosen explicitly.
    std::vector<float> weights(48 * 96), x(3 * 96);
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = float(int(i * 37 % 23) - 11) / 7.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(int(i * 13 % 17) - 8) / 3.0f;
    const Int8Panels panels = packInt8Panels(*quantizeInt8HalfScales(weights.data(), 48, 96, 32));
    std::vector<float> capped(3 * 48), named(3 * 48);
    matMatInt8Panels(panels, x.data(), 3, capped.data(), 2);
    matMatInt8Panels(unit, panels, x.data(), 3, named.data(), 2);
    if (capped != named)
        fail("a capped product differs from the same unit's");
    std::exit(0);
}

class KernelPathCeilingProcessTest : public testing::TestWithParam<InstructionSet> { };

TEST_P(KernelPathCeilingProcessTest, TheEnvironmentCapsEveryThreadsPathAndUnit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const InstructionSet cap = GetParam();
    // The child runs this body again from its start with the environment already set, so what the processor has
    // comes to it from this process, whose own dispatch was never capped.
    const char* uncapped = std::getenv("ORVIX_TEST_UNCAPPED_KERNEL_PATH");
    InstructionSet hardware = availableInstructionSets().first();
    if (uncapped) {
        hardware = instructionSetCeilingNamed(uncapped).value_or(InstructionSet::plain);
    } else {
        ASSERT_EQ(instructionSetCeiling(), std::nullopt) << "ORVIX_KERNEL_PATH is set for the whole test run";
        ASSERT_EQ(setenv("ORVIX_TEST_UNCAPPED_KERNEL_PATH", instructionSetName(hardware).toLatin1().constData(), 1), 0);
        ASSERT_EQ(setenv("ORVIX_KERNEL_PATH", instructionSetName(cap).toLatin1().constData(), 1), 0);
    }
    EXPECT_EXIT(checkCappedProcess(cap, hardware), testing::ExitedWithCode(0), "");
    unsetenv("ORVIX_KERNEL_PATH");
    unsetenv("ORVIX_TEST_UNCAPPED_KERNEL_PATH");
}

INSTANTIATE_TEST_SUITE_P(Caps, KernelPathCeilingProcessTest,
    testing::Values(InstructionSet::avx2FmaF16c, InstructionSet::sse2, InstructionSet::plain),
    [](const testing::TestParamInfo<InstructionSet>& info) {
        QString name = instructionSetName(info.param);
        return name.replace(u'-', u'_').toStdString();
    });

} // namespace
