#include "MicrophoneAccess.h"

#include <gtest/gtest.h>

using namespace orvix;
using Permission = MicrophoneAccess::RecordPermission;

TEST(CaptureMicrophoneAccessTest, CaptureResultsDecideThePermission)
{
    CaptureMicrophoneAccess access;
    EXPECT_EQ(access.recordPermission(), Permission::undetermined);

    // Nothing refuses in advance without a probe.
    std::optional<bool> answer;
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(access.recordPermission(), Permission::granted);

    // A capture that fails to open turns it to denied; the probe asks the source itself.
    access.noteCaptureResult(false);
    EXPECT_EQ(access.recordPermission(), Permission::denied);
    int probes = 0;
    access.setProbe([&] {
        ++probes;
        return false;
    });
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(access.recordPermission(), Permission::denied);
}
