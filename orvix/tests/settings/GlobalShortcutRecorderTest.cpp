/*
 * Plays key presses through a fake input source into a shortcut recorder and checks what is
 * recorded, what is refused and which toast explains it. Starting a recording suspends the
 * shortcut manager and grabs the keyboard; recording a shortcut, stopping by hand or destroying
 * the recorder gives both back, while a refused key leaves the recording running. The manager
 * listens to the same input source and supplies the shortcuts that conflicts are judged against.
 * The last test adds the settings page, where the store is the link: the page writes what was
 * recorded and the manager picks it up from there.
 */
#include "settings/GlobalShortcutRecorder.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "KeyboardGrab.h"
#include "dictation/DelayScheduler.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "settings/ShortcutRecording.h"
#include "settings/ShortcutsSettingsModel.h"
#include "tray/KeySymbols.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The recorder over fake session keys and keyboard, with the application's real shortcut manager (over the
// first-run shortcuts) to suspend and to ask about conflicts.
struct RecorderFixture {
    // The order of the members matters. The manager and the recording are built from the ones
    // above them, and the recorder holds a pointer to the recording, so each is destroyed before
    // what it uses.
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    FakeKeyboardGrabber grabber;
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    // A clock that stands still unless a test moves it, shared by the manager and the recording.
    // Time limits measured with it cannot run out because a test is slow.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // The clock callback here and the one in the recording capture this, so a fixture must stay
    // where it was built and not be copied.
    GlobalShortcutManager manager{GlobalShortcutManager::Services{
        .settings = fakes.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = fakes.modelContainer.mainContext(),
        .now = [this] { return now; },
    }};
    ShortcutRecording recording{{.input = input, .grabber = grabber, .toasts = toasts, .now = [this] { return now; }}};
    GlobalShortcutRecorder recorder;
    // Holds one entry for each signal. A value that is no shortcut would appear as an empty entry
    // and not vanish, so the list also shows how often the signal came.
    QList<std::optional<GlobalShortcut>> recorded;

    RecorderFixture()
    {
        // The manager is linked and started before the recorder gets its recording, so whatever a
        // test records first already has a running manager to suspend and to ask.
        recording.setShortcutManager(&manager);
        manager.start();
        recorder.setRecording(&recording);
        QObject::connect(&recorder, &GlobalShortcutRecorder::recorded, &recorder,
            [this](const QVariant& value) { recorded.append(GlobalShortcutRecorder::fromVariant(value)); });
    }

    // A key as the session reports it: by keysym, with the text it types.
    void press(quint16 keyCode, const QString& text = {}) { input.press(keyMapping(keyCode)->keysym, text); }
    // The key code has to be one that keyMapping() knows, as its result is dereferenced directly.
    void release(quint16 keyCode) { input.release(keyMapping(keyCode)->keysym); }
    // Empty when no toast is showing, which lets the table below write "no toast" as an empty
    // string.
    QString toast() const { return toasts.showToast() ? toasts.message() : QString(); }
};

// These are key codes as a GlobalShortcut stores them; press() and release() translate them to the
// keysyms the input source takes. Zero is the real code of A, so it cannot serve as "no key". The
// bare 9 and 13 in the tests are the keys that type "v" and "w".
constexpr quint16 keyK = 40, keyQ = 12, keyA = 0, keySpace = 49, keyLeft = 123, keyEscape = 53, keyF5 = 96;
constexpr quint16 leftCommand = 55, rightCommand = 54, leftOption = 58, leftShift = 56, leftControl = 59;

} // namespace

TEST(GlobalShortcutRecorderTest, KeySequencesRecordChordsAndLoneModifiersOrSayWhyNot)
{
    // text is what a press types. It stays empty for modifiers and other keys without a character,
    // and a release does not use it.
    struct Step {
        quint16 keyCode;
        bool down;
        const char* text = "";
    };
    // owner is the action the shortcut is being recorded for, and empty means none. An empty
    // recorded stands for a refusal, which the loop checks in a different way.
    struct Case {
        const char* name;
        QString owner;
        QList<Step> steps;
        std::optional<GlobalShortcut> recorded;
        QString toast;
    };
    const auto cmd = GlobalShortcut::command, opt = GlobalShortcut::option;
    const QString toggle = QStringLiteral("toggleRecording");
    // A lone modifier is recorded when it is let go, since at the press it could still begin a
    // chord. In the third row letting go of ⌥ records nothing because ⌘ is still down; the release
    // of ⌘ then records ⌘ alone. The owner changes the verdict on the same keys: Escape is
    // accepted for cancelling but a conflict for toggling, and ⇧⌘V conflicts only when there is an
    // owner. The row named ⌥W also holds Control, because the shortcut it collides with is Ctrl
    // Alt W.
    const Case cases[] = {
        {"⌘K", toggle, {{leftCommand, true}, {keyK, true, "k"}}, GlobalShortcut{keyK, "K", cmd}, {}},
        {"right ⌘ alone", toggle, {{rightCommand, true}, {rightCommand, false}}, GlobalShortcut{rightCommand, "⌘", cmd},
            {}},
        {"⌘ then ⌥, let go of ⌥ then ⌘: ⌘", toggle,
            {{leftCommand, true}, {leftOption, true}, {leftOption, false}, {leftCommand, false}},
            GlobalShortcut{leftCommand, "⌘", cmd}, {}},
        {"space alone", toggle, {{keySpace, true, " "}}, {}, "Space can't be used as a shortcut."},
        {"⌥ space", {}, {{leftOption, true}, {keySpace, true, " "}}, GlobalShortcut{keySpace, "space", opt}, {}},
        {"shift alone", toggle, {{leftShift, true}, {leftShift, false}}, {}, "Shift can't be used as a shortcut."},
        {"⌘←", toggle, {{leftCommand, true}, {keyLeft, true}}, {}, "Arrow keys can't be used as a shortcut."},
        {"A alone", toggle, {{keyA, true, "a"}}, {}, "Single-key shortcuts require a modifier."},
        {"esc alone", QStringLiteral("cancelDictation"), {{keyEscape, true}}, GlobalShortcut{keyEscape, "esc", 0}, {}},
        {"esc is the cancel shortcut already", toggle, {{keyEscape, true}}, {},
            "This shortcut is already used for Cancel Dictation."},
        {"F5 alone", toggle, {{keyF5, true}}, GlobalShortcut{keyF5, "F5", 0}, {}},
        {"⇧⌘V is the paste shortcut already", toggle, {{leftShift, true}, {leftCommand, true}, {9, true, "v"}}, {},
            "This shortcut is already used for Paste Last Transcript."},
        {"⇧⌘V with no owner", {}, {{leftShift, true}, {leftCommand, true}, {9, true, "v"}},
            GlobalShortcut{9, "V", GlobalShortcut::shift | cmd}, {}},
        {"a refused ⌥W, then letting go of ⌥ records nothing", toggle,
            {{leftOption, true}, {leftControl, true}, {13, true, "w"}, {13, false}, {leftControl, false},
                {leftOption, false}},
            {}, "This shortcut is already used for Show Writing Tools."},
        {"cancel without modifiers must be Escape", QStringLiteral("cancelDictation"), {{keyF5, true}}, {},
            "Cancel Dictation without modifiers must be Escape."},
    };
    // Each row needs a new fixture: after a refusal the recorder is still listening and the toast
    // still shows, and both would spill into the next row.
    for (const Case& c : cases) {
        RecorderFixture f;
        f.recorder.setOwner(c.owner);
        f.recorder.setIsRecording(true);
        ASSERT_TRUE(f.recorder.isRecording()) << c.name;
        for (const Step& step : c.steps) {
            if (step.down)
                f.press(step.keyCode, QString::fromUtf8(step.text));
            else
                f.release(step.keyCode);
        }
        if (c.recorded) {
            // Comparing the whole list also catches a shortcut that is reported twice, such as
            // once at the press and again at the release.
            EXPECT_EQ(f.recorded, (QList<std::optional<GlobalShortcut>>{c.recorded})) << c.name;
            EXPECT_FALSE(f.recorder.isRecording()) << c.name;
            // Recording a shortcut has to give back the keyboard and wake the manager by itself,
            // with no further call from the page.
            EXPECT_FALSE(f.recorder.holdsKeyboard()) << c.name;
            EXPECT_FALSE(f.manager.isRecording()) << c.name;
        } else {
            EXPECT_TRUE(f.recorded.isEmpty()) << c.name;
            EXPECT_TRUE(f.recorder.isRecording()) << c.name << ": a refusal keeps listening";
            EXPECT_TRUE(f.recorder.holdsKeyboard()) << c.name;
        }
        EXPECT_EQ(f.toast(), c.toast) << c.name;
    }
}

TEST(GlobalShortcutRecorderTest, ARefusedChordIgnoresItsModifiersReleaseUntilNoneIsHeld)
{
    RecorderFixture f;
    f.recorder.setOwner(QStringLiteral("toggleRecording"));
    f.recorder.setIsRecording(true);
    f.press(leftShift);
    f.press(leftCommand);
    f.press(9, QStringLiteral("v"));
    // The chord belongs to Paste Last Transcript and was refused with both modifiers down. Without
    // this state, letting go of ⌘ last would look like a lone ⌘ and be recorded by accident.
    EXPECT_TRUE(f.recorder.isIgnoringModifierRelease());
    f.release(9);
    f.release(leftShift);
    EXPECT_TRUE(f.recorder.isIgnoringModifierRelease()) << "⌘ is still down";
    f.release(leftCommand);
    EXPECT_FALSE(f.recorder.isIgnoringModifierRelease());
    EXPECT_TRUE(f.recorded.isEmpty());

    // The next attempt records as usual.
    f.press(rightCommand);
    f.release(rightCommand);
    EXPECT_EQ(
        f.recorded, (QList<std::optional<GlobalShortcut>>{GlobalShortcut{rightCommand, "⌘", GlobalShortcut::command}}));
}

TEST(GlobalShortcutRecorderTest, RecordingSuspendsTheShortcutsHoldsTheKeyboardAndSwallowsTheRecordedKeyUp)
{
    RecorderFixture f;
    f.recorder.setIsRecording(true);
    EXPECT_TRUE(f.manager.isRecording());
    EXPECT_TRUE(f.grabber.isGrabbed());

    // Repeats of a held key record nothing.
    GlobalKeyEvent repeat;
    // The event is built by hand and passed straight to the recorder so that the repeat mark can
    // be set.
    repeat.keyCode = keyK;
    repeat.modifierFlags = GlobalShortcut::command;
    repeat.charactersIgnoringModifiers = QStringLiteral("k");
    repeat.isARepeat = true;
    // False means the event was not taken. The same event without the repeat mark is taken below,
    // so the mark alone makes the difference.
    EXPECT_FALSE(f.recorder.handleEvent(repeat));
    repeat.isARepeat = false;
    EXPECT_TRUE(f.recorder.handleEvent(repeat));
    EXPECT_FALSE(f.grabber.isGrabbed());
    EXPECT_FALSE(f.manager.isRecording());
    // The manager swallows the recorded key's own release within two seconds.
    GlobalKeyEvent keyUp = repeat;
    // Everything but the type equals the recorded press. The fixture's clock has not moved, so the
    // release falls within the time limit, and true means the manager kept it from going further.
    keyUp.type = GlobalKeyEvent::Type::keyUp;
    EXPECT_TRUE(f.manager.handleKeyEvent(keyUp));
}

// The desktop's own shortcut (the global shortcuts portal's) is no key: a recording takes the keys typed in
// Orvix's window alone.
TEST(GlobalShortcutRecorderTest, TheDesktopsShortcutIsNoTypedKey)
{
    RecorderFixture f;
    f.recorder.setOwner(QStringLiteral("holdToRecord"));
    f.recorder.setIsRecording(true);
    // A press and a release in a row would look like a lone key if they were taken for typing.
    // They must neither record anything nor end the recording, which the ⌥ space below then proves
    // is still usable.
    f.input.pressDictationShortcut(true);
    f.input.pressDictationShortcut(false);
    EXPECT_TRUE(f.recorded.isEmpty());
    EXPECT_TRUE(f.recorder.isRecording());
    f.press(leftOption);
    f.press(keySpace, QStringLiteral(" "));
    // Both assertions guard what follows: the first the index, the second the access through the
    // optional.
    ASSERT_EQ(f.recorded.size(), 1);
    ASSERT_TRUE(f.recorded[0]);
    EXPECT_EQ(f.recorded[0]->keyCode, keySpace);
    EXPECT_EQ(f.recorded[0]->modifiers, GlobalShortcut::option);
}

TEST(GlobalShortcutRecorderTest, EveryWayOutEndsTheGrabAndTheSuspension)
{
    // Each way out gets the owning pointer by reference, so that the third can destroy the
    // recorder in the middle of a recording. The fourth ends it by recording ⌘K.
    const std::function<void(RecorderFixture&, std::unique_ptr<GlobalShortcutRecorder>&)> exits[] = {
        [](RecorderFixture&, auto& r) { r->toggle(); },
        [](RecorderFixture&, auto& r) { r->setIsRecording(false); },
        [](RecorderFixture&, auto& r) { r.reset(); },
        [](RecorderFixture& f, auto& r) {
            f.input.press(keyMapping(leftCommand)->keysym);
            f.input.press(keyMapping(keyK)->keysym, QStringLiteral("k"));
            EXPECT_FALSE(r->isRecording());
        },
    };
    for (const auto& exit : exits) {
        RecorderFixture f;
        // A recorder of its own on the heap, since the fixture's is a plain member and could not
        // be destroyed early. It shares the fixture's recording, and with it the grabber and the
        // manager.
        auto recorder = std::make_unique<GlobalShortcutRecorder>();
        recorder->setRecording(&f.recording);
        recorder->setIsRecording(true);
        ASSERT_TRUE(f.grabber.isGrabbed());
        exit(f, recorder);
        EXPECT_FALSE(f.grabber.isGrabbed());
        EXPECT_FALSE(f.manager.isRecording());
        // Keys after the end reach no recorder.
        if (recorder) {
            // Reached only if the recorder still exists. The spy is created after the way out was
            // taken, so the ⌘K of the last one is not counted.
            QSignalSpy recorded(recorder.get(), &GlobalShortcutRecorder::recorded);
            // A lone modifier, pressed and released, is enough to be recorded by a recorder that
            // still listens.
            f.input.press(keyMapping(rightCommand)->keysym);
            f.input.release(keyMapping(rightCommand)->keysym);
            EXPECT_EQ(recorded.size(), 0);
        }
    }
}

TEST(GlobalShortcutRecorderTest, WithoutTheSessionsKeysRecordingIsRefusedWithAToast)
{
    RecorderFixture f;
    // Set before the start, so that the attempt itself fails. It must not stop halfway: neither
    // the suspension nor the grab may remain, or the shortcuts would stay dead with no recording
    // to end.
    f.input.available = false;
    f.recorder.setIsRecording(true);
    EXPECT_FALSE(f.recorder.isRecording());
    EXPECT_FALSE(f.manager.isRecording());
    EXPECT_FALSE(f.grabber.isGrabbed());
    EXPECT_EQ(f.toast(), "Shortcut recording is not available in this session.");
}

TEST(GlobalShortcutRecorderTest, KeyCapsAndLabelFollowTheShortcut)
{
    // The caps come in a fixed order, whatever order the flags are written in. A lone modifier
    // takes its side from the key code, so 54 reads "Right Super", whereas in a chord it is just
    // "Super". The function flag gives a cap for fn itself but none in front of F5.
    const struct {
        GlobalShortcut shortcut;
        QStringList caps;
    } cases[] = {
        {{keyK, "K", GlobalShortcut::command}, {"Super", "K"}},
        {{9, "V", GlobalShortcut::shift | GlobalShortcut::command | GlobalShortcut::control},
            {"Super", "Ctrl", "Shift", "V"}},
        {{rightCommand, "⌘", GlobalShortcut::command}, {"Right Super"}},
        {{leftControl, "⌃", GlobalShortcut::control}, {"Left Ctrl"}},
        {{63, "fn", GlobalShortcut::function}, {"Fn"}},
        {{keyF5, "F5", GlobalShortcut::function}, {"F5"}},
        {{keyEscape, "esc", 0}, {"Esc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobalShortcutRecorder::keyCapTexts(c.shortcut), c.caps) << c.shortcut.display.toStdString();

    RecorderFixture f;
    EXPECT_EQ(f.recorder.labelText(), "Record");
    f.recorder.setShortcutValue(GlobalShortcutRecorder::toVariant(GlobalShortcut{keyK, "K", GlobalShortcut::command}));
    EXPECT_EQ(f.recorder.labelText(), "Super+K");
    // Recording takes precedence over the shortcut that is set, so the label changes although the
    // value is still there.
    f.recorder.setIsRecording(true);
    EXPECT_EQ(f.recorder.labelText(), "Press a key");
    QSignalSpy cleared(&f.recorder, &GlobalShortcutRecorder::cleared);
    f.recorder.clear();
    EXPECT_EQ(cleared.size(), 0) << "no clearing while recording";
    f.recorder.setIsRecording(false);
    f.recorder.clear();
    EXPECT_EQ(cleared.size(), 1);
}

TEST(GlobalShortcutRecorderTest, ShortcutsPageShowsTheFirstRunShortcutsAndStoresWhatIsRecorded)
{
    RecorderFixture f;
    // Shares its settings store with the manager, which is the only link between the two.
    ShortcutsSettingsModel page(f.fakes.settings);
    // Reads the rows anew at each call, so it can be used before and after a change. A row without
    // a shortcut reads "Record".
    const auto capsOfRows = [&page] {
        QStringList caps;
        for (const QVariant& row : page.keyboardRows()) {
            const auto shortcut = GlobalShortcutRecorder::fromVariant(row.toMap().value("shortcut"));
            caps << (shortcut ? GlobalShortcutRecorder::keyCapTexts(*shortcut).join(' ') : QStringLiteral("Record"));
        }
        return caps;
    };
    // The order is that of the page's rows, and the first two actions share one key. Index 2 is
    // the cancel row that is cleared at the end.
    EXPECT_EQ(
        capsOfRows(), (QStringList{"Right Ctrl", "Right Ctrl", "Esc", "Super Shift V", "Super Shift T", "Ctrl Alt W"}));

    // What a recorder of the first row records is stored, and the manager takes it from the key.
    QSignalSpy rows(&page, &ShortcutsSettingsModel::keyboardRowsChanged);
    f.recorder.setOwner(QStringLiteral("toggleRecording"));
    // All objects live on one thread, so the page stores the value during the key press and the
    // checks below need not wait.
    QObject::connect(&f.recorder, &GlobalShortcutRecorder::recorded, &page,
        [&page](const QVariant& value) { page.setShortcut(QStringLiteral("toggleRecording"), value); });
    f.recorder.setIsRecording(true);
    f.press(leftCommand);
    f.press(keyK, QStringLiteral("k"));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::toggleRecordingShortcut),
        (GlobalShortcut{keyK, "K", GlobalShortcut::command}));
    EXPECT_EQ(f.manager.shortcut(GlobalShortcutActionID::toggleRecording),
        (GlobalShortcut{keyK, "K", GlobalShortcut::command}));
    EXPECT_EQ(rows.size(), 1);

    // Clearing the cancel row leaves its key without a value.
    page.setShortcut(QStringLiteral("cancelDictation"), QVariant::fromValue(nullptr));
    // The row must stay empty and not fall back to its first-run Escape. Reading it with value(2)
    // gives an empty string if the list is too short, so the check fails without a crash.
    EXPECT_FALSE(f.fakes.settings.value(SettingsKeys::cancelDictationShortcut).has_value());
    EXPECT_EQ(capsOfRows().value(2), "Record");
}
