#include "SyntheticKeyEchoes.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

constexpr quint32 echoControlL = 0xffe3;
constexpr quint32 echoShiftL = 0xffe1;
constexpr quint32 echoLetterV = 0x76;

struct EchoStep {
    quint32 keysym;
    bool down;
    bool own;
};

} // namespace

// The keys a listener hears after our Ctrl+Shift+V was told, in the order they may come: the user's keys around ours
// stay the user's, a release before our press is theirs, and once both came back the same keys are the user's
// again.
TEST(SyntheticKeyEchoesTest, OurModifiersPressAndReleaseAreOursAndNothingElse)
{
    std::chrono::steady_clock::time_point now{};
    SyntheticKeyEchoes echoes([&] { return now; });
    EXPECT_FALSE(echoes.isOwn(echoControlL, true)) << "nothing told yet";
    EXPECT_FALSE(echoes.isOwn(echoControlL, false));

    echoes.expect({echoControlL, echoShiftL});
    const EchoStep steps[] = {
        {echoLetterV, true, false},
        {echoControlL, false, false},
        {echoControlL, true, true},
        {echoShiftL, true, true},
        {echoLetterV, false, false},
        {echoShiftL, false, true},
        {echoControlL, false, true},
        {echoControlL, true, false},
        {echoControlL, false, false},
        {echoShiftL, true, false},
    };
    for (const EchoStep& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.keysym << (step.down ? " down" : " up"));
        EXPECT_EQ(echoes.isOwn(step.keysym, step.down), step.own);
    }
}

// Two pastes told before the listener heard the first: two presses and releases are ours. A press never heard (the
// keys went to a window the listener does not hear) lapses, and the user's press after that is theirs.
TEST(SyntheticKeyEchoesTest, EachToldPressIsOursOnceAndAnUnheardOneLapses)
{
    std::chrono::steady_clock::time_point now{};
    SyntheticKeyEchoes echoes([&] { return now; });
    echoes.expect({echoControlL});
    echoes.expect({echoControlL});
    for (int paste = 0; paste < 2; ++paste) {
        EXPECT_TRUE(echoes.isOwn(echoControlL, true)) << paste;
        EXPECT_TRUE(echoes.isOwn(echoControlL, false)) << paste;
    }
    EXPECT_FALSE(echoes.isOwn(echoControlL, true));
    EXPECT_FALSE(echoes.isOwn(echoControlL, false));

    // Heard within the limit; its release, however late, is ours too.
    echoes.expect({echoControlL});
    now += SyntheticKeyEchoes::unheardLimit;
    EXPECT_TRUE(echoes.isOwn(echoControlL, true));
    now += 10 * SyntheticKeyEchoes::unheardLimit;
    EXPECT_TRUE(echoes.isOwn(echoControlL, false));
    echoes.expect({echoControlL});
    now += SyntheticKeyEchoes::unheardLimit + 1ms;
    EXPECT_FALSE(echoes.isOwn(echoControlL, true)) << "an unheard press of ours still took the user's";
    EXPECT_FALSE(echoes.isOwn(echoControlL, false));
}
