// The preview's own floating panel, as a desktop without a tray host gets it: built by the running application,
// untitled, on every workspace, dragged by its background with the real pointer, and showing the recording's time in
// its strip. Runs in a desktop session of its own without a tray host
// ("DictationPreviewPanelDesktopTest.InAPrivateDesktop").
#include "FakePlatform.h"
#include "TestSupport.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "X11WorkspacePlacement.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QString panelWindowNames(QWindow* window)
{
    QProcess query;
    query.start(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME"),
            QStringLiteral("WM_NAME")});
    query.waitForFinished(int(test::hangGuard.count()));
    return QString::fromUtf8(query.readAllStandardOutput());
}

QQuickItem* panelItem(QWindow* window, const char* name)
{
    return window ? window->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

// What assistive technology hears of an item: its role and name.
std::pair<QAccessible::Role, QString> panelAccessible(QQuickItem* item)
{
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!accessible)
        return {QAccessible::NoRole, QString()};
    return {accessible->role(), accessible->text(QAccessible::Name)};
}

void savePanelScreenshot(QWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick || folder.isEmpty())
        return;
    EXPECT_TRUE(quick->grabWindow().save(QDir(folder).filePath(name)));
}

} // namespace

TEST(DictationPreviewPanelDesktopTest, WithoutATrayHostThePreviewIsAnUntitledPanelDraggedByItsBackground)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PREVIEW_PANEL_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (DictationPreviewPanelDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    X11WorkspacePlacement workspaces;
    platform.workspaces = workspaces;
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
    app.appState()->beginMainWindowActivationSuppression(false);
    app.start();
    ASSERT_FALSE(app.isTrayShown()) << "the session has a tray host";
    DictationPreviewWindowManager& preview = *app.previewDisplay();
    EXPECT_FALSE(preview.hasHostedWindowActions());

    // A recording with live text: the manager builds its panel beside the pill and shows it.
    app.dictation().orchestrator.setState(DictationState::recording);
    preview.beginSession(false);
    preview.displayTranscriptSnapshot(
        {QStringLiteral("The weather is nice"), QStringLiteral("today"), false, std::nullopt});
    QWindow* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = preview.window();
        return panel && panel->isExposed() && preview.confirmedPreviewText() == "The weather is nice";
    }));
    EXPECT_EQ(panel->objectName(), "dictationPreview");
    EXPECT_EQ(panel->size(), QSize(350, 170));
    EXPECT_TRUE(panel->title().isEmpty());
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowMinMaxButtonsHint));
    // The shell finds it by the identifier it shares with the hosted speaker-labelled window; no hosted window
    // opened.
    EXPECT_EQ(app.windows().findWindow("dictationPreview"), panel);
    EXPECT_EQ(app.windows().findWindow("dictationPreviewCompact"), nullptr);
    // Untitled on the screen too (Qt alone would show the application's name), and on every workspace.
    const QString names = panelWindowNames(panel);
    EXPECT_FALSE(names.contains("Orvix")) << names.toStdString();
    EXPECT_TRUE(names.contains("_NET_WM_NAME(UTF8_STRING) = \n")) << names.toStdString();
    EXPECT_TRUE(names.contains("WM_NAME(STRING) = \n")) << names.toStdString();
    ASSERT_TRUE(waitUntil([&] { return x11WindowDesktop(panel->winId()).has_value(); }));
    EXPECT_EQ(x11WindowDesktop(panel->winId()), X11WorkspacePlacement::allDesktops);

    // The strip mirrors the recorder: cancel, the elapsed time, stop, each named for assistive technology.
    QQuickItem* time = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        time = panelItem(panel, "recorderElapsedTime");
        return time && time->isVisible();
    }));
    EXPECT_EQ(time->property("text").toString(), "00:00");
    EXPECT_EQ(panelAccessible(time), std::make_pair(QAccessible::StaticText, QStringLiteral("Elapsed time 00:00")));
    EXPECT_EQ(panelAccessible(panelItem(panel, "dictationPreviewStripCancel")),
        std::make_pair(QAccessible::Button, QStringLiteral("Cancel")));
    EXPECT_EQ(panelAccessible(panelItem(panel, "dictationPreviewStripStop")),
        std::make_pair(QAccessible::Button, QStringLiteral("Stop")));
    savePanelScreenshot(panel, "dictation-preview-panel-light.png");
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("dark"));
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<QQuickWindow*>(panel)->color() == QColor::fromRgbF(0, 0, 0, 0.18); }));
    savePanelScreenshot(panel, "dictation-preview-panel-dark.png");

    // Pressed on its background (the margin beside the transcript) and dragged: the panel follows the
    // pointer, step by step, and the manager keeps where it was left.
    QQuickItem* background = panelItem(panel, "dictationPreviewBackground");
    ASSERT_NE(background, nullptr);
    const QPoint start = panel->position();
    QPoint pointer = background->mapToGlobal(QPointF(5, background->height() / 2)).toPoint();
    ASSERT_TRUE(x11MovePointer(pointer.x(), pointer.y()));
    ASSERT_TRUE(x11SetButtonDown(1, true));
    for (int step = 1; step <= 6; ++step) {
        ASSERT_TRUE(x11MovePointer(pointer.x() + 20 * step, pointer.y() - 10 * step));
        ASSERT_TRUE(waitUntil([&] { return panel->position() == start + QPoint(20 * step, -10 * step); }))
            << "step " << step << ": at " << panel->x() << "," << panel->y();
    }
    ASSERT_TRUE(x11SetButtonDown(1, false));
    const QPoint dropped = start + QPoint(120, -60);
    // Saved as the window manager confirms each move (its last confirmation may still be on its way).
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<DictationPreviewWindowPosition> stored
            = app.settings().value(SettingsKeys::dictationPreviewWindowPosition);
        return stored && stored->x == dropped.x() && panel->position() == dropped;
    }));

    // Hidden with the dictation's end and shown by the next one: where the user left it.
    preview.endSession();
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    preview.beginSession(false);
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed() && panel->position() == dropped; }))
        << panel->x() << "," << panel->y();
    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
}
