/*
 * Runs the whole application on fake platform services and saves pictures of the Writing Tools
 * screen, its editor and the panel. The fixture prepares the loopback server, the fake text field
 * and the app; show() puts QML into a window, and screenshot() saves a light and a dark picture of
 * it. The test goes through the states in order, waiting for each to be reached before the picture
 * is taken. It compares no images: it fails when a state is not reached or a picture cannot be
 * saved.
 */
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "LoopbackLanguageModel.h"
#include "TestSupport.h"
#include "library/LibraryServices.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingTools.h"
#include "writing/WritingToolsScreenModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// The Writing Tools screen and its editor in windows of the application's engine, and the panel as the
// application shows it over a selection that the fake accessibility reports, with a result from a custom model
// on loopback; drawn light and dark into ORVIX_SCREENSHOT_DIR; skipped without it.
struct WritingToolsScreenshots {
    // Members are destroyed in reverse order, so the window goes before the app whose engine made
    // it, and the app before the fakes and the server it uses.
    test::LoopbackHttpServer server;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    std::unique_ptr<QQuickWindow> window;

    WritingToolsScreenshots()
    {
        // Every request gets this same reply, whatever was asked, so the result in the picture
        // does not vary between runs.
        server.setHandler([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response{.status = 200,
                .body = test::loopbackChatCompletion(
                    QStringLiteral("Thanks for the update. I will send the revised figures by Friday.")),
                .headers = {{"Content-Type", "application/json"}}};
        });
        test::installLoopbackLanguageModel(fakes, server.url());
        // The field in front with a sentence selected.
        auto field = std::make_shared<FakeAccessibleElement>();
        field->roleValue = QStringLiteral("AXTextField");
        field->text = QStringLiteral("hey, thx for the update, ill send the new numbers friday");
        // The range runs from 0 for the length of the text, so the whole sentence is selected.
        field->selection = TextRange{0, field->text->size()};
        field->settable = true;
        fakes.accessibility.trusted = true;
        fakes.accessibility.focusedElementHandle = field;
        // Created only once the model and the focused field are in place, so the app finds both
        // from its start.
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    }
    // Wraps the given QML in a 900 by 700 window and returns once that window is exposed. The
    // ASSERT macros need a function that returns void, and a failure leaves this function only.
    void show(const QByteArray& content)
    {
        QQmlComponent component(&app->engine());
        component.setData("import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Writing\n"
                          "Window { width: 900; height: 700; visible: true; color: Theme.windowBackground\n"
                + content + "\n}\n",
            QUrl(QStringLiteral("qrc:/writing-tools-screenshot.qml")));
        ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
        // create() hands its object to the caller, so the unique_ptr takes ownership here.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    }
    // Without a window argument it takes the fixture's own; the panel has to be passed in. The
    // name "writing-tools-screen" gives writing-tools-screen-light.png and
    // writing-tools-screen-dark.png.
    void screenshot(const QString& folder, const QString& name, QQuickWindow* shown = nullptr)
    {
        if (!shown)
            shown = window.get();
        for (const char* scheme : {"light", "dark"}) {
            // The spy is connected before the scheme changes, so a frame drawn straight away is
            // still counted.
            QSignalSpy drawn(shown, &QQuickWindow::frameSwapped);
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            // Asks for a frame even if the scheme was already the wanted one and nothing else
            // would cause a redraw.
            shown->update();
            test::waitForSignal(drawn);
            QTest::qWait(300);
            EXPECT_TRUE(shown->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
        }
    }
};

} // namespace

TEST(WritingToolsScreenshotTest, TheScreenAndTheEditorLightAndDark)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    // Checked before the fixture exists, so a skipped run starts neither the server nor the app.
    if (folder.isEmpty())
        GTEST_SKIP() << "draws only into ORVIX_SCREENSHOT_DIR";
    WritingToolsScreenshots s;
    s.show("WritingToolsView { anchors.fill: parent }");
    WritingToolsScreenModel* screen = s.app->writingToolsScreen();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->tools().isEmpty(); }));
    screen->toggleStar(screen->tools().first().toMap().value(QStringLiteral("id")).toString());
    s.screenshot(folder, QStringLiteral("writing-tools-screen"));

    // The first tool is looked up again, because starring can change the order of the list.
    screen->openTool(screen->tools().first().toMap().value(QStringLiteral("id")).toString());
    screen->setName(QStringLiteral("Professional"));
    s.screenshot(folder, QStringLiteral("writing-tool-editor"));
    // The model block open, at the smallest screen the page is laid out for and at a larger one.
    QObject* disclosure = nullptr;
    // Searches breadth first along childItems(), the visual tree; findChild follows QObject
    // parents and may miss items that QML created. If nothing matches, the queue runs empty and
    // the ASSERT below stops the test.
    QList<QQuickItem*> items{s.window->contentItem()};
    while (!items.isEmpty() && !disclosure) {
        QQuickItem* item = items.takeFirst();
        if (item->objectName() == QLatin1String("writingToolModelDisclosure"))
            disclosure = item;
        items += item->childItems();
    }
    ASSERT_NE(disclosure, nullptr);
    QMetaObject::invokeMethod(disclosure, "toggled");
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        s.window->resize(size);
        // The window system may apply a resize later, so the new size is waited for before
        // drawing.
        ASSERT_TRUE(test::waitUntil([&] { return s.window->size() == size; }));
        s.screenshot(folder, QStringLiteral("writing-tool-editor-model-%1x%2").arg(size.width()).arg(size.height()));
    }

    // From here on the fixture has no window, so every further screenshot passes the panel's.
    s.window.reset();
    screen->closeEditor();

    // The panel over the selection: the tools, then a tool's result with Replace and Copy.
    WritingToolMenuController& tools = *s.app->writingTools();
    tools.showMenu();
    QQuickWindow* panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Read anew on each poll, since the panel's window may not exist yet when showMenu
        // returns.
        panel = s.app->library().writingTools->panel.window();
        return tools.isMenuPresented() && !tools.tools().isEmpty() && panel && panel->isExposed();
    }));
    s.screenshot(folder, QStringLiteral("writing-tools-panel"), panel);
    ASSERT_TRUE(tools.runToolById(tools.tools().first()->id().toString(QUuid::WithoutBraces)));
    ASSERT_TRUE(test::waitUntil([&] { return tools.stage() == "result"; }));
    ASSERT_TRUE(test::waitUntil([&] {
        // Asked for again and not kept from the menu stage, so the picture is taken of the window
        // that shows the result.
        panel = s.app->library().writingTools->panel.window();
        return panel && panel->isExposed();
    }));
    s.screenshot(folder, QStringLiteral("writing-tools-result"), panel);
    tools.dismiss();
}
