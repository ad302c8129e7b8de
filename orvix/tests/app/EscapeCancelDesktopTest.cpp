// Escape cancels every dictation of a process, not only its first: dictations in a row begun by Right Control
// (tapped, and held with Escape pressed under it), each cancelled by Escape through the real X server's keys,
// leave nothing pasted, transcribed or stored. Runs with the whole-dictation tests in their desktop session (see
// the test "DictationEndToEndTest.InAPrivateDesktop").
#include "X11TestKeys.h"
#include "app/DictationEndToEndFixture.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::inPrivateDictationDesktop;
using orvix::test::waitUntil;

namespace {

bool escapeCancelTap(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

} // namespace

TEST(DictationEndToEndTest, EscapeCancelsEveryDictationInARowTappedOrHeld)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(QStringLiteral("please send the report by friday"), false));
    ASSERT_TRUE(f.startForRightControl("please send the report"));
    const QList<qsizetype> before = f.leftovers();

    const auto cancelled = [&] {
        return waitUntil([&] {
            return f.orchestrator().state() == DictationState::idle && !f.orchestrator().isRecordingTransitionInFlight()
                && f.leftovers() == before;
        });
    };
    // Tapped: Right Control starts, Escape alone cancels. Held: Escape comes while Right Control is still down.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(escapeCancelTap("Control_R"));
        ASSERT_TRUE(f.waitUntilRecording());
        ASSERT_TRUE(escapeCancelTap("Escape"));
        EXPECT_TRUE(cancelled()) << "tapped: state " << f.orchestrator().state().rawValue().toStdString();

        ASSERT_TRUE(x11SetKeyDown("Control_R", true));
        ASSERT_TRUE(f.waitUntilRecording());
        ASSERT_TRUE(escapeCancelTap("Escape"));
        ASSERT_TRUE(x11SetKeyDown("Control_R", false));
        EXPECT_TRUE(cancelled()) << "held: state " << f.orchestrator().state().rawValue().toStdString();
        if (testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(f.provider.requests().isEmpty()) << "nothing was transcribed";

    // A dictation after them is pasted alone: none of the cancelled ones came back with it.
    const std::shared_ptr<Transcript> transcript = f.dictate(
        f.speech, [] { return escapeCancelTap("Control_R"); }, [] { return escapeCancelTap("Control_R"); });
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(f.target.waitForText(QStringLiteral("fixturePlease send the report."))) << f.target.text.toStdString();
    EXPECT_EQ(f.provider.requests().size(), 1);
}
