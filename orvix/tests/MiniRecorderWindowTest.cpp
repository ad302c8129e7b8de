#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DictationServices.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QStringList pillQmlWarnings;
QtMessageHandler pillPreviousHandler = nullptr;

void collectPillQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        pillQmlWarnings << message;
    pillPreviousHandler(type, context, message);
}

QQuickWindow* pillWindow(OrvixApp& app)
{
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    return panel ? panel->window() : nullptr;
}

// Saves the window as the screenshot `name` when ORVIX_SCREENSHOT_DIR asks for them.
void savePillScreenshot(QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window)
        return;
    // grabWindow() renders the scene as it stands now.
    EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name)));
}

} // namespace

TEST(MiniRecorderWindowTest, PillLoadsFollowsTheDictationAndNeverTakesTheFocus)
{
    pillQmlWarnings.clear();
    pillPreviousHandler = qInstallMessageHandler(collectPillQmlWarnings);
    {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app.start();
        QQuickWindow* pill = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            pill = pillWindow(app);
            return pill && pill->isVisible();
        }));
        EXPECT_TRUE(pill->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(pill->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(pill->size(), QSize(38, 10));
        savePillScreenshot(pill, "mini-recorder-idle.png");

        app.miniRecorder()->transition(MiniRecorderWindowState::hovering);
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(150, 36); }));
        savePillScreenshot(pill, "mini-recorder-hovered.png");

        DictationOrchestrator& orchestrator = app.dictation().orchestrator;
        orchestrator.setState(DictationState::recording);
        EXPECT_TRUE(app.miniRecorderModel()->showRecordingContent());
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));
        savePillScreenshot(pill, "mini-recorder-recording.png");

        orchestrator.setState(DictationState::transcribing);
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(100, 32); }));
        savePillScreenshot(pill, "mini-recorder-transcribing.png");

        // Showing and resizing the pill moved no keyboard focus to it.
        EXPECT_NE(QGuiApplication::focusWindow(), pill);

        orchestrator.setState(DictationState::idle);
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(38, 10); }));

        // The live preview hides the pill while it shows.
        app.previewDisplay()->beginSession(true);
        EXPECT_FALSE(pill->isVisible());
        ASSERT_TRUE(waitUntil([&] { return app.windows().findWindow("dictationPreview") != nullptr; }));
        QWindow* preview = app.windows().findWindow("dictationPreview");
        ASSERT_TRUE(waitUntil([&] { return preview->isVisible(); }));
        orchestrator.setState(DictationState::recording);
        savePillScreenshot(qobject_cast<QQuickWindow*>(preview), "dictation-preview.png");
        app.previewDisplay()->hideWindow();
        EXPECT_TRUE(pill->isVisible());
        orchestrator.setState(DictationState::idle);
    }
    qInstallMessageHandler(pillPreviousHandler);
    EXPECT_TRUE(pillQmlWarnings.isEmpty()) << pillQmlWarnings.join('\n').toStdString();
}
