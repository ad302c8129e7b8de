#include "FakePlatform.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"
#include "writing/WritingToolsScreenModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// The Writing Tools screen and its editor in windows of the application's engine, drawn light and dark into
// ORVIX_SCREENSHOT_DIR; skipped without it.
struct WritingToolsScreenshots {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    std::unique_ptr<QQuickWindow> window;

    WritingToolsScreenshots()
    {
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    }
    void show(const QByteArray& content)
    {
        QQmlComponent component(&app->engine());
        component.setData("import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\n"
                          "Window { width: 900; height: 700; visible: true; color: Theme.windowBackground\n"
                + content + "\n}\n",
            QUrl(QStringLiteral("qrc:/writing-tools-screenshot.qml")));
        ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    }
    void screenshot(const QString& folder, const QString& name)
    {
        for (const char* scheme : {"light", "dark"}) {
            QSignalSpy drawn(window.get(), &QQuickWindow::frameSwapped);
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            window->update();
            test::waitForSignal(drawn);
            QTest::qWait(300);
            EXPECT_TRUE(window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
        }
    }
};

} // namespace

TEST(WritingToolsScreenshotTest, TheScreenAndTheEditorLightAndDark)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "draws only into ORVIX_SCREENSHOT_DIR";
    WritingToolsScreenshots s;
    s.show("WritingToolsView { anchors.fill: parent }");
    WritingToolsScreenModel* screen = s.app->writingToolsScreen();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->tools().isEmpty(); }));
    screen->toggleStar(screen->tools().first().toMap().value(QStringLiteral("id")).toString());
    s.screenshot(folder, QStringLiteral("writing-tools-screen"));

    screen->openTool(screen->tools().first().toMap().value(QStringLiteral("id")).toString());
    screen->setName(QStringLiteral("Professional"));
    s.screenshot(folder, QStringLiteral("writing-tool-editor"));

    s.window.reset();
    s.show("WritingToolMenuView { width: 300; height: implicitHeight }");
    s.screenshot(folder, QStringLiteral("writing-tools-panel"));
}
