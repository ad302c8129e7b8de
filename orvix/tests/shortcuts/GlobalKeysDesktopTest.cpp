// The shortcuts against the real X server: keys and buttons pressed through XTest, as by a user, while the
// platform tests' text-field fixture has the keyboard focus. They run in a desktop session of their own
// (see the test "GlobalKeysDesktopTest.InAPrivateDesktop"), where no other test's window takes the focus.
#include "RecordingDictationCommands.h"
#include "SyntheticKeyEchoes.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11TestKeys.h"
#include "dictation/DelayScheduler.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/MiddleClickManager.h"
#include "shortcuts/TextCursorPositionService.h"

#include "LinuxDesktopAccessibility.h"
#include "ScreenProvider.h"

#include "FakePlatform.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

bool tap(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

struct DesktopKeysFixture {
    test::FakePlatform fakes;
    X11GlobalInputEvents input;
    ManualDelayScheduler scheduler;
    test::RecordingDictationCommands dictation;
    GlobalShortcutManager manager{GlobalShortcutManager::Services{
        .settings = fakes.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = fakes.modelContainer.mainContext(),
    }};

    DesktopKeysFixture()
    {
        manager.setDictationCommands(&dictation);
        manager.start();
    }
    bool waitForCalls(const QStringList& calls)
    {
        return waitUntil([&] { return dictation.calls == calls; });
    }
};

bool inPrivateDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_GLOBAL_KEYS_DESKTOP");
}

} // namespace

TEST(GlobalKeysDesktopTest, RightControlTogglesHoldsAndStepsAsideForCombinations)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());

    // Tapped: starts, announced after 200 ms; tapped again: stops.
    ASSERT_TRUE(tap("Control_R"));
    ASSERT_TRUE(f.waitForCalls({"start(quiet)"}));
    f.scheduler.advance(200ms);
    ASSERT_TRUE(tap("Control_R"));
    ASSERT_TRUE(f.waitForCalls({"start(quiet)", "feedback", "stop"}));
    // The stop came with the second press; its release may still be queued, and until it is seen the key
    // reads as down, which would let the hold below be timed before its own press arrives.
    ASSERT_TRUE(waitUntil([&] { return !f.manager.sharedToggleKeyDown(); }));

    // Held: records until the release.
    f.dictation.calls.clear();
    ASSERT_TRUE(x11SetKeyDown("Control_R", true));
    ASSERT_TRUE(waitUntil([&] { return f.manager.sharedToggleKeyDown(); }));
    f.scheduler.advance(600ms);
    ASSERT_TRUE(x11SetKeyDown("Control_R", false));
    ASSERT_TRUE(f.waitForCalls({"start(quiet)", "feedback", "stop"}));

    // Right Control + A, + C: the field selects and copies as ever; the dictation the press began is gone
    // without a word.
    f.dictation.calls.clear();
    ASSERT_TRUE(x11SetKeyDown("Control_R", true));
    ASSERT_TRUE(tap("a"));
    ASSERT_TRUE(tap("c"));
    ASSERT_TRUE(x11SetKeyDown("Control_R", false));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "fixture"; }));
    ASSERT_TRUE(f.waitForCalls({"start(quiet)", "cancel(silent)"}));
    f.scheduler.advance(1s);
    EXPECT_EQ(f.dictation.calls, (QStringList{"start(quiet)", "cancel(silent)"}));
}

// A hold shortcut of its own on any lone modifier records from the key's press: the start is there before
// the release is sent, with the manager's clock never moved (a wait for the hold would still be pending).
// AltGr comes as ISO_Level3_Shift or Mode_switch, which are the right Alt key too.
TEST(GlobalKeysDesktopTest, EveryLoneModifierHoldStartsAtThePress)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    f.fakes.settings.setValue(SettingsKeys::toggleRecordingShortcut, std::optional(GlobalShortcut{97, "F6", 0}));
    const struct {
        const char* keysym;
        GlobalShortcut hold;
    } cases[] = {
        {"Alt_R", {61, "⌥", GlobalShortcut::option}},
        {"ISO_Level3_Shift", {61, "⌥", GlobalShortcut::option}},
        {"Mode_switch", {61, "⌥", GlobalShortcut::option}},
        {"Shift_R", {60, "⇧", GlobalShortcut::shift}},
        {"Super_L", {55, "⌘", GlobalShortcut::command}},
        {"Super_R", {54, "⌘", GlobalShortcut::command}},
        {"Control_R", {62, "⌃", GlobalShortcut::control}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        f.fakes.settings.setValue(SettingsKeys::holdToRecordShortcut, std::optional(c.hold));
        f.dictation.calls.clear();
        ASSERT_TRUE(x11SetKeyDown(c.keysym, true));
        const bool started = f.waitForCalls({"start(quiet)"});
        EXPECT_TRUE(started) << f.dictation.calls.join(", ").toStdString();
        ASSERT_TRUE(x11SetKeyDown(c.keysym, false));
        if (started) {
            EXPECT_TRUE(f.waitForCalls({"start(quiet)", "stop"})) << f.dictation.calls.join(", ").toStdString();
        }
    }
}

TEST(GlobalKeysDesktopTest, GrabbedCombinationsNeverReachTheFieldAndForeignGrabsConflict)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    // Paste last on Shift+V: a combination that would type into the field were it not grabbed.
    f.fakes.settings.setValue(SettingsKeys::pasteLastTranscriptionShortcut,
        std::optional(GlobalShortcut{9, QStringLiteral("V"), GlobalShortcut::shift}));
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());
    ASSERT_TRUE(x11SetKeyDown("Shift_L", true));
    ASSERT_TRUE(tap("v"));
    ASSERT_TRUE(tap("b"));
    ASSERT_TRUE(x11SetKeyDown("Shift_L", false));
    EXPECT_TRUE(target.waitForLine("text fixtureB")) << "Shift+V was grabbed, Shift+B typed";

    // Escape is grabbed only while a dictation runs: then it cancels and the field never sees it. Its release
    // comes while the grab its press set off lasts, after the cancel has let the key go: the next dictation's
    // Escape is a press of its own, not a repeat of a key still down, and cancels it too.
    f.manager.setCancelHandler([&f] { f.dictation.cancelDictation(DictationInitiator::app); });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        f.dictation.calls.clear();
        ASSERT_TRUE(tap("Control_R"));
        ASSERT_TRUE(f.waitForCalls({"start(quiet)"}));
        ASSERT_TRUE(tap("Escape"));
        ASSERT_TRUE(f.waitForCalls({"start(quiet)", "cancel"}));
    }

    // Another client's grab makes the combination the system's.
    X11ForeignKeyGrab held(QStringLiteral("p"), (1 << 2) | (1 << 3)); // Control and Mod1 (Alt)
    ASSERT_TRUE(held.isHeld());
    EXPECT_EQ(f.manager.validationMessage(35, GlobalShortcut::control | GlobalShortcut::option,
                  GlobalShortcutOwner::action(GlobalShortcutActionID::goToLatestTranscript)),
        "This shortcut is a system shortcut.");
    EXPECT_EQ(f.manager.validationMessage(35, GlobalShortcut::control | GlobalShortcut::shift,
                  GlobalShortcutOwner::action(GlobalShortcutActionID::goToLatestTranscript)),
        std::nullopt);
}

// Left Ctrl as the user's dictation key, and our own paste's Ctrl+V, pressed with Left Ctrl through XTest, heard by the
// same listener: that Ctrl is ours, and neither starts a dictation nor lets the V cancel one. The user's own tap of
// the key right after is theirs.
TEST(GlobalKeysDesktopTest, OurOwnCtrlVIsNotTheUsersLeftControl)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    SyntheticKeyEchoes ownKeys;
    f.input.setOwnKeys(&ownKeys);
    X11KeySynthesizer keys;
    keys.setEchoes(&ownKeys);
    ASSERT_TRUE(keys.isAvailable()) << "XTest is missing";
    const GlobalShortcut leftControl{59, QStringLiteral("⌃"), GlobalShortcut::control};
    f.fakes.settings.setValue(SettingsKeys::toggleRecordingShortcut, std::optional(leftControl));
    f.fakes.settings.setValue(SettingsKeys::holdToRecordShortcut, std::optional(leftControl));
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());

    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
    ASSERT_TRUE(target.waitForText("fixture pasted"));
    // Heard after ours on the same connection: once the user's press is in, ours were.
    ASSERT_TRUE(tap("Control_L"));
    EXPECT_TRUE(f.waitForCalls({"start(quiet)"}))
        << "our Ctrl+V was taken for the user's key: " << f.dictation.calls.join(", ").toStdString();
}

TEST(GlobalKeysDesktopTest, SideMouseButtonTapsToggleAndHoldsRecord)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    f.fakes.settings.setValue(SettingsKeys::mouseRecordingButtonNumber, std::optional<qint64>(3));
    MiddleClickManager mouse(f.fakes.settings, f.input, f.scheduler);
    mouse.setDictationCommands(&f.dictation);
    ASSERT_EQ(mouse.mouseButtonNumber(), 3) << "X's button 8";

    ASSERT_TRUE(x11SetButtonDown(8, true));
    ASSERT_TRUE(x11SetButtonDown(8, false));
    ASSERT_TRUE(f.waitForCalls({"start"}));
    ASSERT_TRUE(x11SetButtonDown(8, true));
    ASSERT_TRUE(x11SetButtonDown(8, false));
    ASSERT_TRUE(f.waitForCalls({"start", "stop"}));

    ASSERT_TRUE(x11SetButtonDown(8, true));
    ASSERT_TRUE(waitUntil([&] { return mouse.isHoldPending(); }));
    f.scheduler.advance(600ms);
    ASSERT_TRUE(f.waitForCalls({"start", "stop", "start"}));
    ASSERT_TRUE(x11SetButtonDown(8, false));
    ASSERT_TRUE(f.waitForCalls({"start", "stop", "start", "stop"}));
}

// Floating panels close on presses in other applications: the three buttons come with the pointer's place.
TEST(GlobalKeysDesktopTest, PointerPressesComeWithTheRootPosition)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    DesktopKeysFixture f;
    ASSERT_TRUE(f.input.isAvailable()) << "XInput2 is missing";
    QList<std::pair<int, QPoint>> presses;
    QObject::connect(&f.input, &GlobalInputEvents::pointerPressed, [&](int button, QPoint position) {
        presses.append({button, position});
    });
    ASSERT_TRUE(x11MovePointer(123, 45));
    for (int button : {1, 3, 2}) {
        ASSERT_TRUE(x11SetButtonDown(button, true));
        ASSERT_TRUE(x11SetButtonDown(button, false));
    }
    ASSERT_TRUE(waitUntil([&] { return presses.size() == 3; }));
    const QList<std::pair<int, QPoint>> expected{{1, {123, 45}}, {3, {123, 45}}, {2, {123, 45}}};
    EXPECT_EQ(presses, expected) << "presses only, releases and extra buttons not";
}

TEST(GlobalKeysDesktopTest, TheCaretOfAnotherApplicationsFieldIsFoundOnScreen)
{
    if (!inPrivateDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (GlobalKeysDesktopTest.InAPrivateDesktop)";
    // Assistive access switched on, as the caret lookup requires; the session is this test's alone.
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    test::TempDir dir;
    LinuxDesktopAccessibility accessibility;
    QtScreenProvider screens;
    TextCursorPositionService service(accessibility, screens, dir.filePath("orvix-dev.log"));
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());

    // "fixture" with the caret at its end: a thin rectangle at the right of the text, inside the field.
    std::shared_ptr<DesktopAccessibility::Element> field;
    ASSERT_TRUE(waitUntil([&] { return (field = accessibility.focusedAccessible()) != nullptr; }));
    const std::optional<QRectF> frame = field->frame();
    ASSERT_TRUE(frame);
    const QRectF atEnd = test::await(service.caretRect());
    EXPECT_TRUE(frame->contains(atEnd.center())) << TextCursorPositionService::describe(atEnd).toStdString();
    EXPECT_EQ(atEnd.width(), 1);
    EXPECT_GT(atEnd.height(), 0);

    // Home moves it to the start of the text, on the same line.
    ASSERT_TRUE(tap("Home"));
    QRectF atStart;
    ASSERT_TRUE(waitUntil([&] {
        atStart = test::await(service.caretRect());
        return atStart.left() < atEnd.left();
    }));
    EXPECT_TRUE(frame->contains(atStart.center())) << TextCursorPositionService::describe(atStart).toStdString();
    EXPECT_EQ(atStart.top(), atEnd.top());
}
