/*
 * Drives GlobalShortcutManager through fakes and checks which dictation calls come out, in which
 * order, and which key events the manager claims for itself. Keys go in by key code through
 * handleKeyEvent, or by X11 keysym, mouse button or desktop shortcut through the fake input; the
 * outcome is read from the string list the recording dictation keeps. No real time passes: the
 * scheduler runs its due work when a test advances it, while the wall clock and the press clock
 * are plain fields that tests move separately. Settings are the shared state between tests and
 * manager: a shortcut written there is in force for the next event.
 */
#include "shortcuts/GlobalShortcutManager.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "RecordingDictationCommands.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shell/TranscriptionModeSelection.h"
#include "tray/KeySymbols.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
namespace K = SettingsKeys;
using A = GlobalShortcutActionID;

namespace {

// X11 keysyms of the keys the cases press.
constexpr quint32 rightControl = 0xffe4;
// The cases that go through the fake input use these keysyms; those that go through
// ShortcutKeyboard use key codes for the same keys, 62 for Right Control, 56 for a Shift and 53
// for Escape.
constexpr quint32 leftShiftKeysym = 0xffe1;
constexpr quint32 escape = 0xff1b;

// Holds the active mode in memory and logs each change, so a test can tell which mode a shortcut
// chose and whether it was passed on as the user's own choice.
class ShortcutTestModes : public TranscriptionModeSelection {
public:
    std::shared_ptr<TranscriptionMode> active;
    // One entry for each change: the mode's name, with " (user)" added when the change was user
    // initiated, as in "Email (user)".
    QStringList changes;
    std::shared_ptr<TranscriptionMode> activeTranscriptionMode() const override { return active; }
    void setActiveTranscriptionMode(const std::shared_ptr<TranscriptionMode>& mode, bool isUserInitiated) override
    {
        // The mode is dereferenced for its name on the next line, so a null mode must not be
        // passed here.
        active = mode;
        changes << mode->name() + (isUserInitiated ? " (user)" : "");
    }
};

// The manager with everything it depends on. The callbacks given to the manager capture this
// object's address, so a fixture has to stay where it was built and must not be copied or moved.
struct ShortcutManagerFixture {
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    ManualDelayScheduler scheduler;
    test::RecordingDictationCommands dictation;
    ShortcutTestModes modes;
    // The wall clock, which may jump either way. The expiry of a suppressed key up is measured by
    // it; how long a key was held is not.
    QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    // The clock a press is timed by, which only runs forward.
    std::chrono::milliseconds pressClock{0};
    int cancels = 0;
    // Declared last and therefore destroyed first, while the fakes and clocks its services and
    // callbacks use are still alive.
    std::unique_ptr<GlobalShortcutManager> manager;

    // Passing false leaves the manager unmade, so that a test can fill the settings before the
    // manager first reads them and then call create() itself.
    explicit ShortcutManagerFixture(bool make = true)
    {
        if (make)
            create();
    }

    // Builds and starts a manager over whatever the settings hold now. Called again after
    // manager.reset(), it acts as the next launch of the application, because the settings outlive
    // the manager.
    void create()
    {
        manager = std::make_unique<GlobalShortcutManager>(GlobalShortcutManager::Services{
            .settings = fakes.settings,
            .input = input,
            .scheduler = scheduler,
            .modelContext = fakes.modelContainer.mainContext(),
            .now = [this] { return now; },
            .pressClock = [this] { return pressClock; },
        });
        // The commands, the mode selection and the cancel handler are all in place before start(),
        // so no event can arrive while one of them is unset.
        manager->setDictationCommands(&dictation);
        manager->setModeSelection(&modes);
        // Counts the cancel and carries it out, which the dictation records as "cancel". That
        // tells it apart from "cancel(silent)", the manager's own discarding of a dictation whose
        // key became part of a combination.
        manager->setCancelHandler([this] {
            ++cancels;
            dictation.cancelDictation(DictationInitiator::app);
        });
        manager->start();
    }

    // Writes to the settings and not to the manager, so each use also relies on the manager
    // following settings changes. Passing std::nullopt clears the shortcut.
    void set(A action, std::optional<GlobalShortcut> shortcut)
    {
        fakes.settings.setValue(settingsKey(action), shortcut);
    }
    // Maps an action to the settings key its shortcut is stored under. The switch has no default,
    // so the last return is reached only by a value outside the listed actions.
    static const SettingsKey<std::optional<GlobalShortcut>>& settingsKey(A action)
    {
        switch (action) {
        case A::toggleRecording:
            return K::toggleRecordingShortcut;
        case A::holdToRecord:
            return K::holdToRecordShortcut;
        case A::pasteLastTranscription:
            return K::pasteLastTranscriptionShortcut;
        case A::goToLatestTranscript:
            return K::goToLatestTranscriptShortcut;
        case A::showWritingToolsMenu:
            return K::showWritingToolsMenuShortcut;
        case A::cancelDictation:
            return K::cancelDictationShortcut;
        case A::contextDebug:
            return K::contextDebugShortcut;
        }
        return K::contextDebugShortcut;
    }
};

// Feeds the manager events as the desktop layer builds them, and keeps each event's claim.
struct ShortcutKeyboard {
    // Bypasses the fake input, whose press and release give no claim back. Modifiers are not
    // passed as flags but pressed as keys of their own: 55, 56 and then 9 make ⇧⌘V, and they have
    // to be released again before a later step can count as unmodified.
    explicit ShortcutKeyboard(GlobalShortcutManager& manager) : manager(manager) { }
    GlobalShortcutManager& manager;
    GlobalKeyEventBuilder builder;

    // True means the manager claims the event and the application in front does not get it. An
    // empty text is handed on as no text at all, which suits modifiers and Escape.
    bool press(quint16 keyCode, QString text = {})
    {
        return manager.handleKeyEvent(
            builder.build(keyCode, true, text.isEmpty() ? std::nullopt : std::optional(text)));
    }
    // The up event has a claim of its own: where a press was claimed, the cases expect its release
    // to be claimed as well.
    bool release(quint16 keyCode) { return manager.handleKeyEvent(builder.build(keyCode, false)); }
};

} // namespace

// The first-run pair: Right Control alone both toggles and holds.
TEST(GlobalShortcutManagerTest, RightControlTapsToggleAndHoldsRecordUntilRelease)
{
    // One thing that happens in a case. The kinds differ mainly in which of the three times they
    // move, since a timer that is late and a clock that was reset must not turn a hold into a tap
    // or the reverse.
    struct Step {
        // `clock`: the clock moves on while the scheduler's due work waits, as timers wait behind the events
        // queued while the main thread was busy. `wallClock`: only the date and time steps (set by hand, or by
        // a time server), by that many minutes.
        enum Kind { press, release, wait, clock, wallClock, key, button, setState } kind;
        // Read according to the kind: milliseconds for wait and clock, minutes for wallClock, a
        // key code for key, a button number for button, a DictationState for setState. Press and
        // release ignore it.
        int value = 0;
    };
    // Each case runs on a fixture of its own, and `calls` is the complete list expected after the
    // last step, so an extra call fails as surely as a missing one.
    struct Case {
        const char* name;
        DictationState initial;
        QList<Step> steps;
        QStringList calls;
    };
    using S = Step;
    // The limit between tap and hold is 500 ms, inclusive. With {clock, 500} the press clock reads
    // 500 at the release, so the dictation stops although no timer has run; the feedback due at
    // 200 ms is missing from that list for the same reason. With {clock, 499} the release is a
    // tap, the recording goes on, and the later wait brings the feedback. Setting the wall clock
    // by 60 minutes either way changes neither result.
    const Case cases[] = {
        {"a tap starts at once and shows itself after 200 ms", DictationState::idle,
            {{S::press}, {S::release}, {S::wait, 199}}, {"start(quiet)"}},
        {"the feedback comes at 200 ms", DictationState::idle, {{S::press}, {S::release}, {S::wait, 200}},
            {"start(quiet)", "feedback"}},
        {"two taps start and stop", DictationState::idle,
            {{S::press}, {S::release}, {S::wait, 1000}, {S::press}, {S::release}},
            {"start(quiet)", "feedback", "stop"}},
        {"a hold records until the release", DictationState::idle, {{S::press}, {S::wait, 600}, {S::release}},
            {"start(quiet)", "feedback", "stop"}},
        {"a release before half a second keeps recording", DictationState::idle,
            {{S::press}, {S::wait, 499}, {S::release}, {S::wait, 1000}}, {"start(quiet)", "feedback"}},
        {"a hold let go before its due timer has run still ends", DictationState::idle,
            {{S::press}, {S::clock, 500}, {S::release}, {S::wait, 1000}}, {"start(quiet)", "stop"}},
        {"a release that early by the clock is still a tap", DictationState::idle,
            {{S::press}, {S::clock, 499}, {S::release}, {S::wait, 1000}}, {"start(quiet)", "feedback"}},
        {"a hold whose timer is late still ends with the wall clock set back an hour meanwhile", DictationState::idle,
            {{S::press}, {S::clock, 500}, {S::wallClock, -60}, {S::release}, {S::wait, 1000}},
            {"start(quiet)", "stop"}},
        {"a tap stays a tap with the wall clock set forward an hour meanwhile", DictationState::idle,
            {{S::press}, {S::wallClock, 60}, {S::release}, {S::wait, 1000}}, {"start(quiet)", "feedback"}},
        {"a press while recording stops, its release does nothing", DictationState::recording,
            {{S::press}, {S::wait, 1000}, {S::release}}, {"stop"}},
        {"an error state starts anew", DictationState::error, {{S::press}, {S::release}}, {"start(quiet)"}},
        {"paused: nothing", DictationState::paused, {{S::press}, {S::wait, 600}, {S::release}}, {}},
        {"transcribing: nothing", DictationState::transcribing, {{S::press}, {S::wait, 600}, {S::release}}, {}},
        {"Control+C before 200 ms discards it silently", DictationState::idle,
            {{S::press}, {S::key, 8}, {S::wait, 1000}, {S::release}}, {"start(quiet)", "cancel(silent)"}},
        {"Control+C after 200 ms too", DictationState::idle,
            {{S::press}, {S::wait, 300}, {S::key, 8}, {S::wait, 1000}, {S::release}},
            {"start(quiet)", "feedback", "cancel(silent)"}},
        {"Control+Shift too", DictationState::idle, {{S::press}, {S::key, 56}, {S::release}},
            {"start(quiet)", "cancel(silent)"}},
        {"a mouse button while held too", DictationState::idle, {{S::press}, {S::button, 3}, {S::release}},
            {"start(quiet)", "cancel(silent)"}},
        {"a key after the release belongs to the user", DictationState::idle,
            {{S::press}, {S::release}, {S::key, 8}, {S::wait, 300}}, {"start(quiet)", "feedback"}},
        {"a key while a stopping press is held changes nothing", DictationState::recording,
            {{S::press}, {S::key, 8}, {S::release}}, {"stop"}},
        {"a dictation ended before its feedback is not announced", DictationState::idle,
            {{S::press}, {S::release}, {S::setState, int(DictationState::idle)}, {S::wait, 300}}, {"start(quiet)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutManagerFixture f;
        // The starting state is written straight to the field; setState is kept for a change that
        // happens in the middle of a case.
        f.dictation.current = c.initial;
        ShortcutKeyboard keys(*f.manager);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case S::press:
                EXPECT_FALSE(keys.press(62)) << "the dictation key reaches the application in front";
                break;
            case S::release:
                EXPECT_FALSE(keys.release(62));
                break;
            case S::wait:
                // The press clock stands still here. A hold of {wait, 600} is therefore recognised
                // by its timer having run, not by a clock reading at the release, which would
                // still be 0 ms; the clock steps cover the other way.
                f.scheduler.advance(std::chrono::milliseconds(step.value));
                break;
            case S::clock:
                // Both clocks move on and the scheduler does not, so work that is already due
                // stays pending until a later wait.
                f.now = f.now.addMSecs(step.value);
                f.pressClock += std::chrono::milliseconds(step.value);
                break;
            case S::wallClock:
                // The press clock keeps its value, which is what makes this a change of date and
                // time and not time passing.
                f.now = f.now.addSecs(qint64(step.value) * 60);
                break;
            case S::key:
                // A full press and release of another key, with Right Control still down or
                // already up depending on where the step stands. The claims are not checked, and
                // the text is "c" even for Shift, key code 56.
                keys.press(quint16(step.value), QStringLiteral("c"));
                keys.release(quint16(step.value));
                break;
            case S::button:
                // Mouse buttons come through the fake input's own events and not through
                // handleKeyEvent, so this also relies on the manager listening to the input.
                f.input.button(step.value, true);
                f.input.button(step.value, false);
                break;
            case S::setState:
                f.dictation.setState(DictationState::Value(step.value));
                break;
            }
        }
        EXPECT_EQ(f.dictation.calls, c.calls);
    }
}

// Goes through the fake input, where Right Control is known by its keysym 0xffe4, and shows that
// it reaches the same default shortcut as key code 62 does elsewhere.
TEST(GlobalShortcutManagerTest, KeysArriveByKeysymAndRepeatsAreIgnored)
{
    ShortcutManagerFixture f;
    f.input.press(rightControl);
    f.input.press(rightControl); // auto-repeat
    f.scheduler.advance(600ms);
    // Still the first press, as no release came between. Taken for a new one, a repeat would stop
    // the running dictation; as it is, the 600 ms count as a hold and the release is what stops
    // it.
    f.input.press(rightControl);
    f.input.release(rightControl);
    EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "feedback", "stop"}));

    // Shift held first: the press is not Right Control alone.
    f.dictation.calls.clear();
    f.input.press(leftShiftKeysym);
    f.input.press(rightControl);
    f.input.release(rightControl);
    f.input.release(leftShiftKeysym);
    // Long enough for both the 200 ms feedback and the 500 ms hold, so a start that was merely put
    // off would show up as well.
    f.scheduler.advance(1s);
    EXPECT_TRUE(f.dictation.calls.isEmpty()) << f.dictation.calls.join(", ").toStdString();
}

// A claim decides who gets a key: the manager returns it for each event, and separately tells the
// input which combinations to grab. Both answers are checked here against the same two shortcuts.
TEST(GlobalShortcutManagerTest, ClaimsPasteLastAlwaysAndEscapeOnlyDuringADictation)
{
    ShortcutManagerFixture f;
    ShortcutKeyboard keys(*f.manager);
    // Paste last (⇧⌘V): down and up are the application's; with a dictation or without.
    keys.press(55);
    keys.press(56);
    EXPECT_TRUE(keys.press(9, "v"));
    EXPECT_TRUE(keys.release(9));
    keys.release(56);
    // Key 56 is up by now while 55 is still down, so the modifiers no longer equal Shift and
    // Command together. A partial match is not claimed.
    EXPECT_FALSE(keys.press(9, "v")) << "plain V is the user's";
    keys.release(9);
    keys.release(55);

    EXPECT_FALSE(keys.press(53));
    EXPECT_FALSE(keys.release(53));
    EXPECT_EQ(f.cancels, 0) << "escape does nothing without a dictation";

    // The cancel handler asks first (the pill's confirmation): the dictation goes on meanwhile.
    f.manager->setCancelHandler([&f] { ++f.cancels; });
    // The handler set above leaves the dictation running, so the release of Escape still meets an
    // active dictation. Paused counts as active just as recording does.
    for (DictationState state : {DictationState::recording, DictationState::paused}) {
        f.dictation.setState(state);
        EXPECT_TRUE(keys.press(53));
        EXPECT_EQ(f.cancels, 1) << "the cancel fires on the key down";
        // The up is claimed along with the down, and adds no second cancel.
        EXPECT_TRUE(keys.release(53));
        EXPECT_EQ(f.cancels, 1);
        f.cancels = 0;
    }

    // X11 learns of a claim ahead of the press: the grabs follow the state.
    const GrabbedKey paste{'v', GlobalShortcut::shift | GlobalShortcut::command};
    // Grabs are expressed as a keysym with its modifiers, not as a key code: 53 becomes 0xff1b
    // here, and 9 becomes 'v'.
    const GrabbedKey escapeKey{escape, 0};
    f.dictation.setState(DictationState::idle);
    // Right Control, the default for both toggle and hold, is missing from the list because it is
    // a lone modifier; Escape is missing because nothing is being dictated.
    EXPECT_EQ(f.input.grabbed, (QList<GrabbedKey>{paste}));
    f.dictation.setState(DictationState::recording);
    EXPECT_EQ(f.input.grabbed, (QList<GrabbedKey>{paste, escapeKey}));
    // The cancel shortcut changes while a dictation runs. Escape has to be let go at once, without
    // waiting for the next change of state, or it would stay withheld from other applications.
    f.set(A::cancelDictation, GlobalShortcut{61, "⌥", GlobalShortcut::option});
    EXPECT_EQ(f.input.grabbed, (QList<GrabbedKey>{paste})) << "a lone modifier is watched, never grabbed";
    // Stopping must give back every grab and end the listening while the manager itself still
    // exists.
    f.manager->stop();
    EXPECT_TRUE(f.input.grabbed.isEmpty());
    EXPECT_FALSE(f.input.running);
}

// Three things settle a cancel: whether other keys are down, whether the cancel shortcut is a lone
// modifier, and whether a dictation is active when the key comes.
TEST(GlobalShortcutManagerTest, CancelRules)
{
    // Escape while the hold key is down cancels; the combined press is not claimed.
    {
        ShortcutManagerFixture f;
        ShortcutKeyboard keys(*f.manager);
        // With the toggle moved to F6, Right Control is left as the hold key alone, so the Escape
        // below meets a hold that is really under way.
        f.set(A::toggleRecording, GlobalShortcut{97, "F6", 0});
        keys.press(62);
        f.scheduler.advance(600ms);
        ASSERT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "feedback"}));
        EXPECT_FALSE(keys.press(53));
        EXPECT_EQ(f.cancels, 1);
        // Escape is also a second key pressed during a hold, which by itself would discard the
        // dictation as "cancel(silent)". The cancel shortcut has to win, and the discarding must
        // not follow it.
        EXPECT_EQ(f.dictation.calls.last(), "cancel") << "the cancel shortcut's, not a combination's";
        keys.release(53);
        keys.release(62);
    }
    // A modifier-only cancel key (right Option): a lone tap, also with Shift pressed after it.
    {
        ShortcutManagerFixture f;
        ShortcutKeyboard keys(*f.manager);
        f.set(A::cancelDictation, GlobalShortcut{61, "⌥", GlobalShortcut::option});
        f.dictation.current = DictationState::recording;
        // The press is claimed although nothing happens yet, because whether the modifier cancels
        // is settled at its release.
        EXPECT_TRUE(keys.press(61));
        EXPECT_EQ(f.cancels, 0) << "a modifier cancel fires on its release";
        EXPECT_TRUE(keys.release(61));
        EXPECT_EQ(f.cancels, 1);

        // The fixture's handler cancels the dictation each time, so every round has to put the
        // state back to recording first.
        f.dictation.current = DictationState::recording;
        keys.press(61);
        keys.press(56);
        keys.release(61);
        keys.release(56);
        // One more than before: the two releases together, right Option's first and then Shift's,
        // make a single cancel.
        EXPECT_EQ(f.cancels, 2);

        f.dictation.current = DictationState::recording;
        keys.press(61);
        keys.press(8, "c");
        keys.release(8);
        keys.release(61);
        EXPECT_EQ(f.cancels, 3) << "the release alone still matches by the regular rule";
    }
}

// A hold shortcut with an ordinary key in it waits out the half second before it starts, and then
// starts with a plain "start": nothing is begun quietly at the press, so nothing has to be
// announced later.
TEST(GlobalShortcutManagerTest, SeparateHoldShortcutStartsAfterHalfASecond)
{
    ShortcutManagerFixture f;
    ShortcutKeyboard keys(*f.manager);
    f.set(A::toggleRecording, GlobalShortcut{97, "F6", 0});
    f.set(A::holdToRecord, GlobalShortcut{49, "space", GlobalShortcut::option});
    keys.press(58);
    keys.press(49, " ");
    f.scheduler.advance(300ms);
    keys.release(49);
    // The release came at 300 ms, short of the 500 needed. The extra second shows that the pending
    // start was dropped and not just delayed.
    f.scheduler.advance(1s);
    EXPECT_TRUE(f.dictation.calls.isEmpty());

    keys.press(49, " ");
    // The wait runs from the first press: 499 ms and then 1 ms make 500, and the start is there.
    // Had the repeat at 499 ms begun the wait anew, it would have come only at 999 ms.
    keys.press(49, " "); // repeats do not restart the wait
    f.scheduler.advance(499ms);
    keys.press(49, " ");
    f.scheduler.advance(1ms);
    EXPECT_EQ(f.dictation.calls, QStringList{"start"});
    keys.release(49);
    EXPECT_EQ(f.dictation.calls, (QStringList{"start", "stop"}));

    // The toggle (not shared) fires on its key up.
    keys.release(58);
    // Option was released first because F6 is stored without modifiers and would not match with
    // Option held.
    keys.press(97);
    EXPECT_EQ(f.dictation.calls.size(), 2);
    keys.release(97);
    EXPECT_EQ(f.dictation.calls.last(), "start");

    // A recorder beginning its capture drops a pending hold.
    f.dictation.setState(DictationState::idle);
    // The toggle above left a recording running, so the state goes back to idle and the list is
    // emptied before the next part.
    f.dictation.calls.clear();
    keys.press(58);
    keys.press(49, " ");
    f.manager->setRecording(true);
    // The key is still down well past the half second, so an undropped wait would have started a
    // dictation here.
    f.scheduler.advance(1s);
    keys.release(49);
    EXPECT_TRUE(f.dictation.calls.isEmpty());
}

// A hold shortcut of its own on a lone modifier records from the press, whichever modifier it is and
// whichever keysym the layout gives the key; nothing waits for the half second a chord's hold waits.
TEST(GlobalShortcutManagerTest, LoneModifierHoldStartsOnThePress)
{
    // Pairs the keysym the input reports with the shortcut the user stored. Several keysyms can
    // lead to one key: 0xffea, 0xfe03 and 0xff7e all have to match key code 61.
    struct Case {
        const char* name;
        quint32 keysym;
        GlobalShortcut hold;
    };
    const Case cases[] = {
        {"Right Alt", 0xffea, {61, "⌥", GlobalShortcut::option}},
        {"AltGr (ISO_Level3_Shift)", 0xfe03, {61, "⌥", GlobalShortcut::option}},
        {"AltGr (Mode_switch)", 0xff7e, {61, "⌥", GlobalShortcut::option}},
        {"Right Shift", 0xffe2, {60, "⇧", GlobalShortcut::shift}},
        {"Left Super", 0xffeb, {55, "⌘", GlobalShortcut::command}},
        {"Right Super", 0xffec, {54, "⌘", GlobalShortcut::command}},
        {"Right Ctrl", rightControl, {62, "⌃", GlobalShortcut::control}},
        {"Left Alt", 0xffe9, {58, "⌥", GlobalShortcut::option}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutManagerFixture f;
        // The toggle is moved away so that the key is a hold key and nothing else. Where one key
        // does both, as in the first-run pair, a quick tap leaves the recording on; here it ends
        // with the release.
        f.set(A::toggleRecording, GlobalShortcut{97, "F6", 0});
        f.set(A::holdToRecord, c.hold);

        // Held alone: recording at the press, announced once it stayed alone, stopped at the release.
        f.input.press(c.keysym);
        EXPECT_EQ(f.dictation.calls, QStringList{"start(quiet)"});
        f.input.press(c.keysym); // auto-repeat
        // The same 200 ms after which the shared key announces its dictation. The repeat just
        // before must not have pushed it back.
        f.scheduler.advance(GlobalShortcutManager::deferredFeedbackDelay);
        EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "feedback"}));
        f.scheduler.advance(1s);
        f.input.release(c.keysym);
        EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "feedback", "stop"}));

        // A quick tap records what it held, and says nothing of a dictation already over.
        f.dictation.calls.clear();
        f.input.press(c.keysym);
        f.input.release(c.keysym);
        // Gives the feedback time to come due. The stop has to have called it off, or a finished
        // dictation would be announced.
        f.scheduler.advance(1s);
        EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "stop"}));

        // The first key of a combination (AltGr+e, Super+Tab): the dictation goes without a word, and the
        // release stops nothing.
        f.dictation.calls.clear();
        f.input.press(c.keysym);
        f.input.press('e', "e");
        f.input.release('e');
        f.input.release(c.keysym);
        // After the silent cancel neither feedback nor stop may follow, though the modifier's
        // release came in between.
        f.scheduler.advance(1s);
        EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "cancel(silent)"}));

        // So does a mouse click while it is down.
        f.dictation.calls.clear();
        f.input.press(c.keysym);
        // The button's press is enough to discard the dictation; its release is never sent.
        f.input.button(1, true);
        f.input.release(c.keysym);
        f.scheduler.advance(1s);
        EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "cancel(silent)"}));

        // Another modifier held first: not a lone press, nothing starts.
        f.dictation.calls.clear();
        f.input.press(leftShiftKeysym);
        f.input.press(c.keysym);
        // The modifier is held for a full second, so this rules out a delayed start as well as one
        // at the press.
        f.scheduler.advance(1s);
        f.input.release(c.keysym);
        f.input.release(leftShiftKeysym);
        EXPECT_TRUE(f.dictation.calls.isEmpty()) << f.dictation.calls.join(", ").toStdString();
    }
}

// While another dictation runs, the hold key's press starts nothing: it stops that dictation only when held
// past the hold's half second, as before.
TEST(GlobalShortcutManagerTest, LoneModifierHoldDuringADictationStillWaits)
{
    ShortcutManagerFixture f;
    f.set(A::toggleRecording, GlobalShortcut{97, "F6", 0});
    f.set(A::holdToRecord, GlobalShortcut{61, "⌥", GlobalShortcut::option});
    // Already recording before the hold key is touched, which takes away the start at the press
    // and leaves the timed rule.
    f.dictation.setState(DictationState::recording);
    f.input.press(0xffea);
    f.input.release(0xffea);
    // The key came up with no time passed, so the hold was given up; even a second later the
    // running dictation has not been stopped.
    f.scheduler.advance(1s);
    EXPECT_TRUE(f.dictation.calls.isEmpty()) << f.dictation.calls.join(", ").toStdString();
    f.input.press(0xffea);
    // Exactly the delay is enough, as the limit itself counts as held.
    f.scheduler.advance(GlobalShortcutManager::holdDelay);
    f.input.release(0xffea);
    EXPECT_EQ(f.dictation.calls, QStringList{"stop"});
}

// Covers the time when a settings recorder is taking down a new shortcut, and the key up that
// still arrives after the capture has ended.
TEST(GlobalShortcutManagerTest, RecorderCaptureAndItsTrailingKeyUp)
{
    ShortcutManagerFixture f;
    ShortcutKeyboard keys(*f.manager);
    // While this is set, even the default dictation key does nothing, so pressing it to record it
    // as a shortcut starts no dictation.
    f.manager->setIsRecording(true);
    keys.press(62);
    keys.release(62);
    EXPECT_TRUE(f.dictation.calls.isEmpty()) << "nothing fires while a recorder captures";
    f.manager->setIsRecording(false);

    // Arms the swallowing of one release of key 9, until a wall clock time two seconds ahead. Only
    // the matching key code uses it up.
    f.manager->suppressRecordedKeyUp(9, f.now.addSecs(2));
    EXPECT_FALSE(keys.release(8)) << "another key's up keeps the swallowing armed";
    EXPECT_TRUE(keys.release(9));
    EXPECT_FALSE(keys.release(9)) << "only once";

    f.manager->suppressRecordedKeyUp(9, f.now.addSecs(2));
    // The clock now equals the deadline, and that already counts as too late: the release has to
    // come before it.
    f.now = f.now.addSecs(2);
    EXPECT_FALSE(keys.release(9)) << "expired";
}

// Two modes have shortcuts here, one stored and one whose id belongs to no mode. The list of calls
// grows through the whole test, so the sizes checked below count from its beginning.
TEST(GlobalShortcutManagerTest, ModeShortcutMakesItsModeActiveThenStarts)
{
    ShortcutManagerFixture f;
    ShortcutKeyboard keys(*f.manager);
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Email")});
    // Saved in the context the manager was given, where it looks the mode up by its id when the
    // shortcut is pressed.
    f.fakes.modelContainer.mainContext().insert(mode);
    f.fakes.modelContainer.mainContext().save();
    f.manager->setTranscriptionModeShortcut(GlobalShortcut{97, "F6", 0}, mode->id());
    const QUuid gone = QUuid::createUuid();
    // Accepted although no such mode exists; the id is not resolved until a press wants to start a
    // dictation.
    f.manager->setTranscriptionModeShortcut(GlobalShortcut{98, "F7", 0}, gone);

    // A mode shortcut acts on the press and switches the mode before it starts, so the dictation
    // runs under the new mode.
    keys.press(97);
    EXPECT_EQ(f.modes.changes, QStringList{"Email (user)"});
    EXPECT_EQ(f.dictation.calls, QStringList{"start"});
    f.scheduler.advance(600ms);
    keys.release(97);
    EXPECT_EQ(f.dictation.calls, (QStringList{"start", "stop"})) << "held: push-to-talk";

    keys.press(97);
    keys.release(97);
    // The calls so far are start, stop, start: the tap came up with no time passed, so it did not
    // count as push-to-talk.
    EXPECT_EQ(f.dictation.calls.size(), 3) << "a tap leaves it recording";
    keys.press(98);
    // The shortcut of the missing mode ends a dictation that Email's shortcut began, which makes
    // it the fourth call.
    EXPECT_EQ(f.dictation.calls.last(), "stop") << "any mode's press stops a running dictation";
    keys.release(98);
    EXPECT_TRUE(f.manager->transcriptionModeShortcut(gone)) << "a stop never looks the mode up";

    // Nothing is running now, so this press needs the mode. It is not found, and the shortcut is
    // dropped from the manager and from the settings instead of failing again at each press.
    keys.press(98);
    keys.release(98);
    EXPECT_EQ(f.dictation.calls.size(), 4) << "a deleted mode starts nothing";
    EXPECT_FALSE(f.manager->transcriptionModeShortcut(gone));
    // The stored table is keyed by the id without braces; a lookup with braces would miss the
    // entry and this check would prove nothing.
    EXPECT_FALSE(f.fakes.settings.value(K::transcriptionModeShortcuts).contains(gone.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(
        f.fakes.settings.value(K::transcriptionModeShortcuts).contains(mode->id().toString(QUuid::WithoutBraces)));

    f.dictation.current = DictationState::transcribing;
    keys.press(97);
    keys.release(97);
    EXPECT_EQ(f.dictation.calls.size(), 4) << "busy: refused";

    // The deleted mode's press, whose release matched nothing once its shortcut was gone, holds no other mode's
    // back;
    f.dictation.current = DictationState::idle;
    // The first four calls belong to the steps above, so mid(4) looks at what comes after them.
    keys.press(97);
    EXPECT_EQ(f.dictation.calls.mid(4), QStringList{"start"}) << "another mode's press was still taken as held";
    // and one held as long by the clock, its release handled before the due timer has run, is push-to-talk all the
    // same.
    f.pressClock += std::chrono::milliseconds(600);
    // Only the press clock was moved, by 600 ms, and the scheduler was not advanced. The hold is
    // told from the clock at the release, as with the first-run key.
    keys.release(97);
    EXPECT_EQ(f.dictation.calls.mid(4), (QStringList{"start", "stop"}));
}

// The settings are the source and the manager's registry a reflection of them: filled at the
// start, kept in step afterwards, and the same again for the next manager.
TEST(GlobalShortcutManagerTest, RegistryFollowsTheSettings)
{
    ShortcutManagerFixture f(false);
    // Written before any manager exists, to be found on the first start, which removes it.
    f.fakes.settings.setValue(K::showTranscriptionModeSelectorShortcut, std::optional(GlobalShortcut{1, "S", 0}));
    f.fakes.settings.setValue(K::writingToolShortcuts,
        QHash<QString, GlobalShortcut>{{"not-a-uuid", GlobalShortcut{2, "D", 0}},
            {QUuid::createUuid().toString(QUuid::WithoutBraces), GlobalShortcut{3, "F", 0}}});
    f.create();
    EXPECT_EQ(f.manager->shortcut(A::toggleRecording), (GlobalShortcut{62, "⌃", GlobalShortcut::control}));
    // Toggle and hold begin as the same key, which is why the first-run cases treat one key as
    // both.
    EXPECT_EQ(f.manager->shortcut(A::holdToRecord), f.manager->shortcut(A::toggleRecording));
    EXPECT_EQ(displayString(*f.manager->shortcut(A::toggleRecording)), "Right Ctrl");
    EXPECT_EQ(f.manager->shortcut(A::pasteLastTranscription), KeyboardShortcutDefaults::pasteLastTranscription);
    EXPECT_EQ(f.manager->shortcut(A::cancelDictation), KeyboardShortcutDefaults::cancelDictation);
    // Marks the defaults as handed out. With it set, the second create() below leaves the cleared
    // cancel shortcut empty and does not put Escape back.
    EXPECT_TRUE(f.fakes.settings.value(K::hasInitializedShortcutDefaults));
    EXPECT_FALSE(f.fakes.settings.value(K::showTranscriptionModeSelectorShortcut));
    // Two entries went in; the one under a real UUID is kept, so one bad key does not cost the
    // user the rest.
    EXPECT_EQ(f.manager->writingToolShortcuts().size(), 1) << "a key that is no UUID is dropped";

    // Changes anywhere reach the registry; a cleared shortcut stays cleared on the next launch.
    f.set(A::cancelDictation, std::nullopt);
    EXPECT_EQ(f.manager->shortcut(A::cancelDictation), std::nullopt);
    f.fakes.settings.setValue(K::writingToolShortcuts, QHash<QString, GlobalShortcut>{});
    EXPECT_TRUE(f.manager->writingToolShortcuts().isEmpty());
    // Ends the first manager before another is made over the same settings, as between two
    // launches.
    f.manager.reset();
    f.create();
    EXPECT_EQ(f.manager->shortcut(A::cancelDictation), std::nullopt);
}

// Validation answers with the text to show the user, or with std::nullopt where the shortcut may
// be used. The owner asking is part of the question: a shortcut never conflicts with its own
// owner.
TEST(GlobalShortcutManagerTest, ValidationMessages)
{
    ShortcutManagerFixture f;
    const QUuid toolId = QUuid::createUuid();
    const QUuid modeId = QUuid::createUuid();
    f.fakes.settings.setValue(K::writingToolShortcuts,
        QHash<QString, GlobalShortcut>{{toolId.toString(QUuid::WithoutBraces), GlobalShortcut{98, "F7", 0}}});
    f.manager->setTranscriptionModeShortcut(GlobalShortcut{97, "F6", 0}, modeId);
    // Another application holds Control+Option+P. It is given as the keysym 'p', while the case
    // below asks with key code 35, so the check has to translate between the two.
    f.input.heldElsewhere.append(GrabbedKey{'p', GlobalShortcut::control | GlobalShortcut::option});

    using O = GlobalShortcutOwner;
    const quint64 cmd = GlobalShortcut::command;
    const quint64 optCmd = GlobalShortcut::option | GlobalShortcut::command;
    struct Case {
        quint16 keyCode;
        quint64 modifiers;
        O owner;
        std::optional<QString> message;
    };
    // Where several owners share a key, one of them is named: Right Control belongs to both toggle
    // and hold, and the message says Toggle Recording. Hold to Record may nevertheless keep that
    // same key. Modifiers have to be equal for a conflict, so Shift with key 97 is free although
    // 97 alone is a mode's.
    const Case cases[] = {
        {61, GlobalShortcut::option, O::action(A::cancelDictation),
            "Cancel Dictation can't be a modifier-only shortcut."},
        {7, 0, O::action(A::cancelDictation), "Cancel Dictation without modifiers must be Escape."},
        {53, 0, O::action(A::cancelDictation), std::nullopt},
        {53, optCmd, O::action(A::cancelDictation), "This shortcut is a system shortcut."},
        {49, cmd, O::action(A::toggleRecording), "This shortcut is a system shortcut."},
        {12, cmd, O::writingTool(toolId), "This shortcut is a system shortcut."},
        {13, cmd, O::action(A::contextDebug), "This shortcut is a system shortcut."},
        {35, GlobalShortcut::control | GlobalShortcut::option, O::action(A::contextDebug),
            "This shortcut is a system shortcut."},
        {62, GlobalShortcut::control, O::action(A::holdToRecord), std::nullopt},
        {62, GlobalShortcut::control, O::action(A::goToLatestTranscript),
            "This shortcut is already used for Toggle Recording."},
        {17, GlobalShortcut::shift | cmd, O::action(A::pasteLastTranscription),
            "This shortcut is already used for View Last Transcript."},
        {9, GlobalShortcut::shift | cmd, O::action(A::pasteLastTranscription), std::nullopt},
        {98, 0, O::transcriptionMode(modeId), "This shortcut is already used for Writing Tool."},
        {97, 0, O::writingTool(toolId), "This shortcut is already used for Transcription Mode."},
        {97, 0, O::transcriptionMode(modeId), std::nullopt},
        {97, GlobalShortcut::shift, O::writingTool(toolId), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << " " << c.modifiers);
        EXPECT_EQ(f.manager->validationMessage(c.keyCode, c.modifiers, c.owner), c.message);
    }
    // With the toggle moved off Right Control, the hold shortcut is the one left on it, and the
    // message names that instead.
    f.set(A::toggleRecording, GlobalShortcut{97, "F6", GlobalShortcut::control});
    EXPECT_EQ(f.manager->validationMessage(62, GlobalShortcut::control, O::action(A::showWritingToolsMenu)),
        "This shortcut is already used for Hold to Record.");
}

// On Wayland the desktop's own shortcuts (the global shortcuts portal's) stand for the user's dictation shortcuts:
// the hold and the toggle shortcut each, or one for both where they are the same key. They are told the shortcuts to
// ask the desktop for, and each press and release is its own shortcut's, whatever keys it is; a shortcut removed in
// Settings is not acted on.
TEST(GlobalShortcutManagerTest, TheDesktopsShortcutsDictateAsTheUsersOwnShortcutsWhateverKeysTheyAre)
{
    const auto ctrl = GlobalShortcut::control, shift = GlobalShortcut::shift, opt = GlobalShortcut::option;
    using R = DictationShortcutRole;
    // A press or release names the role of the desktop shortcut it belongs to and carries no key,
    // because the desktop may have bound it to other keys than those asked for. The milliseconds
    // matter to wait alone.
    struct Step {
        enum Kind { press, release, wait } kind;
        int ms = 0;
        R role = R::holdAndToggle;
    };
    // `told` is what the manager hands the input to ask the desktop for; `calls` is what the steps
    // then lead to. An unset toggle or hold means the user cleared it.
    struct Case {
        const char* name;
        std::optional<GlobalShortcut> toggle;
        std::optional<GlobalShortcut> hold;
        QList<DictationShortcutKey> told;
        QList<Step> steps;
        QStringList calls;
    };
    using S = Step;
    const GlobalShortcut f6{97, "F6", 0};
    const GlobalShortcut chord{49, "space", ctrl | shift};
    // The same two shortcuts as the desktop is told them, a keysym with modifiers: key code 97
    // becomes 0xffc3 and the space bar 0x20.
    const GrabbedKey f6Key{0xffc3, 0};
    const GrabbedKey chordKey{0x20, ctrl | shift};
    // A lone modifier is told without modifiers, so Right Control is {0xffe4, 0} although its
    // stored shortcut carries the control flag. It also keeps its way of starting: Right Alt
    // starts quietly at the press, whereas the Ctrl+Shift+Space chord waits for its half second,
    // so 600 ms gives a start and 300 ms gives none.
    const Case cases[] = {
        {"the first-run Right Ctrl, tapped twice", KeyboardShortcutDefaults::toggleRecording,
            KeyboardShortcutDefaults::holdToRecord, {{R::holdAndToggle, {0xffe4, 0}}},
            {{S::press}, {S::release}, {S::wait, 1000}, {S::press}, {S::release}},
            {"start(quiet)", "feedback", "stop"}},
        {"a hold key of Right Alt, held", f6, GlobalShortcut{61, "⌥", opt},
            {{R::hold, {0xffea, 0}}, {R::toggle, f6Key}},
            {{S::press, 0, R::hold}, {S::wait, 600}, {S::release, 0, R::hold}}, {"start(quiet)", "feedback", "stop"}},
        {"a hold chord Ctrl+Shift+Space, held", f6, chord, {{R::hold, chordKey}, {R::toggle, f6Key}},
            {{S::press, 0, R::hold}, {S::wait, 600}, {S::release, 0, R::hold}}, {"start", "stop"}},
        {"a hold chord let go early starts nothing", f6, chord, {{R::hold, chordKey}, {R::toggle, f6Key}},
            {{S::press, 0, R::hold}, {S::wait, 300}, {S::release, 0, R::hold}, {S::wait, 1000}}, {}},
        {"the toggle F6 beside a hold chord, tapped to start and again to stop", f6, chord,
            {{R::hold, chordKey}, {R::toggle, f6Key}},
            {{S::press, 0, R::toggle}, {S::release, 0, R::toggle}, {S::wait, 1000}, {S::press, 0, R::toggle},
                {S::release, 0, R::toggle}},
            {"start", "stop"}},
        {"no hold: the toggle Ctrl+Shift+Space, tapped twice", chord, std::nullopt, {{R::toggle, chordKey}},
            {{S::press, 0, R::toggle}, {S::release, 0, R::toggle}, {S::wait, 1000}, {S::press, 0, R::toggle},
                {S::release, 0, R::toggle}},
            {"start", "stop"}},
        {"no hold: the toggle F6", f6, std::nullopt, {{R::toggle, f6Key}},
            {{S::press, 0, R::toggle}, {S::release, 0, R::toggle}}, {"start"}},
        {"no hold: the desktop's kept hold shortcut is not acted on", f6, std::nullopt, {{R::toggle, f6Key}},
            {{S::press, 0, R::hold}, {S::wait, 600}, {S::release, 0, R::hold}}, {}},
        {"neither: nothing told, nothing done", std::nullopt, std::nullopt, {},
            {{S::press}, {S::wait, 600}, {S::release}, {S::press, 0, R::toggle}, {S::release, 0, R::toggle}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutManagerFixture f;
        f.set(A::toggleRecording, c.toggle);
        f.set(A::holdToRecord, c.hold);
        // Checked after both settings are written, so the list has to reflect the final pair and
        // not the defaults the manager started with.
        EXPECT_EQ(f.input.dictationShortcuts, c.told);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case S::press:
                // The role alone picks the action. A press for a role the user has no shortcut for
                // is ignored, as in the case where the desktop still sends the hold.
                f.input.pressDictationShortcut(true, step.role);
                break;
            case S::release:
                f.input.pressDictationShortcut(false, step.role);
                break;
            case S::wait:
                f.scheduler.advance(std::chrono::milliseconds(step.ms));
                break;
            }
        }
        EXPECT_EQ(f.dictation.calls, c.calls) << f.dictation.calls.join(", ").toStdString();
    }
    {
        SCOPED_TRACE("while a recorder captures keys");
        ShortcutManagerFixture f;
        f.manager->setIsRecording(true);
        f.input.pressDictationShortcut(true);
        // Held for longer than any delay, so neither an immediate start nor a timed one gets past
        // the recorder.
        f.scheduler.advance(1s);
        f.input.pressDictationShortcut(false);
        EXPECT_TRUE(f.dictation.calls.isEmpty());
    }
}
