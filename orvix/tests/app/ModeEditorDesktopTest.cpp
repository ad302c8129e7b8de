// The mode screens in the real main window, driven as a screen reader user would over the accessibility bus: a
// mode created from Home's card is stored with its instructions (and another with an AI model and a shortcut
// recorded from the keys, which then starts a dictation in it); its editor changes its language and leaves by
// Back, tests a completion command that exits with 3, and deletes the mode. Runs in a desktop session of its
// own (ModeEditorDesktopTest.InAPrivateDesktop): the fields are typed into through the pointer, the keys and
// the clipboard.
#include "AtSpiTestClient.h"
#include "AudioInputDevices.h"
#include "FakePlatform.h"
#include "MicrophoneAccess.h"
#include "TestSupport.h"
#include "X11GlobalInputEvents.h"
#include "X11KeyboardGrabber.h"
#include "X11TestKeys.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inModeEditorDesktop()
{
    return qEnvironmentVariableIsSet("ORVIX_MODE_EDITOR_DESKTOP") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Not checked for vptr: the walk passes the web views' items, whose types the sanitizer cannot see.
__attribute__((no_sanitize("vptr"))) QQuickItem* modeDesktopItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = modeDesktopItem(child, name))
            return found;
    return nullptr;
}

// The window in the light and the dark scheme, when ORVIX_SCREENSHOT_DIR asks for them.
void saveModeScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        window->update();
        test::waitForSignal(drawn);
        QSignalSpy again(window, &QQuickWindow::frameSwapped);
        window->update();
        test::waitForSignal(again);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The application past onboarding with its main window on the screen and active; null when it never showed.
QQuickWindow* startedModeDesktop(OrvixApp& app)
{
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    if (!window || !waitUntil([&] { return window->isExposed(); }))
        return nullptr;
    window->requestActivate();
    return window;
}

std::shared_ptr<TranscriptionMode> storedModeNamed(store::ModelContext& context, const QString& name)
{
    for (const auto& mode : context.fetch(store::FetchDescriptor<TranscriptionMode>{})) {
        if (mode->name() == name)
            return mode;
    }
    return nullptr;
}

} // namespace

TEST(ModeEditorDesktopTest, CreateAModeThenEditTestAndDeleteIt)
{
    if (!inModeEditorDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    OrvixApp app(fakes.platform());
    QQuickWindow* window = startedModeDesktop(app);
    ASSERT_NE(window, nullptr) << "the main window is not on the screen";
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    const auto routes = [&] { return app.home()->routes().size(); };

    // Create: instructions and a name; Create stays off until the name is there.
    ASSERT_TRUE(atspi.act("push button", "Create Mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("text", "Output Instructions")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.setText("text", "Output Instructions", QStringLiteral("Make it a bulleted list.")));
    EXPECT_TRUE(atspi.setText("text", "Name", QStringLiteral("  Bullets ")));
    EXPECT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(atspi.find("push button", "Recording shortcut"));
    saveModeScreenshots(app, window, QStringLiteral("create-mode"));
    EXPECT_TRUE(atspi.act("push button", "Create"));
    ASSERT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Bullets")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; })) << "Create leaves the form";
    const auto mode = storedModeNamed(context, QStringLiteral("Bullets"));
    ASSERT_EQ(mode->toolDefinitions().size(), 1);
    EXPECT_EQ(mode->toolDefinitions()[0]->prompt(), "Make it a bulleted list.");
    EXPECT_EQ(mode->kind(), TranscriptionModeKind::user);

    // Edit: the language from its list, then Back stores it and leaves.
    ASSERT_TRUE(atspi.act("push button", "Bullets transcription mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.act("push button", "Other Settings")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.click("combo box", "Transcription language"));
    ASSERT_TRUE(atspi.click("list item", "Dutch \U0001F1F3\U0001F1F1")) << atspi.tree().toStdString();
    saveModeScreenshots(app, window, QStringLiteral("mode-editor"));
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return mode->language() == std::optional<QString>("nl"); }));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));

    // A completion command that exits with 3: the row says so and the toast too; the page stays.
    ASSERT_TRUE(atspi.act("push button", "Bullets transcription mode"));
    ASSERT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(atspi.act("push button", "Completion command, Add")) << atspi.tree().toStdString();
    // Scrolled to the end of the page, where the row's editor opened.
    QQuickItem* scroller = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        scroller = modeDesktopItem(window->contentItem(), QStringLiteral("modePageScroller"));
        return scroller && scroller->property("contentHeight").toDouble() > scroller->height();
    }));
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    EXPECT_TRUE(atspi.setText("text", "Completion command", QStringLiteral("exit 3")));
    EXPECT_TRUE(atspi.act("push button", "Test"));
    EXPECT_TRUE(atspi.find("label", "The command exited with status 3.")
        || atspi.find("static text", "The command exited with status 3."))
        << atspi.tree().toStdString();
    EXPECT_EQ(app.toasts()->currentToastConfiguration().message, "Completion command test failed with status 3");

    // Delete, confirmed in its dialog: the mode and its tool leave the store.
    EXPECT_TRUE(atspi.act("push button", "Delete"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = modeDesktopItem(window->contentItem(), QStringLiteral("confirmDeleteMode"));
        return confirm != nullptr;
    }));
    QMetaObject::invokeMethod(confirm, "clicked");
    EXPECT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Bullets")) == nullptr; }));
    for (const auto& tool : context.fetch(store::FetchDescriptor<ToolDefinition>{}))
        EXPECT_NE(tool->name(), "Bullets") << "the mode's tool went with it";
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));

    // The meeting mode shows the meeting templates in place of its instructions, and no Delete.
    const QString meeting = TranscriptionMode::meetingNotesMode()->name();
    ASSERT_TRUE(atspi.act("push button", meeting + " transcription mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("heading", "Meeting Templates")) << atspi.tree().toStdString();
    for (const auto& button : atspi.matching("push button", "Delete"))
        EXPECT_FALSE(button.states.contains("showing")) << "the meeting mode cannot be deleted";
    saveModeScreenshots(app, window, QStringLiteral("meeting-mode"));
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
}

// Off until it has passed in its desktop session once: it drives the real keyboard grab and the AI model's panel
// window.
TEST(ModeEditorDesktopTest, DISABLED_AModeCreatedWithAnAIModelAndAShortcutStartsADictationByIt)
{
    if (!inModeEditorDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop)";
    // The session's real keys and keyboard grab, so the recorder and the shortcut hear XTest's presses.
    test::FakePlatform fakes;
    X11GlobalInputEvents input;
    ASSERT_TRUE(input.isAvailable()) << "XInput2 is missing";
    X11KeyboardGrabber grabber;
    fakes.inputDevices->setSnapshot(
        {{AudioInputDevice{.id = 3, .name = QStringLiteral("Microphone"), .deviceID = 3, .uid = QStringLiteral("mic")}},
            3});
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    Platform platform = fakes.platform();
    platform.globalInput = input;
    platform.keyboardGrabber = grabber;
    OrvixApp app(platform);
    QQuickWindow* window = startedModeDesktop(app);
    ASSERT_NE(window, nullptr) << "the main window is not on the screen";
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    const auto tap = [](const char* keysym) { return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false); };
    const auto chord = [&] {
        return x11SetKeyDown("Control_L", true) && x11SetKeyDown("Shift_L", true) && tap("y")
            && x11SetKeyDown("Shift_L", false) && x11SetKeyDown("Control_L", false);
    };

    ASSERT_TRUE(atspi.act("push button", "Create Mode")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.setText("text", "Output Instructions", QStringLiteral("Answer as a haiku.")));
    EXPECT_TRUE(atspi.setText("text", "Name", QStringLiteral("Haiku")));

    // An AI model other than the one shown, from the picker's list (its panel is a window of its own), in the
    // section "Other Settings" opens.
    ASSERT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(atspi.click("combo box", "AI model")) << atspi.tree().toStdString();
    const QString shown = atspi.find("combo box", "AI model")->description;
    QString chosen;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            auto* panel = qobject_cast<QQuickWindow*>(candidate);
            if (!panel || panel == window || !panel->isVisible())
                continue;
            for (int row = 1; row < 6 && chosen.isEmpty(); ++row) {
                QQuickItem* entry = modeDesktopItem(panel->contentItem(), QStringLiteral("customPickerRow%1").arg(row));
                const QString name = entry ? entry->property("accessibleName").toString() : QString();
                if (!name.isEmpty() && name != shown)
                    chosen = name;
            }
        }
        return !chosen.isEmpty();
    })) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.click("list item", chosen));
    EXPECT_TRUE(waitUntil([&] { return atspi.find("combo box", "AI model")->description == chosen; }))
        << chosen.toStdString();

    // The shortcut from the keys while the recorder holds them.
    ASSERT_TRUE(atspi.act("push button", "Recording shortcut")) << atspi.tree().toStdString();
    QObject* recorder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* field = modeDesktopItem(window->contentItem(), QStringLiteral("modeShortcutRecorder"));
        recorder = field ? field->property("recorder").value<QObject*>() : nullptr;
        return recorder && recorder->property("isRecording").toBool();
    }));
    ASSERT_TRUE(chord());
    ASSERT_TRUE(waitUntil([&] { return !recorder->property("isRecording").toBool(); }));
    EXPECT_EQ(recorder->property("keyCaps").toStringList().size(), 3)
        << recorder->property("keyCaps").toStringList().join(' ').toStdString();
    EXPECT_TRUE(atspi.act("push button", "Create"));
    ASSERT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Haiku")) != nullptr; }));
    const auto mode = storedModeNamed(context, QStringLiteral("Haiku"));
    ASSERT_EQ(mode->toolDefinitions().size(), 1);
    EXPECT_TRUE(mode->toolDefinitions()[0]->modelConfig().has_value()) << "the chosen AI model is stored";
    ASSERT_TRUE(waitUntil([&] { return app.home()->routes().isEmpty(); }));

    // The shortcut starts a dictation in the new mode.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    ASSERT_TRUE(chord());
    EXPECT_TRUE(waitUntil([&] {
        return orchestrator.state() == DictationState::recording && orchestrator.activeTranscriptionMode()
            && orchestrator.activeTranscriptionMode()->id() == mode->id();
    })) << orchestrator.state().rawValue().toStdString();
    orchestrator.cancelDictation(DictationInitiator::app);
    EXPECT_TRUE(waitUntil([&] { return orchestrator.state() == DictationState::idle; }));
}
