// The writing tools in the running application under X11 (run it in `scripts/desktop-session`), with the real
// keys, keyboard grab, clipboard and accessibility, beside another application's Qt field, on a custom
// OpenAI-compatible model that a loopback server answers at once:
// A window manager (openbox) runs on the session's display.
//  - the "Show Writing Tools" shortcut's key pressed through XTest to the panel's first frame at the field's caret;
//  - Replace over the field's whole text to the field's report of its new text, and that less the 120 ms the
//    paste waits after selecting all;
//  - with 1,000 writing tools in the store, the Writing Tools screen's first frame (in a new window, and shown in
//    a window already open, as the sidebar shows it), and a search keystroke to the first frame swapped after it.
// The tool is chosen as by a click on the panel, which holds the keyboard, so Replace includes giving it back. The
// desktop's accessibility is on, so Replace reads the field's focus before it pastes.
// Each figure is printed per run, then its median (and worst) over the runs after the first. Figures for the
// development notes; not a test.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LinuxDesktopAccessibility.h"
#include "LoopbackHttpServer.h"
#include "LoopbackLanguageModel.h"
#include "Pasteboard.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "TextFieldFixtureProcess.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11SelectionReader.h"
#include "X11TestKeys.h"
#include "X11WindowActivation.h"
#include "benchmarks/StepMedians.h"
#include "library/LibraryServices.h"
#include "notifications/PanelNotificationManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingTools.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace orvix;

namespace {

const QString writingAnswer = QStringLiteral("polished words");

// Every frame any of the application's Qt Quick windows swaps, on one clock (from the render threads): a window
// is watched from the moment its surface is made, before its first frame.
class WritingFrameWatch : public QObject {
public:
    explicit WritingFrameWatch(QElapsedTimer& clock) : m_clock(clock)
    {
        qApp->installEventFilter(this);
        for (QWindow* window : QGuiApplication::topLevelWindows())
            watch(qobject_cast<QQuickWindow*>(window));
    }
    qint64 firstSwapAfter(const QQuickWindow* window, qint64 from)
    {
        QMutexLocker locked(&m_lock);
        for (const auto& [swapped, at] : m_swaps)
            if (swapped == window && at >= from)
                return at;
        return -1;
    }
    void watch(QQuickWindow* window)
    {
        if (!window || m_watched.contains(window))
            return;
        m_watched.append(window);
        // A later window can be made at a gone one's address: it is watched anew.
        connect(window, &QObject::destroyed, this, [this, window] { m_watched.removeAll(window); });
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, window] {
                QMutexLocker locked(&m_lock);
                m_swaps.emplace_back(window, m_clock.nsecsElapsed());
            },
            Qt::DirectConnection);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::PlatformSurface || event->type() == QEvent::Show)
            watch(qobject_cast<QQuickWindow*>(object));
        return false;
    }

private:
    QElapsedTimer& m_clock;
    QMutex m_lock;
    QList<QQuickWindow*> m_watched;
    std::vector<std::pair<const QQuickWindow*, qint64>> m_swaps;
};

__attribute__((no_sanitize("vptr"))) QQuickItem* writingItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = writingItem(child, name))
            return found;
    }
    return nullptr;
}

struct Figures {
    std::map<std::string, std::vector<double>> values;
    void note(int run, const std::string& name, double value)
    {
        std::printf("run %d: %s %.1f ms\n", run + 1, name.c_str(), value);
        if (run > 0)
            values[name].push_back(value);
    }
    void print(const char* heading) const
    {
        std::printf("%s: median (worst) of the runs after the first, ms\n", heading);
        for (const auto& [name, list] : values) {
            if (!list.empty())
                std::printf("  %-58s %8.1f (%.1f)\n", name.c_str(), benchmarks::median(list),
                    *std::max_element(list.begin(), list.end()));
        }
    }
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("run it in scripts/desktop-session\n", stderr);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("ORVIX_BINARY_DIR"))
        qputenv("ORVIX_BINARY_DIR", QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath().toUtf8());
    // As a user of assistive technology has it: the paste reads the focused field before it pastes.
    test::setDesktopAccessibility(true);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 11;

    // A window manager, as on a desktop: it names the window in front, which Replace gives the keyboard back to.
    test::TestWindowManager windowManager;
    if (!windowManager.start(qEnvironmentVariable("DISPLAY"))) {
        std::fprintf(stderr, "%s\n", qPrintable(windowManager.failure));
        return 1;
    }
    test::LoopbackHttpServer server;
    server.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 200,
            .body = test::loopbackChatCompletion(writingAnswer),
            .headers = {{"Content-Type", "application/json"}}};
    });
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    test::installLoopbackLanguageModel(fakes, server.url());
    fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);

    X11SelectionReader selectionReader;
    QtPasteboard pasteboard{&selectionReader};
    X11KeySynthesizer keys;
    LinuxDesktopAccessibility accessibility;
    X11GlobalInputEvents input;
    X11KeyboardGrabber grabber;
    X11WindowActivation windows;
    Platform platform = fakes.platform();
    platform.windowActivation = windows;
    platform.pasteboard = pasteboard;
    platform.keys = keys;
    platform.accessibility = accessibility;
    platform.globalInput = input;
    platform.keyboardGrabber = grabber;
    platform.screens = std::make_shared<X11ScreenProvider>();
    auto app = std::make_unique<OrvixApp>(platform);
    app->appState()->beginMainWindowActivationSuppression(false);
    app->start();
    if (QWindow* main = app->windows().findWindow("main"))
        main->hide();
    WritingToolMenuController& tools = *app->writingTools();

    QElapsedTimer clock;
    clock.start();
    WritingFrameWatch watch(clock);
    qint64 textAt = -1;
    test::TextFieldFixtureProcess field;
    if (!field.startReporting([&] {
            if (textAt < 0)
                textAt = clock.nsecsElapsed();
        })) {
        std::fputs("the text-field application did not start\n", stderr);
        return 1;
    }
    const QString clipboard = QStringLiteral("the user's clipboard");
    field.copy(clipboard);
    test::waitUntil([&] { return QGuiApplication::clipboard()->text() == clipboard; });

    Figures panelFigures;
    int selectionsLost = 0;
    const auto tap = [](const char* key, bool down) { return x11SetKeyDown(QString::fromLatin1(key), down); };
    for (int run = 0; run < runs; ++run) {
        QTest::qWait(300);
        // The shortcut's last key to the panel's first frame.
        tap("Control_L", true);
        tap("Alt_L", true);
        const qint64 from = clock.nsecsElapsed();
        tap("w", true);
        tap("w", false);
        tap("Alt_L", false);
        tap("Control_L", false);
        QQuickWindow* panel = nullptr;
        const bool shown = test::waitUntil([&] {
            panel = app->library().writingTools->panel.window();
            if (panel)
                watch.watch(panel);
            return tools.isMenuPresented() && panel && watch.firstSwapAfter(panel, from) >= 0;
        });
        if (!shown || tools.tools().isEmpty()) {
            std::fputs("the panel did not show\n", stderr);
            return 1;
        }
        panelFigures.note(
            run, "shortcut key to the panel's first frame", (watch.firstSwapAfter(panel, from) - from) / 1e6);

        // A tool chosen as by a click on its row. The panel never takes the focus (it holds the keyboard through a
        // grab), so Replace gives the keyboard back to the field first.
        tools.runToolById(tools.tools().first()->id().toString(QUuid::WithoutBraces));
        if (!test::waitUntil([&] { return tools.stage() == "result"; })) {
            std::fputs("the tool gave no result\n", stderr);
            return 1;
        }
        QTest::qWait(200);
        // Replace over the field's whole text: selected all, the 120 ms pause, the paste.
        textAt = -1;
        const bool wholeField = tools.lastUsedFullText();
        const qint64 replaceFrom = clock.nsecsElapsed();
        tools.replace();
        QString notice;
        if (!test::waitUntil([&] {
                for (const PanelNotificationData& shown : app->panelNotifications().activeNotifications())
                    notice = shown.title + QStringLiteral(": ") + shown.message;
                return textAt >= 0 && field.text.endsWith(writingAnswer);
            })) {
            std::fprintf(stderr, "the field holds \"%s\" (%s)\n", qPrintable(field.text), qPrintable(notice));
            return 1;
        }
        // The input was taken for a selection that the field no longer shows (its old primary selection): the
        // result went in at the caret.
        if (field.text != writingAnswer) {
            ++selectionsLost;
            std::printf("run %d: pasted at the caret over a stale selection; the field holds %lld characters\n",
                run + 1, static_cast<long long>(field.text.size()));
        }
        const double replaced = (textAt - replaceFrom) / 1e6;
        // The whole field is selected first and the paste waits 120 ms; a selection is pasted over at once.
        if (wholeField)
            panelFigures.note(run, "Replace of the whole field, beyond the 120 ms pause", replaced - 120.0);
        else
            panelFigures.note(run, "Replace over a selection (no pause)", replaced);
        test::waitUntil([&] { return QGuiApplication::clipboard()->text() == clipboard; });
    }
    panelFigures.print("shortcut and Replace");
    std::printf("pasted over a stale selection in %d of %d runs\n", selectionsLost, runs);

    // 1,000 writing tools on the screen.
    for (int i = 0; i < 1000; ++i) {
        context.insert(ToolDefinition::make({.name = QStringLiteral("Tool %1").arg(i),
            .prompt = QStringLiteral("Rewrite the selected text in the manner of tool number %1.").arg(i),
            .toolType = ToolTypeCase::prompt,
            .modelConfig = std::nullopt,
            .isEnabled = true,
            .order = i,
            .icon = std::nullopt,
            .scope = ToolScope::writing,
            .isWritingToolEligible = true}));
    }
    context.save();
    Figures screenFigures;
    const QByteArray keys1 = "tool 12";
    for (int run = 0; run < runs; ++run) {
        QTest::qWait(300);
        QQmlComponent component(&app->engine());
        component.setData("import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Writing\n"
                          "Window { width: 1000; height: 800; visible: true; color: Theme.windowBackground\n"
                          "WritingToolsView { anchors.fill: parent } }\n",
            QUrl(QStringLiteral("qrc:/writing-tools-benchmark.qml")));
        const qint64 from = clock.nsecsElapsed();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        watch.watch(window.get());
        if (!test::waitUntil([&] { return watch.firstSwapAfter(window.get(), from) >= 0; })) {
            std::fputs("the screen drew no frame\n", stderr);
            return 1;
        }
        screenFigures.note(
            run, "screen's first frame, 1,000 tools", (watch.firstSwapAfter(window.get(), from) - from) / 1e6);
        QQuickItem* search = writingItem(window->contentItem(), QStringLiteral("writingToolsSearch"));
        if (!search) {
            std::fputs("the screen has no search field\n", stderr);
            return 1;
        }
        window->requestActivate();
        test::waitUntil([&] { return window->isActive(); });
        search->forceActiveFocus();
        QTest::qWait(200);
        std::vector<double> keystrokes;
        for (const char key : keys1) {
            const QString before = app->writingToolsScreen()->searchText();
            const qint64 keyFrom = clock.nsecsElapsed();
            QTest::keyClick(window.get(), key);
            // The frame that shows the filtered list: the first swapped once the keystroke's filter has run.
            const qint64 handled = clock.nsecsElapsed();
            window->update();
            if (app->writingToolsScreen()->searchText() == before) {
                std::fprintf(stderr, "the key '%c' did not reach the search field\n", key);
                return 1;
            }
            if (!test::waitUntil([&] { return watch.firstSwapAfter(window.get(), handled) >= 0; })) {
                std::fputs("the search drew no frame\n", stderr);
                return 1;
            }
            keystrokes.push_back((watch.firstSwapAfter(window.get(), handled) - keyFrom) / 1e6);
            QTest::qWait(50);
        }
        screenFigures.note(run, "search keystroke to its frame (median of 7 keys)", benchmarks::median(keystrokes));
        screenFigures.note(run, "search keystroke to its frame (worst of 7 keys)",
            *std::max_element(keystrokes.begin(), keystrokes.end()));
        app->writingToolsScreen()->setSearchText(QString());
    }

    // The screen as the sidebar shows it: into a window that is already open, so that the figure leaves out
    // making the window and its first surface.
    QQmlComponent hostComponent(&app->engine());
    hostComponent.setData(
        "import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Writing\n"
        "Window { width: 1000; height: 800; visible: true; color: Theme.windowBackground\n"
        "property bool showsScreen: false\n"
        "Loader { anchors.fill: parent; active: showsScreen; sourceComponent: WritingToolsView { } } }\n",
        QUrl(QStringLiteral("qrc:/writing-tools-host-benchmark.qml")));
    std::unique_ptr<QQuickWindow> host(qobject_cast<QQuickWindow*>(hostComponent.create()));
    if (!host) {
        std::fprintf(stderr, "%s\n", qPrintable(hostComponent.errorString()));
        return 1;
    }
    watch.watch(host.get());
    if (!test::waitUntil([&] { return host->isExposed() && watch.firstSwapAfter(host.get(), 0) >= 0; }))
        return 1;
    for (int run = 0; run < runs; ++run) {
        QTest::qWait(300);
        const qint64 from = clock.nsecsElapsed();
        host->setProperty("showsScreen", true);
        if (!test::waitUntil([&] {
                return writingItem(host->contentItem(), QStringLiteral("writingToolsScreen"))
                    && watch.firstSwapAfter(host.get(), from) >= 0;
            })) {
            std::fputs("the open window drew no frame of the screen\n", stderr);
            return 1;
        }
        screenFigures.note(run, "screen's first frame in an open window, 1,000 tools",
            (watch.firstSwapAfter(host.get(), from) - from) / 1e6);
        host->setProperty("showsScreen", false);
        const qint64 hidden = clock.nsecsElapsed();
        test::waitUntil([&] { return watch.firstSwapAfter(host.get(), hidden) >= 0; });
    }
    screenFigures.print("Writing Tools screen, 1,000 tools");
    // The window the application's engine made goes before the engine.
    host.reset();
    app.reset();
    return 0;
}
