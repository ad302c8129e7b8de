/*
 * Runs the whole application over a fake platform and checks the pill's window as the dictation
 * changes state: its flags, its size in each state, and its hiding while the live preview shows.
 * The test sets states on the orchestrator directly, then waits for the window to follow, since
 * the sizes arrive later than the call. A message handler gathers QML messages into a file-level
 * list while the application lives, and the test ends by expecting that list to be empty. A
 * disabled benchmark measures the same pill's reaction time and CPU share.
 */
#include "AudioRecordingService.h"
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
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// At file level because a Qt message handler is a plain function and can capture nothing.
QStringList pillQmlWarnings;
QtMessageHandler pillPreviousHandler = nullptr;

void collectPillQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QML messages come under a "qml" or "js" category; the ".qml" check catches those logged
    // under another category that name a QML file in their text.
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        pillQmlWarnings << message;
    // Passed on whether kept or not, so the test's log still shows every message.
    pillPreviousHandler(type, context, message);
}

// Null while there is no panel or it is of another class, so callers poll this until the window
// exists.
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
    // Installed before the application is built, so that messages from loading the pill are
    // gathered too; the inner scope destroys the application before the handler is put back, which
    // covers teardown as well.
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
        EXPECT_TRUE(platform.screens->allWorkspaceWindows.contains(pill));
        EXPECT_EQ(pill->size(), QSize(38, 10));
        savePillScreenshot(pill, "mini-recorder-idle.png");

        // The pointer on the pill expands it.
        QTest::mouseMove(pill, QPoint(19, 5));
        // The point (19, 5) is the middle of the resting 38 by 10 pill. The model learns of the
        // pointer first and the window's size follows, hence two waits.
        ASSERT_TRUE(waitUntil([&] { return app.miniRecorderModel()->isPointerInside(); }));
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(150, 36); }));
        EXPECT_EQ(app.miniRecorder()->currentState(), MiniRecorderWindowState::hovering);
        savePillScreenshot(pill, "mini-recorder-hovered.png");

        DictationOrchestrator& orchestrator = app.dictation().orchestrator;
        orchestrator.setState(DictationState::recording);
        // Checked without a wait: the model must have switched by the time setState() returns,
        // while the size may take longer.
        EXPECT_TRUE(app.miniRecorderModel()->showRecordingContent());
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));
        savePillScreenshot(pill, "mini-recorder-recording.png");

        orchestrator.setState(DictationState::transcribing);
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(100, 32); }));
        savePillScreenshot(pill, "mini-recorder-transcribing.png");

        // Showing and resizing the pill moved no keyboard focus to it.
        EXPECT_NE(QGuiApplication::focusWindow(), pill);

        orchestrator.setState(DictationState::idle);
        // No pointer move is sent here, yet the pill must return to its resting 38 by 10, not to
        // the hovered 150 by 36.
        ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(38, 10); }));

        // The live preview hides the pill while it shows (in its hosted window, once the tray item is up).
        ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); }));
        app.previewDisplay()->beginSession(true);
        // Hiding is immediate, whereas the preview's own window may appear later and is waited for
        // below.
        EXPECT_FALSE(pill->isVisible());
        ASSERT_TRUE(waitUntil([&] { return app.windows().findWindow("dictationPreview") != nullptr; }));
        QWindow* preview = app.windows().findWindow("dictationPreview");
        ASSERT_TRUE(waitUntil([&] { return preview->isVisible(); }));
        orchestrator.setState(DictationState::recording);
        app.previewDisplay()->hideWindow();
        EXPECT_TRUE(pill->isVisible());
        orchestrator.setState(DictationState::idle);
    }
    qInstallMessageHandler(pillPreviousHandler);
    EXPECT_TRUE(pillQmlWarnings.isEmpty()) << pillQmlWarnings.join('\n').toStdString();
}

// Figures for the README, run by hand under Xvfb (`--gtest_also_run_disabled_tests`): the CPU the recording
// pill costs while its level bars and timer run, and how soon a dictation state change moves it.
TEST(MiniRecorderWindowTest, DISABLED_BenchmarkRecordingPill)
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
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;

    QElapsedTimer clock;
    clock.start();
    orchestrator.setState(DictationState::recording);
    // Read after setState() returns, so the figure leaves out the work done inside that call.
    const qint64 changedAt = clock.nsecsElapsed();
    // 38 is the resting width, so any other width counts as the first move.
    ASSERT_TRUE(waitUntil([&] { return pill->width() != 38; }));
    const double firstMoveMs = (clock.nsecsElapsed() - changedAt) / 1e6;
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));

    // The meter reports 20 times a second while recording.
    QTimer meter;
    // The tick is wired straight to the recorder's signal, so its listeners are woken without the
    // test feeding any audio.
    QObject::connect(&meter, &QTimer::timeout, &app.recorder(), &AudioRecordingService::frequencySpectrumChanged);
    meter.start(50);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    // The condition never holds, so this keeps waiting for the full ten seconds that are measured.
    test::waitUntil([] { return false; }, std::chrono::seconds(10));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    // User and system time of all the process's threads over the elapsed time: 0.5 s of CPU in 10
    // s gives 5 %, and several busy threads can exceed 100 %.
    const double share = (cpu(after) - cpu(before)) / (wall.nsecsElapsed() / 1e9) * 100;
    std::printf(
        "first move after the state change: %.1f ms; recording pill: %.2f %% of one core\n", firstMoveMs, share);
    orchestrator.setState(DictationState::idle);
}
