// A new user's first hour in one application process on a fresh home, a 1366×768 screen and a desktop whose
// accessibility is off, as by default: the first run walked by the keys and finished through "Skip for now"
// without switching accessibility on; a meeting recorded with the Meetings screen's Start and Stop, in the meeting
// mode lent to that recording alone; then two dictations in a row into a GTK text view and two into a terminal,
// each pair joined with a space. Each part has its own test too; here they follow one another in one process, as
// for a user, so that what one leaves behind (the meeting's mode, its offered text, the onboarding's state) meets
// the next. Runs in a desktop session of its own (FirstHourDesktopTest.InAPrivateDesktop).
#include "PulseAudioSystemTap.h"
#include "X11ScreenProvider.h"
#include "app/ConsecutiveDictations.h"
#include "app/DictationEndToEndFixture.h"
#include "app/QuickWindowWalk.h"
#include "modes/TranscriptionMode.h"
#include "onboarding/OnboardingDemoStep.h"
#include "onboarding/OnboardingFlow.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "transcripts/Transcript.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::ForeignWindowProcess;
using orvix::test::pressKey;
using orvix::test::waitUntil;

namespace {

bool firstHourSession()
{
    return test::inPrivateDictationDesktop() && qEnvironmentVariableIsSet("ORVIX_FIRST_HOUR_DESKTOP");
}

// The first run by the keys: Continue, "Skip for now" on the permissions step, Finish on the test dictation's.
void walkOnboardingSkippingAccessibility(OrvixApp& app, const test::QuickWindowWalk& walk)
{
    ASSERT_NO_FATAL_FAILURE(walk.settle(QStringLiteral("welcomeContinue")));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("welcomeContinue")));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return app.onboarding()->currentStep() == OnboardingStep::permissions; }));

    ASSERT_NO_FATAL_FAILURE(walk.settle(QStringLiteral("skipAccessibility")));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("skipAccessibility")));
    EXPECT_EQ(walk.window->activeFocusItem()->property("text"), QStringLiteral("Skip for now"));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return app.onboarding()->currentStep() == OnboardingStep::demo; }));
    // The field's focus half a second after the step arrives, which a quick user has already tabbed past.
    QSignalSpy fieldFocus{app.onboarding()->demo(), &OnboardingDemoStep::focusFieldRequested};

    ASSERT_NO_FATAL_FAILURE(walk.settle(QStringLiteral("demoFinish")));
    ASSERT_TRUE(walk.tabTo(QStringLiteral("demoFinish")));
    const bool tabbedBeforeTheField = fieldFocus.isEmpty();
    ASSERT_TRUE(waitUntil([&] { return !fieldFocus.isEmpty(); }));
    test::handlePostedEvents();
    EXPECT_EQ(walk.window->activeFocusItem()->objectName().toStdString(), "demoFinish")
        << "the field took the keyboard from the button the user had tabbed to";
    std::printf(
        "the demo's Finish reached by Tab %s the field's own focus\n", tabbedBeforeTheField ? "before" : "after");
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return app.scenes()->hasCompletedOnboarding(); }));
}

} // namespace

TEST(FirstHourDesktopTest, ANewUserOnboardsRecordsAMeetingAndDictatesTwiceIntoATextViewAndATerminal)
{
    if (!firstHourSession())
        GTEST_SKIP() << "runs in a desktop session of its own (FirstHourDesktopTest.InAPrivateDesktop)";
    ASSERT_TRUE(test::hasConsecutiveTargets()) << "zenity, xterm or xclip is missing: run scripts/setup";
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    ASSERT_EQ(test::desktopAccessibilityEnabled(), std::optional<bool>(false))
        << "the accessibility bus answers, and says it is off";

    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(
        f.prepareSpeech(QStringLiteral("the weather is nice today and we will go for a walk in the park"), true));
    // The meetings are heard on the device, with the speakers' audio; the dictations go to the user's OpenAI.
    const auto meetingMode = f.meetingModeOnTheDevice();
    test::answerDictationsInPairs(f);

    // One application for the whole hour, on the session's real screen, with its sound server's speakers as the
    // system audio and the desktop's account of the window in front.
    PulseAudioSystemTap systemTap{f.pulse.address(), int(test::hangGuard.count())};
    Platform platform = f.desktopPlatform(true);
    platform.systemAudioTap = systemTap;
    platform.screens = std::make_shared<X11ScreenProvider>();
    f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
    const auto appGoesFirst = qScopeGuard([&] { f.app.reset(); });
    f.app->permissions()->checkAllPermissions();
    f.app->start();
    EXPECT_FALSE(f.app->permissions()->hasAccessibilityPermission());
    DictationOrchestrator& orchestrator = f.orchestrator();

    // The first run, finished without switching the desktop's accessibility on.
    test::QuickWindowWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk.attachMainWindow(*f.app));
    ASSERT_NO_FATAL_FAILURE(walkOnboardingSkippingAccessibility(*f.app, walk));
    EXPECT_EQ(f.fakes.accessibilitySwitch.changes, 0) << "the desktop's accessibility was never switched";
    EXPECT_FALSE(f.app->permissions()->hasAccessibilityPermission());
    // The main window's one question after the first run is on screen before the user moves on, so that nothing
    // clicked moves under the pointer.
    ASSERT_TRUE(waitUntil([&] { return walk.item(QStringLiteral("launchAtLoginCard")); }));
    const auto dictationMode = orchestrator.resolveDefaultDictationMode();
    ASSERT_EQ(orchestrator.activeTranscriptionMode(), dictationMode);

    // A meeting: Meetings in the sidebar, Start Recording, a few words, then Stop.
    ASSERT_TRUE(walk.click(QStringLiteral("sidebar-meetings")));
    ASSERT_TRUE(waitUntil([&] { return walk.item(QStringLiteral("meetingsView")); }));
    ASSERT_TRUE(f.startNoiseFloor());
    {
        const auto floorEnds = qScopeGuard([&] { f.stopNoiseFloor(); });
        ASSERT_TRUE(walk.click(QStringLiteral("meetingsRecordButton")));
        ASSERT_TRUE(f.waitUntilRecording()) << "the meeting did not start";
        EXPECT_EQ(orchestrator.currentDictationMode(), meetingMode);
        ASSERT_TRUE(f.speak(f.speech));
        // The live preview may lie over the toolbar; the button the click left the keyboard on takes Space.
        QQuickItem* record = walk.item(QStringLiteral("meetingsRecordButton"));
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* focused = walk.window->activeFocusItem();
            return walk.window->isActive() && focused && focused->parentItem() == record;
        })) << "the Stop button does not have the keyboard";
        EXPECT_EQ(record->property("text"), QStringLiteral("Stop Recording"));
        ASSERT_TRUE(pressKey(QStringLiteral("space")));
        ASSERT_TRUE(f.waitUntilIdle(std::chrono::minutes(5)))
            << "the meeting did not end; " << orchestrator.errorMessage().value_or(QString()).toStdString();
    }
    const std::shared_ptr<Transcript> meeting = orchestrator.currentTranscription();
    ASSERT_TRUE(meeting) << "the meeting made a transcript";
    EXPECT_TRUE(meeting->isMeeting());
    EXPECT_FALSE(meeting->finalText().isEmpty());
    EXPECT_EQ(orchestrator.activeTranscriptionMode(), dictationMode) << "the meeting mode was lent, not kept";
    EXPECT_TRUE(f.provider.requests().isEmpty()) << "the meeting went nowhere but the device";

    // The user's OpenAI key and a mode that pastes the words as spoken; then two dictations into a text view.
    test::chooseAsSpokenMode(f);
    {
        SCOPED_TRACE("text view");
        ForeignWindowProcess view;
        ASSERT_TRUE(test::startTextView(f, view)) << "zenity's window could not be focused";
        ASSERT_NO_FATAL_FAILURE(test::dictateTwice(f));
        test::expectPairInTextView(view);
        const std::shared_ptr<Transcript> last = orchestrator.currentTranscription();
        ASSERT_TRUE(last);
        EXPECT_FALSE(last->isMeeting());
    }
    // Two more into a terminal, as a user goes from an editor to a terminal.
    {
        SCOPED_TRACE("terminal");
        const QString received = f.dir.filePath(QStringLiteral("terminal-input.txt"));
        ForeignWindowProcess terminal;
        ASSERT_TRUE(test::startTerminal(terminal, received)) << "xterm's window could not be focused";
        ASSERT_NO_FATAL_FAILURE(test::dictateTwice(f));
        test::expectPairInTerminal(received);
    }
    EXPECT_EQ(f.provider.requests().size(), 4);
    EXPECT_EQ(test::desktopAccessibilityEnabled(), std::optional<bool>(false)) << "still off after the hour";
}
