#include "MemoryInfo.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(MemoryInfoTest, AFieldIsReadInBytesByItsWholeNameAndAnythingElseIsUnknown)
{
    const QByteArray meminfo = "MemTotal:       16303132 kB\n"
                               "MemFree:         1204452 kB\n"
                               "MemAvailable:    9876544 kB\n"
                               "SwapTotal:             0 kB\n"
                               "HugePages_Total:       0\n";
    struct Case {
        const char* field;
        qint64 bytes;
    };
    for (const Case& c :
        {Case{"MemTotal", qint64(16303132) * 1024}, Case{"MemAvailable", qint64(9876544) * 1024}, Case{"SwapTotal", 0},
            // A field named only as another one's start is not that field.
            Case{"Mem", -1}, Case{"MemAvail", -1},
            // Given in no unit.
            Case{"HugePages_Total", -1}, Case{"Missing", -1}}) {
        EXPECT_EQ(memoryInfoField(meminfo, c.field), c.bytes) << c.field;
    }
    EXPECT_EQ(memoryInfoField("MemTotal: lots kB\n", "MemTotal"), -1);
    EXPECT_EQ(memoryInfoField("MemTotal: -5 kB\n", "MemTotal"), -1);
    EXPECT_EQ(memoryInfoField("", "MemTotal"), -1);
}

TEST(MemoryInfoTest, TheComputersMemoryIsReadFromTheSystem)
{
    // /proc/meminfo reports no size; read as a plain file it would give nothing and disable every memory check.
    EXPECT_GT(availableMemoryBytes(), qint64(1) << 20);
    EXPECT_GE(totalMemoryBytes(), availableMemoryBytes());
}
