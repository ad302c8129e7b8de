#include "shell/OrvixApp.h"
#include "DesktopWorkArea.h"
#include "FakePlatform.h"
#include "SingleInstanceGuard.h"
#include "SleepWakeObserver.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "dictation/DictationServices.h"
#include "files/FileServices.h"
#include "links/DeepLinkAction.h"
#include "local/LocalModelDownloads.h"
#include "logging/CrashReporter.h"
#include "meetings/MeetingDetectionController.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ConfettiWindowManager.h"
#include "notifications/PanelNotificationManager.h"
#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"
#include "providers/CustomAIModel.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppConfig.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/DictationCommands.h"
#include "shell/StoreRecovery.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptionServices.h"
#include "transcripts/Transcript.h"
#include "tray/MenuBarController.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"
#include "windows/ScreenFitting.h"
#include "windows/WindowRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <QQmlComponent>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

using namespace orvix;
using orvix::test::TempDir;
using orvix::test::waitUntil;

namespace {

// Every size a window's content is laid out at (each resize event the window receives).
class ResizeRecorder : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return QObject::eventFilter(watched, event);
    }
    std::vector<QSize> sizes;
};

QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        qmlWarnings << message;
    previousHandler(type, context, message);
}

// Runs `body` and fails the test on any QML warning it caused.
void expectNoQmlWarnings(const std::function<void()>& body)
{
    qmlWarnings.clear();
    previousHandler = qInstallMessageHandler(collectQmlWarnings);
    body();
    qInstallMessageHandler(previousHandler);
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

QString orvixExecutable()
{
    // The executable is built next to this test binary.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvix");
}

// Whether a process has Qt WebEngine's library mapped. Once loaded the engine stays for good (its code and heaps,
// some 70 MB of the process), so only a screen that shows an editor may load it.
bool orvixAppMapsWebEngine(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

// Items made by a Repeater are visual children only, so this walks the item tree.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

class CancelCounter : public DictationCommands {
public:
    int cancels = 0;
    DictationState state() const override { return DictationState::recording; }
    void startDictation(DictationInitiator) override { }
    QCoro::Task<void> stopDictation(DictationInitiator) override { co_return; }
    void pauseDictation() override { }
    void resumeDictation() override { }
    void cancelDictation(DictationInitiator) override { ++cancels; }
};

// A property of an X window as xprop prints it: the values after " = ", none when it is not set.
QStringList xWindowProperty(QWindow* window, const char* name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), name});
    if (!xprop.waitForFinished(int(test::hangGuard.count())) || xprop.exitCode() != 0)
        return {};
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput()).simplified();
    const qsizetype equals = text.indexOf(QLatin1String(" = "));
    if (equals < 0)
        return {};
    QStringList values = text.mid(equals + 3).split(QLatin1Char(','));
    for (QString& value : values)
        value = value.trimmed();
    return values;
}

// What a window's Motif hints let a window manager offer: `functions` and `decorations` are bits of the
// hints' second and third fields. Without a field every part is allowed; with its "all" bit, the named
// bits are the ones taken away.
struct FrameOffer {
    bool hasHints = false;
    bool close = false, minimise = false, maximise = false, title = false;
};
FrameOffer motifFrameOffer(QWindow* window)
{
    const QStringList values = xWindowProperty(window, "_MOTIF_WM_HINTS");
    FrameOffer offer;
    if (values.size() < 3)
        return {false, true, true, true, true};
    offer.hasHints = true;
    const uint fields = values[0].toUInt(nullptr, 0);
    const uint functions = values[1].toUInt(nullptr, 0);
    const uint decorations = values[2].toUInt(nullptr, 0);
    const auto allows
        = [](bool present, uint bits, uint bit) { return !present || bool(bits & 1) != bool(bits & bit); };
    constexpr uint funcMinimise = 8, funcMaximise = 16, funcClose = 32, decorTitle = 8;
    offer.close = allows(fields & 1, functions, funcClose);
    offer.minimise = allows(fields & 1, functions, funcMinimise);
    offer.maximise = allows(fields & 1, functions, funcMaximise);
    offer.title = allows(fields & 2, decorations, decorTitle);
    return offer;
}

} // namespace

TEST(OrvixAppTest, MainWindowLoadsWithoutQmlWarningsAndReachesItsScreens)
{
    expectNoQmlWarnings([] {
        test::FakePlatform platform;
        StaticOnDeviceSpeechModelManager& models = platform.localModels;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), "main");
        EXPECT_GE(window->minimumWidth(), OrvixApp::mainWindowMinimumWidth);

        // Every destination is reachable from the sidebar; the last of these is the Writing Tools screen.
        for (const char* id : {"settings", "transcribe", "transcripts", "writingTools"}) {
            auto* entry = findItem(window->contentItem(), QStringLiteral("sidebar-") + id);
            ASSERT_NE(entry, nullptr) << id;
            QMetaObject::invokeMethod(entry, "clicked");
            EXPECT_EQ(app.mainViewModel()->selectedItemRaw(), id);
        }
        ASSERT_TRUE(waitUntil([&] { return findItem(window->contentItem(), "writingToolsScreen"); }));
        EXPECT_FALSE(app.writingToolsScreen()->tools().isEmpty());
        // The writing tools' panel content, as the coordinator makes it at the caret.
        QQmlComponent panelContent(
            &app.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Orvix/Writing/WritingToolMenuView.qml")));
        std::unique_ptr<QObject> content(panelContent.create());
        ASSERT_TRUE(content) << panelContent.errorString().toStdString();

        // The logo is drawn from its artwork.
        QQuickItem* logo = findItem(window->contentItem(), "sidebarLogo");
        ASSERT_NE(logo, nullptr);
        EXPECT_TRUE(waitUntil([&] { return logo->property("status").toInt() == 1; })) << "Image.Ready";

        // Downloads of on-device models show over every screen but Home.
        auto* downloads = findItem(window->contentItem(), "modelDownloadPanel");
        ASSERT_NE(downloads, nullptr);
        app.mainViewModel()->selectSidebarItem(NavigationItem::transcribe);
        EXPECT_FALSE(downloads->property("active").toBool()) << "Home carries its own";
        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        EXPECT_TRUE(downloads->property("active").toBool());
        // Not over the Advanced page, whose rows show each download themselves.
        app.settingsWindow()->selectSection(QStringLiteral("Advanced"));
        EXPECT_FALSE(downloads->property("active").toBool()) << "over the model rows";
        app.settingsWindow()->selectSection(QStringLiteral("General"));
        EXPECT_TRUE(downloads->property("active").toBool());
        models.update({LocalTranscriptionModelId::whisperBase, "Whisper Base (Multilingual) — OpenAI",
            LocalModelInstallState::downloading(0.5), {}, QDateTime::currentDateTimeUtc()});
        ASSERT_TRUE(waitUntil([&] { return findItem(window->contentItem(), "downloadPercent"); }));
        QQuickItem* percent = findItem(window->contentItem(), "downloadPercent");
        EXPECT_EQ(percent->property("text"), "50%");
        {
            // The card holds its long name, its percentage and its bar, and its name reads as text does.
            QQuickItem* card = percent;
            while (card && !card->objectName().startsWith(QLatin1String("downloadCard-")))
                card = card->parentItem();
            const std::function<QQuickItem*(QQuickItem*)> nameIn = [&](QQuickItem* item) -> QQuickItem* {
                if (item->property("text").toString().startsWith(QLatin1String("Whisper Base")))
                    return item;
                for (QQuickItem* child : item->childItems()) {
                    if (QQuickItem* found = nameIn(child))
                        return found;
                }
                return nullptr;
            };
            QQuickItem* name = card ? nameIn(card) : nullptr;
            ASSERT_TRUE(card && name);
            QTest::qWait(0);
            const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            for (QQuickItem* item : {percent, name}) {
                const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                EXPECT_TRUE(cardRect.contains(rect))
                    << item->objectName().toStdString() << " at " << rect.x() << "+" << rect.width() << " on a card at "
                    << cardRect.x() << "+" << cardRect.width();
            }
            const auto luminance = [](const QColor& colour) {
                const auto channel
                    = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
                return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
                    + 0.0722 * channel(colour.blueF());
            };
            const double text = luminance(name->property("color").value<QColor>());
            const double fill = luminance(card->property("color").value<QColor>());
            EXPECT_GE((std::max(text, fill) + 0.05) / (std::min(text, fill) + 0.05), 4.5)
                << "the name in " << name->property("color").value<QColor>().name().toStdString();
        }

        // A navigation request reaches the open window.
        app.navigator().open(NavigationItem::meetings);
        EXPECT_EQ(app.mainViewModel()->selectedItemRaw(), "meetings");

        // The close button orders the window out; the application stays.
        window->close();
        EXPECT_FALSE(window->isVisible());
        app.appState()->openMainWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));

        if (!qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT")) {
            QSignalSpy rendered(window, &QQuickWindow::frameSwapped);
            app.mainViewModel()->selectSidebarItem(NavigationItem::transcribe);
            EXPECT_TRUE(test::waitForSignal(rendered)) << "the window shows the selected screen";
            EXPECT_TRUE(window->grabWindow().save(qEnvironmentVariable("ORVIX_SCREENSHOT")));
            // The same in the dark scheme, when a second file is asked for.
            if (const QString dark = qEnvironmentVariable("ORVIX_SCREENSHOT_DARK"); !dark.isEmpty()) {
                app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("dark"));
                rendered.clear();
                EXPECT_TRUE(test::waitForSignal(rendered)) << "the window is drawn again in the dark scheme";
                EXPECT_TRUE(window->grabWindow().save(dark));
            }
        }
    });
}

TEST(OrvixAppTest, MainWindowHoldsOnboardingUntilItIsComplete)
{
    expectNoQmlWarnings([] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        QQuickItem* onboarding = findItem(window->contentItem(), "onboardingContent");
        ASSERT_NE(onboarding, nullptr);
        EXPECT_TRUE(onboarding->isVisible());
        EXPECT_FALSE(findItem(window->contentItem(), "sidebar-transcribe")->isVisible());
        // A screen lower than onboarding gets a lower window, which leaves room beside it (see
        // WindowsLieWithinTheAvailableArea…).
        const QSize room = window->screen()->availableSize().shrunkBy(window->frameMargins())
            - QSize(fixedSizeRoomLeft, fixedSizeRoomLeft);
        const QSize onboardingSize = QSize(650, 850).boundedTo(room);
        EXPECT_EQ(window->minimumSize(), onboardingSize);
        EXPECT_EQ(window->maximumSize(), onboardingSize) << "onboarding has a fixed size";

        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        EXPECT_FALSE(onboarding->isVisible());
        EXPECT_TRUE(findItem(window->contentItem(), "sidebar-transcribe")->isVisible());
        EXPECT_EQ(window->minimumSize(), QSize(995, 650));
        EXPECT_GT(window->maximumWidth(), 4000) << "the main view resizes";
        // The main view's own size, as much of it as the screen has room for: not the onboarding's, which the
        // window kept when its size arrived before onboarding's maximum was lifted.
        const QSize mainSize
            = QSize(1100, 700).boundedTo(window->screen()->availableSize().shrunkBy(window->frameMargins()));
        EXPECT_TRUE(waitUntil([&] { return window->size() == mainSize; }))
            << window->width() << " x " << window->height();

        // The accessibility sheet of the main view: a request opens it, closing it lowers the request.
        QObject* alert = window->findChild<QObject*>("accessibilityPermissionAlert");
        ASSERT_NE(alert, nullptr);
        app.appState()->setPresentAccessibilityPermissionAlert(true);
        ASSERT_TRUE(waitUntil([&] { return alert->property("opened").toBool(); }));
        QMetaObject::invokeMethod(alert, "accept");
        EXPECT_TRUE(waitUntil([&] { return !app.appState()->presentAccessibilityPermissionAlert(); }));
    });
}

TEST(OrvixAppTest, PreviewWindowsOpenByIdentifierAndComeBackAfterHiding)
{
    expectNoQmlWarnings([] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.start();
        struct Case {
            const char* identifier;
            QSize size;
            bool frameless;
        };
        for (const Case& c :
            {Case{"dictationPreview", {420, 392}, false}, Case{"dictationPreviewCompact", {350, 170}, true}}) {
            app.windows().openOrFocusWindow(c.identifier);
            QWindow* window = app.windows().findWindow(c.identifier);
            ASSERT_NE(window, nullptr) << c.identifier;
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->size(), c.size) << c.identifier;
            EXPECT_EQ(window->minimumSize(), window->maximumSize()) << c.identifier << " is sized to its content";
            EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint)) << c.identifier;
            EXPECT_TRUE(window->flags().testFlag(Qt::Tool)) << c.identifier << " stays out of window cycling";
            EXPECT_EQ(window->flags().testFlag(Qt::FramelessWindowHint), c.frameless) << c.identifier;

            app.windows().closeOrHideWindow(c.identifier);
            EXPECT_FALSE(window->isVisible());
            app.windows().openOrFocusWindow(c.identifier);
            EXPECT_EQ(app.windows().findWindow(c.identifier), window) << "the same window comes back";
            EXPECT_TRUE(window->isVisible());
        }
        // Through the live preview, which opens the window of its layout and closes it through the shared state;
        // it uses these windows once the tray item is up.
        ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); }));
        app.windows().closeOrHideWindow("dictationPreview");
        app.windows().closeOrHideWindow("dictationPreviewCompact");
        app.previewDisplay()->beginSession(true);
        EXPECT_TRUE(waitUntil([&] { return app.windows().findWindow("dictationPreview")->isVisible(); }));
        app.appState()->closeDictationPreviewWindow();
        EXPECT_TRUE(waitUntil([&] { return !app.windows().findWindow("dictationPreview")->isVisible(); }));
        EXPECT_FALSE(app.previewDisplay()->isWindowVisible());
    });
}

TEST(OrvixAppTest, WindowsLieWithinTheAvailableAreaOfTheirScreen)
{
    // In a session of its own the screen is a small laptop's, with a panel along its top.
    std::optional<test::ScopedTopPanel> panel;
    if (test::ownsDesktop()) {
        panel.emplace(32);
        ASSERT_TRUE(panel->announced);
    }
    if (const QString size = qEnvironmentVariable("ORVIX_SCREEN_SIZE"); !size.isEmpty() && test::ownsDesktop()) {
        const QStringList wh = size.split(u'x');
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(wh.value(0).toInt(), wh.value(1).toInt()));
    }
    const auto describe = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };

    expectNoQmlWarnings([&] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        ResizeRecorder laidOut;
        QObject::connect(&app.windows(), &WindowRegistry::windowCreated, &laidOut, [&](const QString& id, QWindow* w) {
            if (id == MainWindowCoordinator::mainWindowIdentifier)
                w->installEventFilter(&laidOut);
        });
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        const QRect area = window->screen()->availableGeometry();
        // A window's geometry is at first only what was asked of the window system, and its items keep their
        // old size until the window system has applied it: the window counts as placed once it is on screen and
        // its items have its size.
        const auto inside = [&](QWindow* w) {
            auto* quick = qobject_cast<QQuickWindow*>(w);
            return waitUntil([&] {
                return w->isExposed() && (!quick || quick->contentItem()->size() == QSizeF(w->size()))
                    && area.contains(w->frameGeometry());
            });
        };

        // Onboarding is taller than such a screen: the window is as tall as the area less the room it leaves there,
        // and its step, laid out at the height it needs (no more than the designed 850), scrolls when that is more
        // than the window.
        // Which of the three is missing when it fails: seen once on a loaded machine with the geometry right.
        EXPECT_TRUE(inside(window)) << describe(window->frameGeometry()) << " in " << describe(area)
                                    << (window->isExposed() ? ", exposed" : ", not exposed") << ", items "
                                    << window->contentItem()->width() << "x" << window->contentItem()->height();
        QQuickItem* content = findItem(window->contentItem(), "mainWindowContent");
        ASSERT_NE(content, nullptr);
        const int room = area.height() - window->frameMargins().top() - window->frameMargins().bottom();
        // Nor was the content laid out on the way at a size the area has no room for: a size asked beyond the
        // fitted limits is taken back only after it is drawn, and where the window system answers both requests
        // at once the content can stay laid out for the first (a loaded machine once saw the window placed and
        // its items never at its size).
        ASSERT_FALSE(laidOut.sizes.empty());
        for (const QSize& size : laidOut.sizes)
            EXPECT_LE(size.height(), room) << "laid out at " << size.width() << "x" << size.height();
        if (room < 850 + fixedSizeRoomLeft) {
            EXPECT_EQ(window->height(), std::min(850, room - fixedSizeRoomLeft));
            const double needed = content->property("contentHeight").toDouble();
            EXPECT_GE(needed, window->height());
            EXPECT_LE(needed, 850);
            EXPECT_TRUE(waitUntil([&] {
                return content->property("interactive").toBool() == (needed > window->height());
            })) << "the onboarding content scrolls only when it needs more than the window";
        }

        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        EXPECT_EQ(window->minimumSize(), QSize(995, 650).boundedTo(area.size()));
        EXPECT_EQ(window->maximumHeight(), QWIDGETSIZE_MAX) << "the main view still resizes";
        EXPECT_TRUE(inside(window)) << describe(window->frameGeometry()) << " in " << describe(area);
        const bool mustScroll = area.width() < 995 || area.height() < 650;
        EXPECT_TRUE(waitUntil([&] { return content->property("interactive").toBool() == mustScroll; }))
            << "the main view scrolls only where it must";

        for (const char* identifier : {"dictationPreview", "dictationPreviewCompact"}) {
            app.windows().openOrFocusWindow(identifier);
            QWindow* preview = app.windows().findWindow(identifier);
            ASSERT_NE(preview, nullptr) << identifier;
            EXPECT_TRUE(inside(preview)) << identifier << " at " << describe(preview->frameGeometry());
        }
    });
}

TEST(OrvixAppTest, WindowFrameOffersCloseMinimiseAndMaximiseAndNoMinimiseWhileRunningFromTheTray)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "reads the main window's hints on an X display";
    // In a session of its own a window manager frames the window and says what it allows. (What it allows
    // need not follow every hint, so the tray-only window's missing minimise button is read from the hints.)
    std::optional<test::TestWindowManager> windowManager;
    if (test::ownsDesktop() && test::TestWindowManager::isInstalled()) {
        windowManager.emplace();
        ASSERT_TRUE(windowManager->start(qEnvironmentVariable("DISPLAY"))) << windowManager->failure.toStdString();
    }
    const auto allowedActions = [](QWindow* window) {
        const QStringList actions = xWindowProperty(window, "_NET_WM_ALLOWED_ACTIONS");
        return QSet<QString>(actions.begin(), actions.end());
    };
    const QString close = QStringLiteral("_NET_WM_ACTION_CLOSE");
    const QString minimise = QStringLiteral("_NET_WM_ACTION_MINIMIZE");
    const QString maximise = QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ");

    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    QWindow* window = app.coordinator().resolveMainWindow();
    ASSERT_NE(window, nullptr);
    // Past onboarding, whose window has a fixed size, the main view can be maximised.
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));

    FrameOffer offer;
    EXPECT_TRUE(waitUntil([&] {
        offer = motifFrameOffer(window);
        return offer.close && offer.minimise && offer.maximise && offer.title;
    })) << "close "
        << offer.close << ", minimise " << offer.minimise << ", maximise " << offer.maximise << ", title "
        << offer.title;
    if (windowManager) {
        QSet<QString> actions;
        EXPECT_TRUE(waitUntil([&] {
            actions = allowedActions(window);
            return actions.contains(close) && actions.contains(minimise) && actions.contains(maximise);
        })) << QStringList(actions.begin(), actions.end()).join(u' ').toStdString();
    }

    // Running from the tray alone: no minimise button, and still a close and a maximise button.
    app.settings().setValue(SettingsKeys::hideDockIconMacOS, true);
    EXPECT_TRUE(waitUntil([&] {
        offer = motifFrameOffer(window);
        return offer.hasHints && !offer.minimise;
    }));
    EXPECT_TRUE(offer.close && offer.maximise && offer.title)
        << "close " << offer.close << ", maximise " << offer.maximise << ", title " << offer.title;
}

TEST(OrvixAppTest, ColorSchemePreferenceReachesTheMainViewAndPreviewsButNotOnboarding)
{
    const struct {
        const char* text;
        std::optional<AppScenes::ColorScheme> scheme;
    } texts[] = {{"light", AppScenes::ColorScheme::light}, {"dark", AppScenes::ColorScheme::dark},
        {"system", std::nullopt}, {"Dark", std::nullopt}, {"", std::nullopt}};
    for (const auto& t : texts)
        EXPECT_EQ(AppScenes::colorScheme(QString::fromLatin1(t.text)), t.scheme) << t.text;

    expectNoQmlWarnings([] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        const auto windowColor = [](QQuickWindow* window) {
            return qvariant_cast<QObject*>(window->property("palette"))->property("window").value<QColor>();
        };
        const QColor desktop = QGuiApplication::palette().window().color();
        const QColor dark = AppScenes::palette(AppScenes::ColorScheme::dark).window().color();
        const QColor light = AppScenes::palette(AppScenes::ColorScheme::light).window().color();
        ASSERT_NE(dark, desktop);

        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("dark"));
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* main = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(windowColor(main), desktop) << "onboarding keeps the desktop's appearance";

        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        EXPECT_EQ(windowColor(main), dark);
        app.windows().openOrFocusWindow("dictationPreviewCompact");
        auto* compact = qobject_cast<QQuickWindow*>(app.windows().findWindow("dictationPreviewCompact"));
        ASSERT_NE(compact, nullptr);
        EXPECT_EQ(windowColor(compact), dark);

        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
        EXPECT_EQ(windowColor(main), light);
        EXPECT_EQ(windowColor(compact), light);
        EXPECT_EQ(app.scenes()->preferredColorScheme(), AppScenes::ColorScheme::light);

        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        EXPECT_EQ(windowColor(main), desktop) << "no preference gives the desktop's palette back";
        EXPECT_EQ(windowColor(compact), desktop);
    });
}

TEST(OrvixAppTest, NotificationPanelSlidesInAndOut)
{
    expectNoQmlWarnings([] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.start();
        PanelNotificationData data;
        data.title = QStringLiteral("Transcription Completed!");
        data.message = QStringLiteral("A message long enough to wrap over more than one line of the panel, "
                                      "so that the panel grows to fit it.");
        app.panelNotifications().show(data);
        PanelNotificationPanelModel* panel = app.panelNotifications().panel(data.id);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->phase(), PanelNotificationPanelModel::Phase::slidingIn) << "the window animates the slide";
        ASSERT_TRUE(waitUntil([&] { return panel->phase() == PanelNotificationPanelModel::Phase::onScreen; }));
        EXPECT_TRUE(panel->isCountingDown());
        QWindow* window = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "panelNotification" && w->isVisible())
                window = w;
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->height(), 60);

        app.panelNotifications().dismissNotification(data.id);
        EXPECT_EQ(app.panelNotifications().activeNotifications().size(), 1) << "listed while it slides out";
        EXPECT_TRUE(waitUntil([&] { return app.panelNotifications().activeNotifications().isEmpty(); }));
    });
}

TEST(OrvixAppTest, TrayItemComesUpWhenATrayHostIsThere)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform(), {.trayRecheckMs = 50});
    app.start();
    EXPECT_FALSE(app.menuBar().menu()->actions().isEmpty());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a host the main window is the way in, and the application keeps looking.
        EXPECT_FALSE(app.isTrayShown());
        EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
        GTEST_SKIP() << "no tray host in this session";
    }
    ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); }));
    EXPECT_TRUE(app.menuBar().trayIcon()->isVisible());
}

TEST(OrvixAppTest, SecondLaunchForwardsItsLinksToTheRunningOne)
{
    TempDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SingleInstanceGuard guard(QDir(runtime.path()).filePath("orvix.sock"));
    ASSERT_TRUE(guard.tryBecomePrimary());
    test::FakePlatform platform;
    auto meeting = TranscriptionMode::make({.name = QStringLiteral("Réunion équipe")});
    platform.modelContainer.mainContext().insert(meeting);
    platform.modelContainer.mainContext().save();
    OrvixApp app(platform.platform());
    // As the executable does: the running instance's guard hands forwarded links to the application.
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived, &app, &OrvixApp::handleArguments);
    CancelCounter dictation;
    app.setDictationCommands(&dictation);
    app.start();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(orvixExecutable(),
        {"not a link", "orvix://dictation/cancel", "https://example.com/",
            DeepLinkAction::setMode(meeting->name()).urlString()});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return dictation.cancels == 1; }));
    // The mode a set-mode link was built for becomes the active one, whatever letters its name has.
    ASSERT_TRUE(waitUntil([&] { return app.dictation().orchestrator.activeTranscriptionMode() == meeting; }));
}

// The desktop's key binding runs the executable with a dictation link, which reaches the running instance: its
// windows stay as they were, so that the user can dictate into its own fields. A launch by the binding while none
// runs brings no main window up, which would take the keyboard from the field dictated into.
TEST(OrvixAppTest, DictationLinksLeaveTheMainWindowAsItIsAndALaunchWithOneShowsNone)
{
    {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        CancelCounter dictation;
        app.setDictationCommands(&dictation);
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        QWindow* window = app.coordinator().resolveMainWindow();
        ASSERT_NE(window, nullptr);
        for (const char* link : {"orvix://dictation/start", "orvix://dictation/pause", "orvix://dictation/resume",
                 "orvix://dictation/stop", "orvix://dictation/cancel", "orvix://mode/set/Dictation"}) {
            app.handleArguments({QString::fromLatin1(link)});
            // The link, then the stop's own turn.
            test::handlePostedEvents(2);
            EXPECT_TRUE(window->isVisible()) << link << " hid the main window";
            EXPECT_TRUE(app.appState()->isMainWindowVisible()) << link;
        }
        EXPECT_EQ(dictation.cancels, 1);
    }
    struct Launch {
        QStringList arguments;
        bool showsMainWindow;
    };
    const Launch launches[] = {
        {{}, true},
        {{"orvix://settings"}, true},
        {{"orvix://dictation/start"}, false},
        {{"not a link", "orvix://dictation/stop"}, false},
    };
    for (const Launch& launch : launches) {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        CancelCounter dictation;
        app.setDictationCommands(&dictation);
        app.start(launch.arguments);
        test::handlePostedEvents(2);
        if (launch.showsMainWindow) {
            EXPECT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
                << launch.arguments.join(' ').toStdString();
        } else {
            const QWindow* window = app.coordinator().resolveMainWindow();
            EXPECT_FALSE(window && window->isVisible()) << launch.arguments.join(' ').toStdString();
            EXPECT_FALSE(app.appState()->isMainWindowVisible());
        }
    }
}

// The environment of an application started by a test: offscreen, its runtime, settings, data and autostart
// entries in the test's own folders, its log lines with their level.
QProcessEnvironment launchEnvironment(const TempDir& runtime, const TempDir& home)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "com.brentavox.orvix.*=true");
    // Should a screen start the browser engine, its mismatched deletes are left out of the address checks of a
    // sanitized build here as the test binaries do (WebEngineSanitizerOptions.h).
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":new_delete_type_mismatch=0");
    // Each line says its level, so that a critical one can be told from the rest.
    env.insert("QT_MESSAGE_PATTERN", "[%{type}] %{category}: %{message}");
    env.insert("XDG_CONFIG_HOME", QDir(home.path()).filePath("config"));
    env.insert("XDG_DATA_HOME", QDir(home.path()).filePath("data"));
    return env;
}

// Whether a process has an OpenGL driver's code mapped (Mesa's: its software rasteriser and the LLVM it compiles
// shaders with, or its GLX and EGL vendors).
bool mapsAnOpenGLDriver(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mapped = maps.readAll();
    for (const char* library : {"libLLVM", "swrast_dri", "libgallium", "libGLX_mesa", "libEGL_mesa", "/dri/"}) {
        if (mapped.contains(library))
            return true;
    }
    return false;
}

TEST(OrvixAppTest, ApplicationStartsAnswersASecondLaunchAndQuitsCleanly)
{
    TempDir runtime;
    TempDir home;
    const QProcessEnvironment env = launchEnvironment(runtime, home);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(orvixExecutable(), {});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray log;
    auto logContains = [&](const char* text) {
        log += first.readAllStandardError();
        return log.contains(text);
    };
    ASSERT_TRUE(waitUntil([&] { return logContains("Keeping markdown web views loaded"); }))
        << log.toStdString(); // the main window is on screen

    QProcess second;
    second.setProcessEnvironment(env);
    // A value no message of the launch holds by chance (the account start-up speaks of the client secret).
    second.start(orvixExecutable(), {"orvix://login-callback?token=link7f3a9c"});
    ASSERT_TRUE(second.waitForFinished(int(test::hangGuard.count())));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return logContains("Received URL: orvix://login-callback"); })) << log.toStdString();
    EXPECT_FALSE(log.contains("link7f3a9c"));
    // Home is on screen and has answered a second launch: no screen of the start needed an editor.
    EXPECT_FALSE(orvixAppMapsWebEngine(first.processId())) << "the start loaded the web engine";

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(int(test::hangGuard.count())));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // A fresh home without a backend, an updater or a provider key is a normal state: nothing critical. A notes
    // editor logs every line of its page's console at error level whatever the page's own level: its plain "log"
    // lines are not faults.
    log += first.readAllStandardError();
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("[critical] MarkdownEditorsDebug: Web view console (log): "))
            continue;
        EXPECT_FALSE(line.startsWith("[critical]")) << line.toStdString();
    }
}

TEST(OrvixAppTest, WhereOpenGLWouldRasteriseInSoftwareTheWindowsAreDrawnWithoutTheDriver)
{
    TempDir runtime;
    TempDir home;
    QProcessEnvironment env = launchEnvironment(runtime, home);
    // Mesa told to rasterise in software, as it does where there is no graphics card: so on any machine.
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    for (const char* chosen : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        env.remove(QString::fromLatin1(chosen));

    QProcess orvix;
    orvix.setProcessEnvironment(env);
    orvix.start(orvixExecutable(), {});
    ASSERT_TRUE(orvix.waitForStarted());
    QByteArray log;
    ASSERT_TRUE(waitUntil([&] {
        log += orvix.readAllStandardError();
        return log.contains("Keeping markdown web views loaded");
    })) << log.toStdString(); // the main window is on screen
    EXPECT_FALSE(mapsAnOpenGLDriver(orvix.processId())) << "the start loaded the OpenGL driver";

    ::kill(pid_t(orvix.processId()), SIGTERM);
    ASSERT_TRUE(orvix.waitForFinished(int(test::hangGuard.count())));
    EXPECT_EQ(orvix.exitCode(), 0);
}

TEST(OrvixAppTest, ApplicationRedactsEveryLogLineItWrites)
{
    const QString key = QStringLiteral("sk-proj-Zq4v9Lm2Xc7Rt1Wb8Np3");
    TempDir runtime, home;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A settings file that cannot be read, under a folder named like a key: the settings store (below the
    // services' logger) warns with its path through a plain Qt message.
    const QString config = QDir(home.path()).filePath(key + QStringLiteral("/config"));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/orvix")));
    QFile settings(config + QStringLiteral("/orvix/group.com.brentavox.orvix.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("not json");
    settings.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "com.brentavox.orvix.*=true");
    // Should a screen start the browser engine, its mismatched deletes are left out of the address checks of a
    // sanitized build here as the test binaries do (WebEngineSanitizerOptions.h).
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":new_delete_type_mismatch=0");
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", QDir(home.path()).filePath("data"));

    QProcess app;
    app.setProcessEnvironment(env);
    // The shell logs the link it was given, by its route.
    app.start(orvixExecutable(), {QStringLiteral("orvix://open/") + key});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray log;
    auto logContains = [&](const char* text) {
        log += app.readAllStandardError();
        return log.contains(text);
    };
    EXPECT_TRUE(waitUntil([&] { return logContains("Received URL: orvix://open/<redacted>"); })) << log.toStdString();
    EXPECT_TRUE(waitUntil([&] { return logContains("UserDefaults: unreadable store"); })) << log.toStdString();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(int(test::hangGuard.count())));
    log += app.readAllStandardError();
    EXPECT_FALSE(log.contains(key.toUtf8())) << log.toStdString();
    for (const QByteArray& line : log.split('\n')) {
        if (line.contains("UserDefaults: unreadable store")) {
            EXPECT_TRUE(line.contains("/<redacted>/config")) << line.toStdString();
        }
    }
}

TEST(OrvixAppTest, WakeFromSleepPrewarmsAndErrorsReachTheCrashReporter)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    TempDir dir;
    FileCrashReporter reporter(QDir(dir.path()).filePath("events.jsonl"));
    QStringList reasons;
    {
        // logind owns its name before any application starts; the bus then resolves the sender
        // when the application subscribes, so the first signal cannot be dropped as unknown.
        QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "app-test-logind");
        ASSERT_TRUE(waitUntil([&] { return logind.registerService(SleepWakeObserver::service); }));
        SleepWakeObserver sleepWake(bus);
        test::FakePlatform fakes;
        Platform platform = fakes.platform();
        platform.crashReporter = reporter;
        platform.sleepWake = sleepWake;
        OrvixApp app(platform);
        app.setPrewarmAction([&](const QString& reason) { reasons << reason; });
        app.start();
        ASSERT_TRUE(app.sleepWake().isWatching());

        QDBusMessage signal
            = QDBusMessage::createSignal(SleepWakeObserver::path, SleepWakeObserver::interface, "PrepareForSleep");
        signal << false;
        logind.send(signal);
        ASSERT_TRUE(waitUntil([&] { return reasons.contains("system-wake"); }));
        logind.unregisterService(SleepWakeObserver::service);
        QDBusConnection::disconnectFromBus("app-test-logind");

        AppLogger(QStringLiteral("Test")).error(QStringLiteral("disk full"));
        QFile events(reporter.filePath());
        ASSERT_TRUE(events.open(QIODevice::ReadOnly));
        EXPECT_TRUE(events.readAll().contains("disk full"));

        // Confetti over the main window uses the application's own view and leaves no warning behind.
        app.confetti().showConfetti(app.coordinator().resolveMainWindow());
        ASSERT_NE(app.confetti().panel(), nullptr);
    }
    // The reporter is gone with the application.
    AppLogger(QStringLiteral("Test")).error(QStringLiteral("after the end"));
    QFile events(reporter.filePath());
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_FALSE(events.readAll().contains("after the end"));
}

TEST(OrvixAppTest, LaunchAndWakeWarmTheOnDeviceModelExactlyWhenTheDictationWouldRunOnIt)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    // No backend (the build's address is empty) and the English model installed.
    ASSERT_TRUE(AppConfig::apiBaseURL().isEmpty());
    // Another test of this binary may stand in for logind on the same session bus at the same time: the name is
    // taken once that test has given it back.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "app-test-prewarm-logind");
    ASSERT_TRUE(waitUntil([&] { return logind.registerService(SleepWakeObserver::service); }));
    SleepWakeObserver sleepWake(bus);
    const auto launchWarming = [&](std::optional<ModelConfig> chosenModel, const QString& wakeAfterwards) {
        test::FakePlatform fakes;
        fakes.localModels.update({LocalTranscriptionModelId::pocketSphinxEnglish, QStringLiteral("Parakeet v2"),
            LocalModelInstallState::installed(), std::nullopt, QDateTime::currentDateTimeUtc()});
        fakes.settings.setValue(SettingsKeys::defaultSTTModelConfig, chosenModel);
        Platform platform = fakes.platform();
        platform.sleepWake = sleepWake;
        OrvixApp app(platform);
        TranscriptionService& service = app.transcription().service;
        QStringList warmed; // "reason model" of every warm-up begun
        QObject::connect(&service, &TranscriptionService::localModelRuntimeStateChanged, &service, [&] {
            if (const LocalModelRuntimeState state = service.localModelRuntimeState();
                state && !warmed.contains(state->reason + u' ' + state->modelId.rawValue()))
                warmed << state->reason + u' ' + state->modelId.rawValue();
        });
        app.start();
        if (!wakeAfterwards.isEmpty()) {
            // The user's choice changes while the application runs; the wake follows the new route.
            fakes.settings.setValue(
                SettingsKeys::defaultSTTModelConfig, wakeAfterwards == u"none" ? std::nullopt : chosenModel);
            QDBusMessage signal
                = QDBusMessage::createSignal(SleepWakeObserver::path, SleepWakeObserver::interface, "PrepareForSleep");
            signal << false;
            logind.send(signal);
            EXPECT_TRUE(waitUntil([&] { return warmed.size() > 0; }));
        }
        EXPECT_TRUE(waitUntil([&] { return !service.isLocalPrewarmRunning(); }));
        return warmed;
    };
    const QString english = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();

    // The built-in model is the backend's: without one, the dictation and its warm-up run on this computer.
    EXPECT_EQ(launchWarming(std::nullopt, {}), QStringList{"app-launch " + english});
    // A provider the user reaches with their own key needs no on-device model.
    const ModelConfig provider(
        QStringLiteral("openai/gpt-4o-mini-transcribe"), QStringLiteral("openai"), ModelAccessType::direct);
    EXPECT_EQ(launchWarming(provider, {}), QStringList{});
    // Once the provider is given up, the next wake warms the stand-in model. The shared test desktop may also
    // activate a window of this process meanwhile, whose warm-up follows the same route and then leaves the
    // wake's nothing to do: either warms the stand-in model, and nothing else is warmed.
    const QStringList afterWake = launchWarming(provider, QStringLiteral("none"));
    ASSERT_FALSE(afterWake.isEmpty());
    for (const QString& warming : afterWake)
        EXPECT_TRUE(warming == "system-wake " + english || warming == "app-active " + english) << warming.toStdString();

    logind.unregisterService(SleepWakeObserver::service);
    QDBusConnection::disconnectFromBus("app-test-prewarm-logind");
}

TEST(OrvixAppTest, FirstLaunchSeedsTheSystemModesOnceAndLaterLaunchesOnlyMergeDuplicates)
{
    TempDir dir;
    const QString path = QDir(dir.path()).filePath("default.store");
    test::FakePlatform fakes;
    Settings& settings = fakes.settings;
    auto openStore = [&] {
        return std::make_unique<store::ModelContainer>(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
    };
    auto launch = [&](store::ModelContainer& container) {
        Platform platform = fakes.platform();
        platform.modelContainer = container;
        OrvixApp app(platform);
        app.start();
    };
    auto storedNames = [&] {
        auto container = openStore();
        QStringList names;
        for (const auto& mode : container->mainContext().fetch<TranscriptionMode>()) {
            EXPECT_TRUE(mode->isSystemMode()) << mode->name().toStdString();
            names << mode->name();
        }
        names.sort();
        return names;
    };
    const QStringList seeded{"Dictation", "Email", "Meeting", "Notes"};

    {
        auto container = openStore();
        launch(*container);
    }
    EXPECT_EQ(storedNames(), seeded); // saved to the file, not only in memory
    EXPECT_TRUE(settings.value(SettingsKeys::hasInitializedDefaultModes));

    // A second launch creates nothing; a duplicate that crept in is merged away.
    {
        auto container = openStore();
        container->mainContext().insert(TranscriptionMode::voiceMode());
        container->mainContext().save();
        launch(*container);
        launch(*container);
    }
    EXPECT_EQ(storedNames(), seeded);

    // Once the flag is set, a store without modes is not seeded again at launch: only the Dictation mode
    // that dictation starts with is made.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        auto container = openStore();
        launch(*container);
    }
    EXPECT_EQ(storedNames(), QStringList{"Dictation"});

    // "Start with a New Library" after a store that could not be opened: the new library gets the modes.
    const StoreRecovery::Actions startFresh{
        [](const QString&) { return StoreRecovery::Choice::startFresh; }, [] {}, [] {}};
    ASSERT_FALSE(StoreRecovery::handleLoadFailure(QString("too new"), path, settings, startFresh));
    ASSERT_FALSE(QFile::exists(path));
    {
        auto container = openStore();
        launch(*container);
    }
    EXPECT_EQ(storedNames(), seeded);
    EXPECT_TRUE(settings.value(SettingsKeys::hasInitializedDefaultModes));
}

TEST(OrvixAppTest, PasteFallbackPanelOffersTheTextAndFollowsTheApplicationState)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    TranscriptionPasteFallbackPanelCoordinator& coordinator = app.pasteFallback();
    AppState& state = *app.appState();
    const TranscriptionPasteFallback first{QUuid::createUuid(), QStringLiteral("First transcript")};
    const TranscriptionPasteFallback second{QUuid::createUuid(), QStringLiteral("Second transcript")};

    expectNoQmlWarnings([&] {
        state.setTranscriptionPasteFallback(first);
        coordinator.showFallback(first);
    });
    QPointer<FloatingPanel> panel = coordinator.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(coordinator.panelContent()->property("text").toString(), "First transcript");
    // No mini recorder: centred on the screen for toasts (1280 × 800), as high as its content once laid out.
    auto* content = qobject_cast<QQuickItem*>(coordinator.panelContent());
    ASSERT_NE(content, nullptr);
    QQuickItem* box = findItem(content, "fallbackTextBox");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return box->height() == 120 && panel->height() == int(std::ceil(content->implicitHeight()));
    })) << "a short text in the smallest box";
    const QRect frame = panel->geometry();
    EXPECT_EQ(frame.width(), 340);
    EXPECT_EQ(frame.x(), 470);
    EXPECT_NEAR(frame.center().y(), 400, 1);
    // A long text scrolls inside the tallest box, in the same panel, grown with it.
    const TranscriptionPasteFallback longText{
        QUuid::createUuid(), QStringLiteral("dictated words that did not land ").repeated(32768).left(1 << 20)};
    coordinator.showFallback(longText);
    ASSERT_EQ(coordinator.panel(), panel.data());
    EXPECT_TRUE(waitUntil([&] { return box->height() == 180 && panel->height() == frame.height() + 60; }))
        << box->height() << " " << panel->height();
    EXPECT_EQ(panel->width(), 340);
    coordinator.showFallback(first);

    // Shown without taking the focus, until clicked; a press elsewhere or Escape closes it.
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->takesFocusOnPress());
    EXPECT_TRUE(panel->isMonitoringClicksOutside());
    EXPECT_FALSE(platform.keyboardGrabber.isGrabbed());
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(panel->holdsKeys()) << "clicked, it has the keyboard at once";
    EXPECT_TRUE(platform.keyboardGrabber.isGrabbed());

    // A newer fallback takes over the open panel; a dismissal of the older one leaves it open.
    state.setTranscriptionPasteFallback(second);
    coordinator.showFallback(second);
    EXPECT_EQ(coordinator.panel(), panel.data());
    EXPECT_EQ(coordinator.panelContent()->property("text").toString(), "Second transcript");
    state.dismissTranscriptionPasteFallback(first.id);
    EXPECT_EQ(coordinator.panel(), panel.data());
    EXPECT_EQ(state.transcriptionPasteFallback(), second);

    // Copy puts the shown text on the clipboard and dismisses that fallback; so does Return, the held keys' way
    // (keys sent to the window, as the grab hands them over, which no shortcut sees), with no modifier only.
    QMetaObject::invokeMethod(coordinator.panelContent(), "copyRequested");
    EXPECT_EQ(platform.pasteboard.plainText(), "Second transcript");
    EXPECT_EQ(coordinator.panel(), nullptr);
    EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);
    EXPECT_FALSE(panel && panel->isVisible()) << "closed";
    for (const auto& [key, modifiers, copies] :
        {std::tuple{Qt::Key_Return, Qt::NoModifier, true}, std::tuple{Qt::Key_Enter, Qt::KeypadModifier, true},
            std::tuple{Qt::Key_Return, Qt::ControlModifier, false}}) {
        SCOPED_TRACE(testing::Message() << key << " " << modifiers);
        platform.pasteboard.writeText(QStringLiteral("before"));
        state.setTranscriptionPasteFallback(first);
        coordinator.showFallback(first);
        ASSERT_TRUE(coordinator.panel());
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QGuiApplication::sendEvent(coordinator.panel(), &press);
        EXPECT_EQ(platform.pasteboard.plainText(), copies ? "First transcript" : "before");
        EXPECT_EQ(coordinator.panel() == nullptr, copies);
        coordinator.dismissFallback(first.id);
    }

    // Escape and the close button dismiss the shown fallback; closing by itself (a click elsewhere, losing
    // its activation) clears the state too.
    const std::function<void(FloatingPanel&)> closings[] = {
        [](FloatingPanel& shown) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QGuiApplication::sendEvent(&shown, &escape);
        },
        [&](FloatingPanel&) { QMetaObject::invokeMethod(coordinator.panelContent(), "dismissRequested"); },
        [](FloatingPanel& shown) { shown.closePanel(); },
        [](FloatingPanel& shown) {
            shown.handleClickOutside(shown.frame().bottomRight() + QPointF(40, 40));
            test::handlePostedEvents();
        },
    };
    for (const auto& close : closings) {
        state.setTranscriptionPasteFallback(first);
        coordinator.showFallback(first);
        ASSERT_TRUE(coordinator.panel());
        close(*coordinator.panel());
        EXPECT_EQ(coordinator.panel(), nullptr);
        EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);
    }

    // An empty text copies an empty text and closes.
    const TranscriptionPasteFallback empty{QUuid::createUuid(), QString()};
    state.setTranscriptionPasteFallback(empty);
    coordinator.showFallback(empty);
    platform.pasteboard.writeText(QStringLiteral("before"));
    QMetaObject::invokeMethod(coordinator.panelContent(), "copyRequested");
    EXPECT_EQ(platform.pasteboard.plainText(), "");
    EXPECT_EQ(coordinator.panel(), nullptr);
    EXPECT_EQ(state.transcriptionPasteFallback(), std::nullopt);

    // The state's own dismissals reach the panel.
    state.setTranscriptionPasteFallback(first);
    coordinator.showFallback(first);
    state.dismissTranscriptionPasteFallback(std::nullopt);
    EXPECT_EQ(coordinator.panel(), nullptr);
    coordinator.showFallback(first);
    state.dismissTranscriptionPasteFallback(first.id);
    EXPECT_EQ(coordinator.panel(), nullptr);
}

TEST(OrvixAppTest, TheModelCatalogueOffersTheStoredCustomModelsAndTheRunnableOnDeviceModels)
{
    test::FakePlatform fakes;
    auto custom = CustomAIModel::make({.name = QStringLiteral("My model"),
        .provider = AIProvider::Configurable::anthropic,
        .modelId = QStringLiteral("claude-custom"),
        .customEndpointBaseURL = QString()});
    fakes.modelContainer.mainContext().insert(custom);
    fakes.modelContainer.mainContext().save();
    fakes.localModels.unrunnable
        = {LocalTranscriptionModelId::whisperTinyEnglish, LocalTranscriptionModelId::whisperTiny,
            LocalTranscriptionModelId::whisperBase, LocalTranscriptionModelId::whisperSmall};
    OrvixApp app(fakes.platform());
    EXPECT_EQ(&AIProviderService::shared(), &app.modelCatalogue());
    QStringList ids;
    for (const AIModel& model : app.modelCatalogue().selectionModels())
        ids.append(model.id());
    QStringList expected{QStringLiteral("claude-custom")};
    if (PlatformHardware::isAppleSiliconMac())
        expected << LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue()
                 << LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBaseEnglish).rawValue();
    EXPECT_EQ(ids, expected);
}

TEST(OrvixAppTest, AFreshServerModelListMakesTheRouterChooseItsModelAgain)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.llmRouting().serverModelCache().store({}, QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(app.llmRouting().serverModelCache().isEmpty());
    emit app.modelCatalogue().didRefreshServerModels();
    EXPECT_TRUE(app.llmRouting().serverModelCache().isEmpty());
}

TEST(OrvixAppTest, LaunchChecksTheRecordedTranscriptFilesThenWritesTheMissingOnesAndKeepsSyncing)
{
    TempDir dir;
    test::FakePlatform fakes;
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(QDir(dir.path()).filePath("files.store")));
    auto transcript = std::make_shared<Transcript>();
    transcript->setText(QStringLiteral("written at launch"));
    transcript->setLocalFilePath(dir.filePath(QStringLiteral("gone.md")));
    container.mainContext().insert(transcript);
    container.mainContext().save();

    Platform platform = fakes.platform();
    platform.modelContainer = container;
    OrvixApp app(platform);
    app.start();
    // The missing file is forgotten, then written again into the transcript folder.
    ASSERT_TRUE(test::waitUntil([&] {
        return transcript->localFilePath() && transcript->localFilePath()->startsWith(fakes.dataFolder.path());
    }));
    EXPECT_TRUE(QFile::exists(*transcript->localFilePath()));
    EXPECT_TRUE(app.files().transcriptFiles.isPeriodicSyncStarted());
    EXPECT_EQ(fakes.settings.value(SettingsKeys::transcriptionStorageFolderPath),
        fakes.dataFolder.filePath(QStringLiteral("Transcriptions")));
}

TEST(OrvixAppTest, MeetingPromptShowsTheApplicationAndItsButtonStartsAMeetingRecording)
{
    expectNoQmlWarnings([] {
        test::FakePlatform fakes;
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        fakes.microphoneUsage.setInUse(true);
        fakes.applications.frontmost = RunningApplication{42, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};
        OrvixApp app(fakes.platform());
        app.start();
        MeetingDetectionController* detection = app.meetingDetection();
        ASSERT_NE(detection, nullptr);
        ASSERT_TRUE(detection->isMicrophoneActive()) << "the microphone was in use at launch";
        // The evaluation the 5-second wait would start.
        test::await(detection->evaluateCurrentContext());
        ASSERT_TRUE(detection->currentPrompt());
        PanelNotificationPanelModel* panel = app.panelNotifications().panel(detection->currentPrompt()->id);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(waitUntil([&] { return panel->phase() == PanelNotificationPanelModel::Phase::onScreen; }));
        QQuickWindow* window = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "panelNotification" && w->isVisible())
                window = qobject_cast<QQuickWindow*>(w);
        ASSERT_NE(window, nullptr);
        QQuickItem* title = findItem(window->contentItem(), QStringLiteral("panelNotificationTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), "Meeting detected");
        QQuickItem* button = findItem(window->contentItem(), QStringLiteral("meetingDetectionStartRecording"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("text").toString(), "Start Recording");
        ASSERT_TRUE(waitUntil([&] { return button->width() > 0 && button->isVisible(); }));

        // The meeting mode becomes active, not as the user's choice, as the recording starts (on these fakes the
        // recording then fails and the mode goes back, so the change is recorded as it happens).
        QStringList modes;
        QObject::connect(&app.dictation().orchestrator, &DictationOrchestrator::transcriptionModeDidChange, &app,
            [&modes](const std::shared_ptr<TranscriptionMode>& mode, bool isUserInitiated) {
                if (mode && !isUserInitiated)
                    modes << mode->name();
            });
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        ASSERT_TRUE(waitUntil([&] { return !modes.isEmpty(); }));
        EXPECT_EQ(modes.first(), "Meeting");
        EXPECT_FALSE(detection->currentPrompt());
        EXPECT_TRUE(waitUntil([&] {
            for (const PanelNotificationData& notification : app.panelNotifications().activeNotifications())
                if (notification.title == "Meeting detected")
                    return false;
            return true;
        }));
    });
}

TEST(OrvixAppTest, StartAsksForTheApplicationsBusNameAndRunsOnWhenAnotherHoldsIt)
{
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere);
        test::FakePlatform fakes;
        fakes.busName.heldElsewhere = heldElsewhere;
        OrvixApp app(fakes.platform());
        app.start();
        EXPECT_EQ(fakes.busName.requests, 1);
        EXPECT_EQ(fakes.busName.isOwned(), !heldElsewhere);
    }
}
