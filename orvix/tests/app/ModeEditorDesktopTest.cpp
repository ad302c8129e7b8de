// The mode screens in the real main window, driven as a screen reader user would over the accessibility bus: a
// mode created from Home's card is stored with its instructions; its editor changes its language and leaves by
// Back, tests a completion command that exits with 3, and deletes the mode. Runs in a desktop session of its
// own (ModeEditorDesktopTest.InAPrivateDesktop): the fields are typed into through the pointer, the keys and
// the clipboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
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
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    window->requestActivate();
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
