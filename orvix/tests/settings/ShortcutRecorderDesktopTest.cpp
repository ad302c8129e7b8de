// The keyboard and mouse recorders against the real X server: keys and buttons pressed through XTest, as by a
// user, while the platform tests' text-field fixture has the keyboard focus. They run in the global keys' desktop
// session of their own (the test "GlobalKeysDesktopTest.InAPrivateDesktop"), where no other test's window takes
// the focus; hence the suite's name.
#include "FakePlatform.h"
#include "RecordingDictationCommands.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11GlobalInputEvents.h"
#include "X11KeyboardGrabber.h"
#include "X11TestKeys.h"
#include "dictation/DelayScheduler.h"
#include "notifications/ToastManager.h"
#include "settings/GlobalShortcutRecorder.h"
#include "settings/MouseShortcutRecorder.h"
#include "settings/SettingsKeys.h"
#include "settings/ShortcutRecording.h"
#include "settings/ShortcutsSettingsModel.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/MiddleClickManager.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool recorderDesktopTap(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

bool inRecorderDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_GLOBAL_KEYS_DESKTOP");
}

// The Shortcuts page's model and a recorder over the session's real keys, buttons and keyboard grab, with the
// application's shortcut managers starting a scripted dictation.
struct RecorderDesktopFixture {
    test::FakePlatform fakes;
    X11GlobalInputEvents input;
    X11KeyboardGrabber grabber;
    ManualDelayScheduler scheduler;
    test::RecordingDictationCommands dictation;
    ToastManager toasts;
    GlobalShortcutManager manager{GlobalShortcutManager::Services{
        .settings = fakes.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = fakes.modelContainer.mainContext(),
    }};
    MiddleClickManager mouse{fakes.settings, input, scheduler};
    ShortcutRecording recording{{.input = input, .grabber = grabber, .toasts = toasts}};
    ShortcutsSettingsModel page{fakes.settings};

    RecorderDesktopFixture()
    {
        manager.setDictationCommands(&dictation);
        mouse.setDictationCommands(&dictation);
        manager.start();
        recording.setShortcutManager(&manager);
        recording.setMouseShortcutManager(&mouse);
    }
};

} // namespace

TEST(GlobalKeysDesktopTest, ARecordedToggleShortcutReachesNoOtherClientAndThenStartsADictation)
{
    if (!inRecorderDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    RecorderDesktopFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());

    GlobalShortcutRecorder recorder;
    recorder.setRecording(&f.recording);
    recorder.setOwner(QStringLiteral("toggleRecording"));
    QObject::connect(&recorder, &GlobalShortcutRecorder::recorded, &f.page,
        [&f](const QVariant& value) { f.page.setShortcut(QStringLiteral("toggleRecording"), value); });
    recorder.setIsRecording(true);
    ASSERT_TRUE(recorder.holdsKeyboard());

    // Shift+K would type "K" into the field; while recording it reaches only the recorder.
    ASSERT_TRUE(x11SetKeyDown("Shift_L", true));
    ASSERT_TRUE(recorderDesktopTap("k"));
    ASSERT_TRUE(x11SetKeyDown("Shift_L", false));
    ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::toggleRecordingShortcut),
        (GlobalShortcut{40, QStringLiteral("K"), GlobalShortcut::shift}));
    EXPECT_FALSE(recorder.holdsKeyboard());
    EXPECT_TRUE(f.dictation.calls.isEmpty()) << "recording the chord started nothing";

    // The field still has the keyboard and saw nothing of the chord.
    ASSERT_TRUE(recorderDesktopTap("b"));
    EXPECT_TRUE(target.waitForLine("text fixtureb")) << "the recorded chord reached the field";

    // The new shortcut now toggles a dictation.
    ASSERT_TRUE(x11SetKeyDown("Shift_L", true));
    ASSERT_TRUE(recorderDesktopTap("k"));
    ASSERT_TRUE(x11SetKeyDown("Shift_L", false));
    EXPECT_TRUE(waitUntil([&] { return !f.dictation.calls.isEmpty(); }));
    EXPECT_TRUE(f.dictation.calls.value(0).startsWith("start")) << f.dictation.calls.join(',').toStdString();
}

TEST(GlobalKeysDesktopTest, AnotherClientsGrabMakesARecordedChordTheSystemsAndButtonEightRecordsAsThree)
{
    if (!inRecorderDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    RecorderDesktopFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";

    X11ForeignKeyGrab held(QStringLiteral("p"), (1 << 2) | (1 << 3)); // Control and Mod1 (Alt)
    ASSERT_TRUE(held.isHeld());
    GlobalShortcutRecorder recorder;
    recorder.setRecording(&f.recording);
    recorder.setOwner(QStringLiteral("goToLatestTranscript"));
    recorder.setIsRecording(true);
    ASSERT_TRUE(x11SetKeyDown("Control_L", true));
    ASSERT_TRUE(x11SetKeyDown("Alt_L", true));
    ASSERT_TRUE(recorderDesktopTap("p"));
    ASSERT_TRUE(x11SetKeyDown("Alt_L", false));
    ASSERT_TRUE(x11SetKeyDown("Control_L", false));
    EXPECT_TRUE(waitUntil([&] { return f.toasts.showToast(); }));
    EXPECT_EQ(f.toasts.message(), "This shortcut is a system shortcut.");
    EXPECT_TRUE(recorder.isRecording());
    recorder.setIsRecording(false);

    MouseShortcutRecorder mouseRecorder;
    mouseRecorder.setRecording(&f.recording);
    QList<int> recorded;
    QObject::connect(&mouseRecorder, &MouseShortcutRecorder::recorded, &mouseRecorder,
        [&recorded](int number) { recorded.append(number); });
    mouseRecorder.setIsRecording(true);
    ASSERT_TRUE(x11SetButtonDown(8, true));
    ASSERT_TRUE(x11SetButtonDown(8, false));
    ASSERT_TRUE(waitUntil([&] { return !recorded.isEmpty(); }));
    EXPECT_EQ(recorded, QList<int>{3});
    EXPECT_TRUE(waitUntil([&] { return !f.mouse.isRecordingActive(); })) << "suspended until the release";
    EXPECT_TRUE(f.dictation.calls.isEmpty());
}
