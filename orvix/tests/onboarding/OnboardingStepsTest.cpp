/*
 * Takes the onboarding steps through what a user does, with the desktop played by fakes and time
 * by a scheduler that a test moves on. A grant set on a fake reaches the permissions step through
 * the real permission manager, at a tick of the step's poll or on a recheck, and comes out as
 * button titles and a request to move on. The demo and welcome steps work through callbacks, which
 * the tests record or stub. A step must be told that it appeared or started before its timers run,
 * so the tests do that first, then advance the clock, then look.
 */
#include "onboarding/OnboardingDemoStep.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingPermissionsStep.h"
#include "onboarding/OnboardingWelcomeStep.h"

#include "AccessibilitySwitch.h"
#include "DesktopAccessibility.h"
#include "FakePlatform.h"
#include "MicrophoneAccess.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "dictation/GlobalShortcut.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "tray/KeySymbols.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// The permissions step over the real permission manager, whose desktop layers are fakes, on a clock moved by hand.
struct PermissionsStepFixture {
    // Members are constructed in the order they are declared: the fakes come before the manager
    // built from them, the manager before the step, and the step before the spy. Moving one below
    // its user would hand over an object that does not exist yet.
    FakeDesktopAccessibility accessibility;
    FakeMicrophoneAccess microphone;
    test::RecordingPermissionPrompter prompter;
    FakeAccessibilitySwitch accessibilitySwitch;
    ManualDelayScheduler clock;
    // Marked as running under tests, the manager starts no accessibility monitor of its own, so a
    // grant is noticed by the step's poll on the manual clock and not by a real timer.
    UnifiedPermissionsManager permissions{
        {.accessibility = accessibility, .microphone = microphone, .prompter = prompter, .runningUnderTests = true}};
    OnboardingPermissionsStep step{{.permissions = permissions,
        .accessibilitySwitch = accessibilitySwitch,
        .scheduler = clock,
        .recordingSourceName = [] { return QStringLiteral("Virtual Microphone"); }}};
    // Counts over the whole life of the fixture, so a step that disappears and appears again adds
    // to the same count.
    QSignalSpy advances{&step, &OnboardingPermissionsStep::advanceRequested};

    // Handles what construction may have posted to the event loop before the test body begins, so
    // that it cannot land between two steps of a test.
    PermissionsStepFixture() { test::handlePostedEvents(); }

    // What the step shows: its rows, its primary button and whether "Recheck Permission" shows.
    struct Shown {
        // Filled from hasMicrophonePermission(): the row counts as showing exactly when the
        // microphone is granted, and the step is not asked about the row itself.
        bool accessibilityRow;
        QString primary;
        bool recheck;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const { return {step.hasMicrophonePermission(), step.primaryButtonTitle(), step.showsRecheck()}; }
    void press()
    {
        // The action may start a task that continues through the event loop. Several rounds of
        // posted events let one continuation queue the next before the test looks at the result.
        step.primaryAction();
        test::handlePostedEvents(3);
    }
};

} // namespace

TEST(OnboardingPermissionsStepTest, TheStepWalksTheMicrophoneThenAccessibilityAndMovesOnOnceBothAreGranted)
{
    PermissionsStepFixture f;
    f.microphone.answerGranted = true;
    // The argument tells the direction: true when the step is entered going forward, false when it
    // is entered through Back. It decides whether grants that are already there move the step on.
    f.step.appeared(true);
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{false, "Enable Microphone", false}));
    EXPECT_EQ(f.step.recordingSource(), QString()) << "no source before the microphone is granted";

    f.press();
    EXPECT_EQ(f.microphone.requests, 1);
    // answerGranted is what a request gets back, while state is what a later look at the
    // microphone reads. The ticks further down go by state, so it has to be set as well.
    f.microphone.state = MicrophoneAccess::RecordPermission::granted; // as a capture that opened reports it
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{true, "Enable Accessibility", false}));
    EXPECT_EQ(f.step.recordingSource(), QStringLiteral("Recording from: Virtual Microphone"));

    // Nothing is switched before the user confirms; cancelling leaves the desktop as it was.
    f.press();
    EXPECT_TRUE(f.step.isConfirmingAccessibility());
    EXPECT_FALSE(f.accessibilitySwitch.enabled) << "asked first";
    f.step.cancelAccessibility();
    test::handlePostedEvents(3);
    EXPECT_FALSE(f.step.isConfirmingAccessibility());
    EXPECT_FALSE(f.accessibilitySwitch.enabled);
    // The cancel above took the confirmation away, so this call finds nothing to confirm. The
    // guard sits in the step itself and does not depend on the dialog being hidden.
    f.step.confirmAccessibility();
    EXPECT_FALSE(f.accessibilitySwitch.enabled) << "a confirmation that is not on screen switches nothing";
    f.press();
    f.step.confirmAccessibility();
    test::handlePostedEvents(3);
    EXPECT_FALSE(f.step.isConfirmingAccessibility());
    EXPECT_TRUE(f.accessibilitySwitch.enabled) << "the desktop's accessibility was switched on";
    // The switch has answered, but the fake desktop does not report accessibility yet. Row and
    // button therefore stay as they were, and the recheck button is what is new.
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{true, "Enable Accessibility", true}));
    EXPECT_TRUE(f.prompter.instructions.isEmpty()) << "a switch that answered needs no instructions";
    EXPECT_EQ(f.advances.count(), 0);

    // The desktop reports accessibility on; the next tick of the poll finds it and the step moves on.
    f.accessibility.trusted = true;
    // The clock has stood still since the step appeared, so the first tick is due at 1000 ms:
    // nothing may happen at 999, and the next millisecond brings the grant in.
    f.clock.advance(999ms);
    EXPECT_EQ(f.advances.count(), 0);
    f.clock.advance(1ms);
    EXPECT_EQ(f.advances.count(), 1);
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{true, "Start Dictating", false}));

    // Five more one-second ticks find both permissions granted, which must not repeat the request.
    f.clock.advance(5s);
    EXPECT_EQ(f.advances.count(), 1) << "moving on is asked for once, not at every tick";
    f.step.disappeared();
    // Disappearing does not take back the tick that is already scheduled. It stays pending until
    // it is due, then ends without scheduling another, which is why the count falls to 0 one
    // second later.
    EXPECT_EQ(f.clock.pendingCount(), 1);
    f.clock.advance(1s);
    EXPECT_EQ(f.clock.pendingCount(), 0) << "the poll stops with the step";
}

TEST(OnboardingPermissionsStepTest, AStepEnteredGoingForwardWithBothGrantedMovesOnAtOnceButNotThroughBack)
{
    for (const bool forward : {true, false}) {
        // A fresh fixture for each direction, so that the count of the first round does not carry
        // into the second.
        PermissionsStepFixture f;
        f.microphone.state = MicrophoneAccess::RecordPermission::granted;
        f.accessibility.trusted = true;
        // The manager read the fakes when it was constructed, before these grants were set.
        // Without this check the step would appear with the old, missing permissions.
        f.permissions.checkAllPermissions();
        f.step.appeared(forward);
        f.clock.advance(3s);
        // Three ticks pass in both rounds. Going forward they add nothing to the single request,
        // and after Back a grant that was there on arrival asks for nothing, so the user can stay
        // on the step until the button is pressed.
        EXPECT_EQ(f.advances.count(), forward ? 1 : 0) << (forward ? "forward" : "back");
        if (!forward) {
            EXPECT_EQ(f.step.primaryButtonTitle(), QStringLiteral("Start Dictating"));
            f.press();
            EXPECT_EQ(f.advances.count(), 1) << "Start Dictating moves on";
        }
    }
}

TEST(OnboardingPermissionsStepTest, AStepEnteredThroughBackMovesOnWhenThePermissionTurnsGranted)
{
    PermissionsStepFixture f;
    f.microphone.state = MicrophoneAccess::RecordPermission::granted;
    f.permissions.checkAllPermissions();
    f.step.appeared(false);
    // This tick finds the microphone alone. Accessibility turns on between the ticks, so the one
    // at 2 s sees a change from missing to granted, and that change moves a step entered through
    // Back.
    f.clock.advance(1s);
    EXPECT_EQ(f.advances.count(), 0);
    f.accessibility.trusted = true;
    f.clock.advance(1s);
    EXPECT_EQ(f.advances.count(), 1);
}

TEST(OnboardingPermissionsStepTest, RefusalsLeaveTheStepAsItWasAndARefusedSwitchShowsTheInstructions)
{
    PermissionsStepFixture f;
    f.microphone.answerGranted = false;
    f.step.appeared(true);
    f.press();
    f.press();
    EXPECT_EQ(f.microphone.requests, 2) << "each press asks again";
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{false, "Enable Microphone", false}));

    f.microphone.answerGranted = true;
    f.press();
    f.microphone.state = MicrophoneAccess::RecordPermission::granted;
    // The switch now gives no answer. The step then falls back to the prompter's instructions, and
    // the recheck button shows just as it does after a switch that worked.
    f.accessibilitySwitch.answers = false;
    f.press();
    f.step.confirmAccessibility();
    test::handlePostedEvents(3);
    EXPECT_EQ(f.prompter.instructions, QStringList{QStringLiteral("Accessibility")});
    EXPECT_TRUE(f.step.showsRecheck());
    f.step.showInstructions();
    // The first entry came from the refused switch, the second from asking for the instructions
    // directly.
    EXPECT_EQ(f.prompter.instructions.size(), 2);

    // "Recheck Permission" reads the desktop at once, without waiting for the tick.
    f.accessibility.trusted = true;
    // Neither the clock nor the event loop moves between this call and the check, so the recheck
    // has to read the desktop and ask to move on before it returns.
    f.step.recheckPermissions();
    EXPECT_EQ(f.advances.count(), 1);

    // The microphone lost while the step shows: the accessibility row goes and the buttons follow.
    f.microphone.state = MicrophoneAccess::RecordPermission::denied;
    // The poll goes on after the step has asked to move on, and that is how the loss is seen.
    // Accessibility is still granted here, yet the button returns to the microphone because that
    // comes first.
    f.clock.advance(1s);
    EXPECT_EQ(f.shown(), (PermissionsStepFixture::Shown{false, "Enable Microphone", false}));
}

// Accessibility is optional: with the microphone granted the step is left without it, and nothing is switched.
TEST(OnboardingPermissionsStepTest, SkipForNowMovesOnWithTheMicrophoneAloneAndNeverWithout)
{
    PermissionsStepFixture f;
    f.step.appeared(true);
    // Skipping is offered when the microphone is granted and accessibility is not: false here,
    // true after the tick below, and false again at the end once accessibility is on.
    EXPECT_FALSE(f.step.canSkipAccessibility());
    // Called although it is not offered, to show that the method itself refuses without the
    // microphone.
    f.step.skipAccessibility();
    EXPECT_EQ(f.advances.count(), 0) << "the microphone is needed";

    f.microphone.state = MicrophoneAccess::RecordPermission::granted;
    f.clock.advance(1s);
    EXPECT_TRUE(f.step.canSkipAccessibility());
    f.press(); // the confirmation shows; skipping from it closes it
    f.step.skipAccessibility();
    EXPECT_EQ(f.advances.count(), 1);
    EXPECT_FALSE(f.step.isConfirmingAccessibility());
    EXPECT_FALSE(f.accessibilitySwitch.enabled);
    // No change at all was asked of the switch, which says more than its being off: it was not
    // turned on and back off either.
    EXPECT_EQ(f.accessibilitySwitch.changes, 0);

    // Back on the step, skipping again moves on again.
    f.step.disappeared();
    // A new appearance lets the step ask again, so the second skip brings the count to 2 although
    // the first visit had already moved on.
    f.step.appeared(false);
    f.step.skipAccessibility();
    EXPECT_EQ(f.advances.count(), 2);
    f.accessibility.trusted = true;
    f.clock.advance(1s);
    EXPECT_FALSE(f.step.canSkipAccessibility()) << "nothing to skip once it is on";
}

// The header's pills: an earlier step opens going back, "Try Orvix" opens from the setup step once the
// microphone is granted, and nothing opens past what the current step allows.
TEST(OnboardingPermissionsStepTest, TheStepPillsOpenEarlierStepsAndTheTestDictationOnceTheMicrophoneIsGranted)
{
    PermissionsStepFixture f;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    InMemoryUserDefaults standardDefaults;
    // The flow learns about the microphone from the step it is given, which lives in the fixture
    // declared above and so outlives the flow. The mini recorder entries are stubs without effect.
    OnboardingFlow flow({.settings = settings,
        .standardDefaults = standardDefaults,
        .miniRecorder = {.visibility = [] { return MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide); },
            .setVisibility = [](MiniRecorderVisibility) {},
            .updateImmediately = [] {},
            .updateBasedOnSettings = [] {}},
        .permissions = &f.step});
    // The flow takes and returns indexes for its pills but reports the current step as an enum
    // value, so the two steps are converted once here.
    const int demo = int(OnboardingStep::demo);
    const int setup = int(OnboardingStep::permissions);
    EXPECT_EQ(flow.furthestOpenableIndex(), 0);
    flow.openStep(demo);
    EXPECT_EQ(flow.currentStep(), OnboardingStep::welcome) << "the welcome step opens nothing ahead";

    flow.next();
    // No view is there to report the appearance, so the test does it. Without it the poll would
    // not start and the grant below would go unnoticed.
    f.step.appeared(true);
    EXPECT_EQ(flow.furthestOpenableIndex(), setup);
    flow.openStep(demo);
    EXPECT_EQ(flow.currentStep(), OnboardingStep::permissions) << "not without the microphone";

    QSignalSpy openable(&flow, &OnboardingFlow::openableStepsChanged);
    f.microphone.state = MicrophoneAccess::RecordPermission::granted;
    f.clock.advance(1s);
    // At least one signal is asked for, not an exact number: what matters is that the pills are
    // told to look again when the tick brings the microphone in.
    EXPECT_GE(openable.count(), 1);
    EXPECT_EQ(flow.furthestOpenableIndex(), demo);
    flow.openStep(demo);
    EXPECT_EQ(flow.currentStep(), OnboardingStep::demo);
    EXPECT_FALSE(f.accessibilitySwitch.enabled);

    // Going back may pass over the setup step in one move, and the direction is recorded as not
    // forward.
    flow.openStep(0);
    EXPECT_EQ(flow.currentStep(), OnboardingStep::welcome);
    EXPECT_FALSE(flow.lastMoveWasForward());
    // On the welcome step the furthest openable index is 0, so 7 lies past it and -1 lies before
    // the first step. Both leave the flow where it is.
    flow.openStep(7);
    flow.openStep(-1);
    EXPECT_EQ(flow.currentStep(), OnboardingStep::welcome);
}

namespace {

// Records what the demo step asks of its surroundings. The callbacks capture this, so the fixture
// has to stay where it was constructed.
struct DemoStepFixture {
    ManualDelayScheduler clock;
    QList<bool> overrides;
    int confetti = 0;
    bool windowKnown = true;
    OnboardingDemoStep step{{.scheduler = clock,
        .setVoiceModeOverride = [this](bool on) { overrides << on; },
        .showConfetti =
            [this] {
                // Counted before the answer is given, so confetti is the number of attempts,
                // including those for which the window was unknown.
                ++confetti;
                return windowKnown;
            },
        .holdShortcutText = [] { return displayString(KeyboardShortcutDefaults::holdToRecord); }}};
    QSignalSpy focus{&step, &OnboardingDemoStep::focusFieldRequested};
};

} // namespace

TEST(OnboardingDemoStepTest, TheFieldTakesTheFocusHalfASecondAfterAppearingAndAfterEachRecording)
{
    DemoStepFixture f;
    f.step.appeared();
    EXPECT_EQ(f.overrides, QList<bool>{true}) << "the Dictation mode for as long as the step shows";
    f.clock.advance(499ms);
    EXPECT_EQ(f.focus.count(), 0);
    f.clock.advance(1ms);
    ASSERT_EQ(f.focus.count(), 1);
    // The signal's argument tells whether the field may take the focus away from another control:
    // false on arrival, true after a dictation.
    EXPECT_FALSE(f.focus.at(0).at(0).toBool()) << "on arrival, a control the user moved to keeps the focus";

    f.step.setRecording(true);
    EXPECT_TRUE(f.step.isRecording());
    f.clock.advance(1s);
    EXPECT_EQ(f.focus.count(), 1) << "not while recording";
    f.step.setRecording(false);
    // The half second counts anew from the end of the recording: stopped at 1500 ms on the clock,
    // the field asks for the focus at 2000 ms.
    f.clock.advance(500ms);
    ASSERT_EQ(f.focus.count(), 2);
    EXPECT_TRUE(f.focus.at(1).at(0).toBool()) << "after a dictation the field takes it from wherever it is";

    f.step.disappeared();
    EXPECT_EQ(f.overrides, (QList<bool>{true, false}));
}

TEST(OnboardingDemoStepTest, ARecordingUnderWayAsTheStepAppearsMovesNoFocusWhenItEnds)
{
    DemoStepFixture f;
    f.step.setRecording(true);
    f.step.appeared();
    f.clock.advance(500ms);
    // The one request is that of the arrival, which comes even while a recording runs. The end of
    // that recording adds none, because it had begun before the step appeared.
    EXPECT_EQ(f.focus.count(), 1);
    f.step.setRecording(false);
    f.clock.advance(1s);
    EXPECT_EQ(f.focus.count(), 1);
    f.step.setRecording(true);
    f.step.setRecording(false);
    f.clock.advance(500ms);
    EXPECT_EQ(f.focus.count(), 2) << "the next recording does";
}

TEST(OnboardingDemoStepTest, TheFirstTextIsCelebratedOnceAfterAThirdOfASecond)
{
    DemoStepFixture f;
    f.step.appeared();
    EXPECT_EQ(f.step.buttonTitle(), QStringLiteral("I'll Try It Later"));

    f.step.setText(QStringLiteral("Hello world"));
    EXPECT_EQ(f.step.buttonTitle(), QStringLiteral("Start Using Orvix")) << "the caption follows at once";
    // The delay is 300 ms from the first text: no confetti at 299, one at 300. The caption does
    // not wait for it.
    f.clock.advance(299ms);
    EXPECT_EQ(f.confetti, 0);
    f.clock.advance(1ms);
    EXPECT_EQ(f.confetti, 1);
    EXPECT_TRUE(f.step.showSuccessMessage());

    // Editing, emptying and refilling the field changes the caption back and forth, but the
    // celebration hangs on a flag of its own and does not start over with the text.
    f.step.setText(QStringLiteral("Hello world, again"));
    f.step.setText(QString());
    EXPECT_EQ(f.step.buttonTitle(), QStringLiteral("I'll Try It Later"));
    f.step.setText(QStringLiteral("Refilled"));
    f.clock.advance(1s);
    EXPECT_EQ(f.confetti, 1) << "one celebration while the step lives";
    EXPECT_TRUE(f.step.showSuccessMessage());

    // Shown again, the step starts afresh, with nothing of the text it had.
    f.step.disappeared();
    EXPECT_EQ(f.step.text(), QString());
    // Appearing again clears that flag and the success message, so the next text brings the total
    // to 2.
    f.step.appeared();
    EXPECT_FALSE(f.step.showSuccessMessage());
    f.step.setText(QStringLiteral("Once more"));
    f.clock.advance(300ms);
    EXPECT_EQ(f.confetti, 2);
}

TEST(OnboardingDemoStepTest, AnUnknownWindowCelebratesNothingAndTheKeyCapNamesTheHoldShortcut)
{
    DemoStepFixture f;
    f.windowKnown = false;
    f.step.appeared();
    f.step.setText(QStringLiteral("Hello"));
    f.clock.advance(300ms);
    EXPECT_FALSE(f.step.showSuccessMessage());
    // The attempt is marked as made even though it failed, while the success message depends on
    // the callback's answer. The two flags therefore differ here.
    EXPECT_TRUE(f.step.hasShownConfetti()) << "not tried again";
    EXPECT_EQ(f.step.shortcutText(), displayString(KeyboardShortcutDefaults::holdToRecord));
    EXPECT_TRUE(f.step.shortcutText().contains(QStringLiteral("Right"))) << f.step.shortcutText().toStdString();
}

// Where the desktop passes the shortcut on only through a key binding of its own, the step says what to add until a
// recording proves the shortcut reaches us; where none is needed it says nothing of it.
TEST(OnboardingDemoStepTest, TheDesktopsKeyBindingIsShownWithCopyUntilARecordingStarts)
{
    const QString lines = QStringLiteral("bindsym --no-repeat Control_R exec orvix 'orvix://dictation/start'");
    QString binding;
    QStringList copied;
    ManualDelayScheduler clock;
    // Built without the fixture, because this step also needs the binding callbacks that the
    // fixture leaves unset. They capture binding and copied by reference, so a later assignment
    // changes what the step reads.
    OnboardingDemoStep step{{.scheduler = clock,
        .setVoiceModeOverride = [](bool) {},
        .showConfetti = [] { return true; },
        .holdShortcutText = [] { return displayString(KeyboardShortcutDefaults::holdToRecord); },
        .compositorBindingLines = [&] { return binding; },
        .compositorBindingPlace = [] { return QStringLiteral("~/.config/sway/config"); },
        .copy = [&](const QString& text) { copied << text; }}};

    step.appeared();
    EXPECT_TRUE(step.bindingLines().isEmpty()) << "no binding needed";
    // With no lines to offer, copying must not put an empty text on the clipboard.
    step.copyBindingLines();
    EXPECT_TRUE(copied.isEmpty());
    step.disappeared();

    binding = lines;
    QSignalSpy changed{&step, &OnboardingDemoStep::bindingSetupChanged};
    step.appeared();
    EXPECT_EQ(step.bindingLines(), lines);
    EXPECT_EQ(step.bindingPlace(), QStringLiteral("~/.config/sway/config"));
    step.copyBindingLines();
    EXPECT_EQ(copied, QStringList{lines});
    // How many signals came before is left open. The test compares with this number, so that what
    // counts is a new signal caused by the recording.
    const qsizetype told = changed.size();
    step.setRecording(true);
    EXPECT_TRUE(step.bindingLines().isEmpty()) << "a recording proves the binding";
    EXPECT_GT(changed.size(), told);
    step.setRecording(false);
    step.disappeared();
    step.appeared();
    // The callback still returns the lines, so it is the step that remembers the proof. Unlike the
    // celebration, this is not reset when the step appears again.
    EXPECT_TRUE(step.bindingLines().isEmpty()) << "not asked for again";
}

TEST(OnboardingWelcomeStepTest, TheCardAlternatesEveryFourSecondsUntilStopped)
{
    ManualDelayScheduler clock;
    // A fixed random value makes the bars the same in every run.
    OnboardingWelcomeStep step{{.scheduler = clock, .random = [] { return 0.5; }}};
    step.started();
    struct Side {
        QString title;
        double wpm;
        double speed;
        bool waveform;
        bool operator==(const Side&) const = default;
    };
    const auto side = [&] {
        return Side{step.currentTitle(), step.currentWPM(), step.currentScrollSpeed(), step.currentShowWaveform()};
    };
    EXPECT_EQ(side(), (Side{"Typing", 45, 15, false}));
    clock.advance(3999ms);
    EXPECT_EQ(side(), (Side{"Typing", 45, 15, false}));
    clock.advance(1ms);
    // The sides change at 4 s and at 8 s. The third is a keyboard side again, but with another
    // title and a faster scroll than the first, so the card does not simply swap between two fixed
    // sides.
    EXPECT_EQ(side(), (Side{"Orvix", 150, 4.5, true}));
    clock.advance(4s);
    EXPECT_EQ(side(), (Side{"Your Keyboard", 45, 18, false}));

    step.stopped();
    clock.advance(20s);
    EXPECT_EQ(side(), (Side{"Your Keyboard", 45, 18, false}));
    // Checked after 20 s, when a tick left over from before the stop would have come due and
    // scheduled the next.
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(OnboardingWelcomeStep::demoText().size(), 241);
}

TEST(OnboardingWelcomeStepTest, TheMeterIsHighestInTheMiddle)
{
    // With the random source at 1 the result is the upper limit of each bar: 0.3 at both ends and
    // nearly 1 at index 15, one of the two middle bars of 32.
    const QList<qreal> highest = OnboardingWelcomeStep::randomBarHeights(32, [] { return 1.0; });
    ASSERT_EQ(highest.size(), 32);
    EXPECT_NEAR(highest.first(), 0.3, 1e-9);
    EXPECT_NEAR(highest.last(), 0.3, 1e-9);
    EXPECT_GT(highest[15], 0.99);
    const QList<qreal> lowest = OnboardingWelcomeStep::randomBarHeights(32, [] { return 0.0; });
    // With the source at 0 a bar keeps 0.15 of its limit, so at the edge 0.15 * 0.3 = 0.045.
    EXPECT_NEAR(lowest.first(), 0.15 * 0.3, 1e-9);
}
