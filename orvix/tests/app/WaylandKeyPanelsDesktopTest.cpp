// The panels on a compositor with a layer shell (sway) beside the pill: the live preview and the pill's tooltip, on
// the overlay layer at their windows' places and drawn, taking no keyboard; the paste fallback panel, which takes the
// keyboard once clicked, answers Tab, Space, Return and Escape, and closes on a click on its close button; the mode
// list opened from the keyboard, which holds the keyboard while it is up and answers the arrows and Return. A native
// Wayland text field has the keyboard before and gets it back after each. Runs in a Wayland session of its own (the
// test "WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession"), the application's windows on XWayland as the executable
// makes them. The panels one works in, in a session of their own
// ("WaylandWorkPanelsDesktopTest.InAPrivateWaylandSession"): the writing tools, which hold the keyboard from their
// shortcut until they close, their instruction run on a loopback model and its result copied; a summary, which takes
// the keyboard when clicked (or at once when asked for in the application) and gives it back on Escape or a press
// elsewhere, its question field typed into; and the order they lie in, the panel asked for last on top.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "LoopbackLanguageModel.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "WaylandConnection.h"
#include "WaylandLayerSurfaces.h"
#include "WaylandPasteboard.h"
#include "X11ScreenProvider.h"
#include "app/WaylandTestDevices.h"
#include "app/WaylandTestPictures.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "intake/LinkSummaryScreens.h"
#include "intake/SummarizationResultPanelCoordinator.h"
#include "modes/TranscriptionMode.h"
#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"
#include "panels/FloatingPanel.h"
#include "panels/LayerSurfacePresenter.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "writing/WritingToolMenuController.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inPrivateWaylandKeyPanelsSession()
{
    return qEnvironmentVariableIsSet("ORVIX_WAYLAND_KEY_PANELS_DESKTOP")
        && qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == "1";
}

// The keyboard fixture's keys, by their evdev codes.
constexpr unsigned keyPanelKeyA = 30;
constexpr unsigned keyPanelKeyEscape = 1;
constexpr unsigned keyPanelKeyTab = 15;
constexpr unsigned keyPanelKeyReturn = 28;
constexpr unsigned keyPanelKeySpace = 57;
constexpr unsigned keyPanelKeyDown = 108;

// What another Wayland client pastes.
QString keyPanelPaste()
{
    QProcess tool;
    tool.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    tool.closeWriteChannel();
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }))
        tool.kill();
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

FloatingPanel* keyPanelShown(const char* name)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* panel = qobject_cast<FloatingPanel*>(window);
        if (panel && panel->objectName() == QLatin1String(name) && panel->isShown())
            return panel;
    }
    return nullptr;
}

QQuickItem* keyPanelItem(QQuickItem* root, const char* name)
{
    QList<QQuickItem*> items;
    if (root)
        items.append(root);
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (item->objectName() == QLatin1String(name))
            return item;
        items.append(item->childItems());
    }
    return nullptr;
}

// The item or one inside it (a control's own button) has the keyboard focus of its window.
bool keyPanelHasFocus(QQuickItem& item)
{
    QQuickItem* focused = item.window() ? item.window()->activeFocusItem() : nullptr;
    return focused && (focused == &item || item.isAncestorOf(focused));
}

// Whether the pointer reached a window.
struct KeyPanelPointerWatch : QObject {
    bool heard = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        heard = heard || event->type() == QEvent::Enter || event->type() == QEvent::MouseMove;
        return false;
    }
};

// A native field with the keyboard, a pointer, the compositor's clipboard, and the application with its panels on
// the layer surfaces.
struct KeyPanelDesktop {
    QTemporaryDir dir;
    test::CompositorKeyboard keyboard;
    test::TextFieldFixtureProcess field;
    std::unique_ptr<test::CompositorPointer> pointer;
    WaylandLayerSurfaces layers;
    WaylandConnection connection;
    std::unique_ptr<WaylandPasteboard> clipboard;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QString typed = QStringLiteral("fixture");
    QString failure;
    // Runs on the fakes before the application is made (a model to install).
    std::function<void(test::FakePlatform&)> prepare;

    bool start()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!dir.isValid() || !screen)
            return fail("no temporary folder or screen");
        if (const QString why = test::startNativeFieldWithTheKeyboard(keyboard, field); !why.isEmpty()) {
            failure = why;
            return false;
        }
        if (!type())
            return fail("the field took no key");
        pointer = std::make_unique<test::CompositorPointer>(screen->geometry().size());
        if (!pointer->isReady() || !pointer->moveTo(QPoint(5, 5)))
            return fail("the compositor offers no virtual pointer");
        if (!layers.isAvailable())
            return fail("the compositor offers no layer shell");
        clipboard = std::make_unique<WaylandPasteboard>(connection);
        if (!clipboard->isAvailable())
            return fail("the compositor offers no data control");
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.layerSurfaces = layers;
        platform.pasteboard = *clipboard;
        if (prepare)
            prepare(fakes);
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        return true;
    }
    // Tab until the item has the focus of its window, each Tab waited for (the focus moves), a few at most.
    bool tabTo(QQuickItem& item)
    {
        QQuickWindow* window = item.window();
        for (int tab = 0; tab < 12 && window && !keyPanelHasFocus(item); ++tab) {
            const QPointer<QQuickItem> was = window->activeFocusItem();
            if (!keyboard.tap(keyPanelKeyTab) || !waitUntil([&] { return window->activeFocusItem() != was; }))
                return false;
        }
        return keyPanelHasFocus(item);
    }
    // Started, the pill at rest on the layer, and the output's picture before any panel shows.
    bool startAtRest(QImage& before)
    {
        if (!start())
            return false;
        if (!waitUntil([&] { return pillAtRest(); }))
            return fail("the pill is not on the layer");
        if (!layers.roundTrip())
            return fail("the compositor did not answer");
        before = test::compositorScreenshot(dir);
        return !before.isNull() || fail("grim could not read the output");
    }
    bool fail(const char* why)
    {
        failure = QString::fromLatin1(why);
        return false;
    }
    // One more A, which must land in the field.
    bool type()
    {
        typed += QLatin1Char('a');
        return keyboard.tap(keyPanelKeyA) && field.waitForText(typed);
    }
    QmlRecorderPanel* pill() const { return dynamic_cast<QmlRecorderPanel*>(app->miniRecorder()->panel()); }
    bool pillAtRest() const
    {
        QmlRecorderPanel* panel = pill();
        return panel && panel->layerSurface() && panel->layerSurface()->isCurrent()
            && !app->miniRecorder()->isAnimating();
    }
    // A click on a field of a panel on the layer gives the panel the keyboard and the field the focus, and a typed A
    // lands in the field.
    bool clickAndType(LayerSurfacePresenter& surface, const QWindow& window, QQuickItem& field)
    {
        const QPoint on = field.mapToGlobal(field.boundingRect().center()).toPoint();
        if (!window.geometry().contains(on))
            return fail("the field lies outside its panel");
        if (!pointer->moveTo(on) || !pointer->click(on))
            return fail("the pointer did not click");
        if (!waitUntil([&] { return surface.hasKeyboard(); }))
            return fail("the click gave the panel no keyboard");
        if (!waitUntil([&] { return keyPanelHasFocus(field); }))
            return fail("the click did not focus the field");
        if (!keyboard.tap(keyPanelKeyA)
            || !waitUntil([&] { return field.property("text").toString() == QLatin1String("a"); })) {
            failure = QStringLiteral("the field took no key: ") + field.property("text").toString();
            return false;
        }
        return true;
    }
    // A click in the native field's window, away from a panel.
    bool clickTheField(const QRect& panel)
    {
        const QRect frame = test::swayWindowFrame(QStringLiteral("orvix_platformTests"));
        const QPoint inField = frame.topLeft() + QPoint(frame.width() / 4, frame.height() / 4);
        if (frame.isEmpty() || panel.contains(inField))
            return fail("no point of the field's window lies outside the panel");
        return pointer->click(inField) || fail("the pointer did not click");
    }
    // The output shows the presenter's last frame where its window is, laid over the other panels' frames (bottom
    // first) over `before`: it is the one on top.
    bool drawnOnTop(LayerSurfacePresenter& surface, const QWindow& window, const QImage& before,
        const QList<const FloatingPanel*>& under = {})
    {
        if (!waitUntil([&] { return surface.isCurrent(); }) || !layers.roundTrip())
            return fail("the surface was not drawn");
        QImage expected = before;
        for (const FloatingPanel* panel : under) {
            if (!panel->layerSurface())
                return fail("a panel under it is not on the layer");
            expected = test::layerBlendedOver(expected, panel->layerSurface()->lastFrame(), panel->position());
        }
        const QImage shown = test::compositorScreenshot(dir);
        if (shown.isNull() || !shown.rect().contains(window.geometry()))
            return fail("grim could not read the output, or the panel lies outside it");
        QPoint worst;
        if (const int difference
            = test::layerBlendDifference(shown, expected, surface.lastFrame(), window.position(), {}, &worst);
            difference > 3) {
            failure = QStringLiteral("the output's pixels are not the panel's on top: %1 at %2,%3")
                          .arg(difference)
                          .arg(worst.x())
                          .arg(worst.y());
            return false;
        }
        return true;
    }
    // The output shows the presenter's last frame where its window is, but for `skipped`; its picture is `name`'s
    // when asked for.
    bool drawnWhereItsWindowIs(LayerSurfacePresenter& surface, const QWindow& window, const QImage& under,
        const char* name, QRect skipped = {})
    {
        if (!waitUntil([&] { return surface.isCurrent(); }) || !layers.roundTrip())
            return fail("the surface was not drawn");
        const QImage shown = test::compositorScreenshot(dir);
        const QRect frame = window.geometry();
        if (shown.isNull() || !shown.rect().contains(frame))
            return fail("grim could not read the output, or the panel lies outside it");
        if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            shown.copy(frame.adjusted(-40, -40, 40, 40).intersected(shown.rect()))
                .save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral("-layer-surface-sway.png")));
        }
        if (test::largestPictureChange(shown, under, frame) <= 20)
            return fail("the output shows nothing new where the panel should be");
        QPoint worst;
        if (const int difference
            = test::layerBlendDifference(shown, under, surface.lastFrame(), frame.topLeft(), skipped, &worst);
            difference > 3) {
            failure = QStringLiteral("the output's pixels there are not the panel's: %1 at %2,%3 of %4,%5 %6x%7")
                          .arg(difference)
                          .arg(worst.x())
                          .arg(worst.y())
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height());
            return false;
        }
        return true;
    }
};

} // namespace

TEST(WaylandKeyPanelsDesktopTest, ThePreviewAndTheTooltipLieOnTheLayerWhereTheirWindowsAreAndTheFieldKeepsTheKeyboard)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();

    // The tooltip under the pill.
    MiniRecorderWindowManager& recorder = *desktop.app->miniRecorder();
    recorder.showTooltip();
    auto* tooltip = dynamic_cast<QmlRecorderPanel*>(recorder.tooltipWindow());
    ASSERT_NE(tooltip, nullptr);
    LayerSurfacePresenter* tooltipSurface = tooltip->layerSurface();
    ASSERT_NE(tooltipSurface, nullptr) << "the tooltip is a window, not a layer surface";
    ASSERT_TRUE(waitUntil([&] { return tooltipSurface->isShown() && tooltip->window()->opacity() == 1.0; }));
    EXPECT_FALSE(tooltip->window()->isVisible()) << "the tooltip's window was shown as well";
    const QRect pillFrame = desktop.pill()->window()->geometry();
    const QRect tooltipFrame = tooltip->window()->geometry();
    // Centred under the pill, or over it at the output's bottom edge, its window's edge meeting the pill's.
    EXPECT_LE(std::abs(tooltipFrame.center().x() - pillFrame.center().x()), 1)
        << "the tooltip is not centred on the pill";
    EXPECT_LE(
        std::min(std::abs(tooltipFrame.top() - pillFrame.bottom()), std::abs(pillFrame.top() - tooltipFrame.bottom())),
        6)
        << "the tooltip is not beside the pill";
    EXPECT_FALSE(tooltipFrame.contains(pillFrame.center())) << "the tooltip covers the pill";
    EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*tooltipSurface, *tooltip->window(), before, "tooltip"))
        << desktop.failure.toStdString();
    EXPECT_TRUE(desktop.type()) << "the tooltip took the keyboard from the field";
    // The pointer goes through it: over the tooltip its surface hears nothing of the pointer.
    KeyPanelPointerWatch watch;
    tooltipSurface->stage()->installEventFilter(&watch);
    ASSERT_TRUE(desktop.pointer->moveTo(tooltipFrame.center()));
    ASSERT_TRUE(desktop.layers.roundTrip());
    EXPECT_FALSE(watch.heard) << "the tooltip's surface caught the pointer";
    tooltipSurface->stage()->removeEventFilter(&watch);
    recorder.hideTooltip();
    ASSERT_TRUE(waitUntil([&] { return !tooltipSurface->isShown(); })) << "the tooltip did not go";
    ASSERT_TRUE(desktop.pointer->moveTo(QPoint(5, 5)));

    // The live preview beside the pill.
    DictationPreviewWindowManager* preview = desktop.app->previewDisplay();
    ASSERT_NE(preview, nullptr);
    ASSERT_FALSE(preview->hasHostedWindowActions()) << "the session has a tray host: the preview is a hosted window";
    preview->showWindow();
    ASSERT_NE(preview->window(), nullptr);
    LayerSurfacePresenter* previewSurface = preview->layerSurface();
    ASSERT_NE(previewSurface, nullptr) << "the preview is a window, not a layer surface";
    ASSERT_TRUE(waitUntil([&] { return previewSurface->isShown(); }));
    EXPECT_FALSE(preview->window()->isVisible()) << "the preview's window was shown as well";
    // The pill makes way for the preview, which lies beside where it was.
    EXPECT_FALSE(preview->window()->geometry().intersects(desktop.pill()->window()->geometry()))
        << "the preview covers the pill";
    EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*previewSurface, *preview->window(), before, "preview"))
        << desktop.failure.toStdString();
    EXPECT_TRUE(desktop.type()) << "the preview took the keyboard from the field";
    preview->hideWindow();
    EXPECT_TRUE(waitUntil([&] { return !previewSurface->isShown(); }));
    EXPECT_TRUE(desktop.type());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

namespace {

// A point of the preview's where a press reaches its background, which drags it: the background itself, or the
// transcript, which lets presses through to it; none where there is none.
std::optional<QPoint> previewBackgroundPoint(const LayerSurfacePresenter& surface, const QWindow& window)
{
    for (int y = 4; y < window.height(); y += 8) {
        for (int x = 4; x < window.width(); x += 8) {
            const QQuickItem* item = surface.itemTakingPressAt(QPointF(x, y));
            if (!item)
                continue;
            if (item->objectName() == QLatin1String("dictationPreviewBackground")
                || (item->objectName() == QLatin1String("streamingTranscriptScroll")
                    && !item->property("interactive").toBool()))
                return window.position() + QPoint(x, y);
        }
    }
    return std::nullopt;
}

} // namespace

TEST(WaylandKeyPanelsDesktopTest, ThePreviewOnTheLayerIsDraggedKeptOnTheOutputAndItsChatFieldTakesTheKeysWhenClicked)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    DictationPreviewWindowManager* preview = desktop.app->previewDisplay();
    ASSERT_NE(preview, nullptr);
    // With the speakers' layout, whose tabs reach the chat.
    preview->beginSession(true);
    preview->showWindow();
    QWindow* window = preview->window();
    ASSERT_NE(window, nullptr);
    LayerSurfacePresenter* surface = preview->layerSurface();
    ASSERT_NE(surface, nullptr) << "the preview is a window, not a layer surface";
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }) && desktop.layers.roundTrip());

    // Dragged by its background up and to the left, in steps the application reads all at once: the compositor
    // tells each from where the surface lay when it sent it, and the panel goes exactly as far as the pointer.
    std::optional<QPoint> grip = previewBackgroundPoint(*surface, *window);
    ASSERT_TRUE(grip) << "no point of the preview reaches its background";
    const QPoint start = window->position();
    const QPoint step(-20, -12);
    constexpr int steps = 6;
    ASSERT_TRUE(desktop.pointer->moveTo(*grip) && desktop.pointer->press());
    for (int i = 1; i <= steps; ++i)
        ASSERT_TRUE(desktop.pointer->moveTo(*grip + step * i));
    ASSERT_TRUE(desktop.pointer->release());
    const QPoint dragged = start + step * steps;
    EXPECT_TRUE(waitUntil([&] { return window->position() == dragged && surface->isCurrent(); }))
        << "the preview went to " << window->x() << "," << window->y() << ", not " << dragged.x() << "," << dragged.y();
    ASSERT_TRUE(desktop.pointer->moveTo(QPoint(5, 5)));
    EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *window, before, "preview-dragged"))
        << desktop.failure.toStdString();
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none) << "the drag took the keys";
    EXPECT_TRUE(desktop.type()) << "the drag took the keyboard from the field";
    // The place is kept: shown again, the preview is where it was dragged to.
    preview->hideWindow();
    ASSERT_TRUE(waitUntil([&] { return !surface->isShown(); }));
    preview->showWindow();
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }));
    EXPECT_EQ(window->position(), dragged) << "the dragged place was not kept";

    // Dragged past each corner of the output, it stops against its edges, drawn there.
    const QRect output = window->screen()->geometry();
    const struct {
        const char* name;
        QPoint pointer;
        QPoint expected;
    } corners[] = {
        {"top left", output.topLeft(), output.topLeft()},
        {"bottom right", output.bottomRight(),
            output.bottomRight() + QPoint(1, 1) - QPoint(window->width(), window->height())},
    };
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.name);
        // The compositor has the surface where it is drawn before the pointer goes there.
        ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }) && desktop.layers.roundTrip());
        grip = previewBackgroundPoint(*surface, *window);
        ASSERT_TRUE(grip);
        ASSERT_TRUE(desktop.pointer->moveTo(*grip) && desktop.pointer->press());
        QQuickItem* background = keyPanelItem(surface->stage()->contentItem(), "dictationPreviewBackground");
        ASSERT_NE(background, nullptr);
        EXPECT_TRUE(waitUntil([&] { return background->property("pressed").toBool(); }))
            << "the press at " << grip->x() << "," << grip->y() << " did not reach the background; window at "
            << window->x() << "," << window->y();
        ASSERT_TRUE(desktop.pointer->moveTo((*grip + corner.pointer) / 2) && desktop.pointer->moveTo(corner.pointer));
        ASSERT_TRUE(desktop.pointer->release());
        EXPECT_TRUE(waitUntil([&] { return window->position() == corner.expected && surface->isCurrent(); }))
            << "the preview went to " << window->x() << "," << window->y();
        // Away from the panel, whose pixels the pointer's picture would hide.
        ASSERT_TRUE(desktop.pointer->moveTo(output.bottomRight() + output.topLeft() - corner.pointer));
        // The picture before shows the pointer's own at its start, by the top left corner.
        EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *window, before, "preview-at-edge", QRect(0, 0, 48, 48)))
            << desktop.failure.toStdString();
    }

    // A click on the chat field takes the keys: the A lands there, not in the native field. Escape gives them back.
    preview->setProperty("selectedTab", QStringLiteral("aiChat"));
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }) && desktop.layers.roundTrip());
    QQuickItem* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = keyPanelItem(surface->stage()->contentItem(), "chatComposerField");
        return chat && chat->isVisible() && chat->isEnabled();
    })) << "the preview shows no chat field";
    ASSERT_TRUE(desktop.clickAndType(*surface, *window, *chat)) << desktop.failure.toStdString();
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    EXPECT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); })) << "Escape kept the keyboard";
    EXPECT_TRUE(preview->isWindowVisible()) << "Escape closed the preview";
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after Escape";
    // Clicked again, it holds them until it hides.
    ASSERT_TRUE(desktop.pointer->click(chat->mapToGlobal(chat->boundingRect().center()).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the second click gave the preview no keyboard";
    preview->hideWindow();
    EXPECT_TRUE(waitUntil([&] { return !surface->isShown(); }));
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back when the preview hid";
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandKeyPanelsDesktopTest, ThePreviewsNotesOnTheLayerTakeTheKeysWhenClickedAndKeepWhatIsTyped)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    DictationPreviewWindowManager* preview = desktop.app->previewDisplay();
    ASSERT_NE(preview, nullptr);
    preview->beginSession(true);
    preview->showWindow();
    LayerSurfacePresenter* surface = preview->layerSurface();
    ASSERT_NE(surface, nullptr) << "the preview is a window, not a layer surface";
    preview->setSelectedTab(DictationPreviewWindowManager::Tab::notes);
    QQuickItem* notes = nullptr;
    MarkdownEditorsWebViewBridge* bridge = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notes = keyPanelItem(surface->stage()->contentItem(), "dictationPreviewNotes");
        bridge = notes ? qobject_cast<MarkdownEditorsWebViewBridge*>(notes->property("bridge").value<QObject*>())
                       : nullptr;
        return notes && notes->isVisible() && bridge && bridge->controller() && bridge->controller()->hasLoadedPage()
            && surface->isCurrent();
    })) << "the preview's notes never loaded";
    QObject* model = notes->parentItem()->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);

    // A click on the notes takes the keys; what is typed lands in the notes, not in the native field.
    const QPoint on = notes->mapToGlobal(QPointF(notes->width() / 2, 40)).toPoint();
    ASSERT_TRUE(desktop.pointer->moveTo(on) && desktop.pointer->click(on));
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the click gave the preview no keyboard";
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyA));
    EXPECT_TRUE(waitUntil([&] { return model->property("notesMarkdown").toString() == QLatin1String("a"); }))
        << "the notes hold " << model->property("notesMarkdown").toString().toStdString();
    // Escape gives the keys back to the field.
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    EXPECT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); })) << "Escape kept the keyboard";
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";
    preview->hideWindow();
}

TEST(WaylandKeyPanelsDesktopTest, APasteFallbackOnTheLayerTakesTheKeysWhenClickedCopiesAndClosesAndGivesThemBack)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    AppState& state = *desktop.app->appState();

    // A paste refused: its text is offered, on the layer, drawn where its window is, while the field keeps the
    // keyboard.
    const auto present = [&](const QString& text) -> QPointer<FloatingPanel> {
        // As the dictation hands a refused paste over.
        const TranscriptionPasteFallback fallback{QUuid::createUuid(), text};
        state.setTranscriptionPasteFallback(fallback);
        desktop.app->pasteFallback().showFallback(fallback);
        QPointer<FloatingPanel> panel;
        if (!waitUntil([&] { return (panel = keyPanelShown("transcriptionPasteFallback")) != nullptr; })) {
            ADD_FAILURE() << "no fallback panel came";
            return nullptr;
        }
        LayerSurfacePresenter* surface = panel->layerSurface();
        if (!surface) {
            ADD_FAILURE() << "the fallback panel is a window, not a layer surface";
            return nullptr;
        }
        EXPECT_FALSE(panel->isVisible()) << "the fallback panel's window was shown as well";
        EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none);
        if (!waitUntil([&] { return surface->isCurrent() && panel->height() > 100; })) {
            ADD_FAILURE() << "the fallback panel was not drawn at its height";
            return nullptr;
        }
        EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *panel, before, "paste-fallback"))
            << desktop.failure.toStdString();
        EXPECT_TRUE(desktop.type()) << "the panel took the keyboard before it was clicked";
        EXPECT_FALSE(surface->hasKeyboard());
        return panel;
    };
    // The panel gone, the fallback with it, and the keyboard the field's again.
    const auto gone = [&](const QPointer<FloatingPanel>& panel, const char* why) {
        EXPECT_TRUE(waitUntil([&] { return !panel || !panel->isShown(); })) << why;
        EXPECT_FALSE(state.transcriptionPasteFallback().has_value());
        EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";
        ASSERT_TRUE(desktop.pointer->moveTo(QPoint(5, 5)));
    };
    // Offered, then a click on the panel gives it the keys; `finish` ends it with them.
    const auto offer = [&](const QString& text, const std::function<void(FloatingPanel&)>& finish) {
        const QPointer<FloatingPanel> panel = present(text);
        ASSERT_FALSE(panel.isNull());
        LayerSurfacePresenter* surface = panel->layerSurface();
        // On its title, which does nothing of its own.
        QQuickItem* title = keyPanelItem(panel->content(), "fallbackTitle");
        ASSERT_NE(title, nullptr);
        const QPoint onTitle = title->mapToGlobal(title->boundingRect().center()).toPoint();
        ASSERT_TRUE(panel->geometry().contains(onTitle));
        ASSERT_TRUE(desktop.pointer->moveTo(onTitle) && desktop.pointer->click(onTitle));
        ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the click gave the panel no keyboard";
        finish(*panel);
        gone(panel, "the panel stayed up");
    };
    // Tab to Copy, then Return: the text is on the compositor's clipboard, where another client pastes it.
    const auto tabToCopy = [&](FloatingPanel& panel) {
        QQuickItem* copy = keyPanelItem(panel.content(), "copyButton");
        ASSERT_NE(copy, nullptr);
        for (int tab = 0; tab < 6 && !keyPanelHasFocus(*copy); ++tab) {
            ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyTab));
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return keyPanelHasFocus(*copy); })) << "Tab never reached Copy";
    };
    offer(QStringLiteral("the words that did not paste"), [&](FloatingPanel& panel) {
        tabToCopy(panel);
        ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyReturn));
    });
    EXPECT_TRUE(waitUntil([&] { return keyPanelPaste() == QLatin1String("the words that did not paste"); }))
        << "Return copied nothing: " << keyPanelPaste().toStdString();
    // Space presses the focused Copy as a click would.
    offer(QStringLiteral("a second dictation"), [&](FloatingPanel& panel) {
        tabToCopy(panel);
        ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeySpace));
    });
    EXPECT_TRUE(waitUntil([&] { return keyPanelPaste() == QLatin1String("a second dictation"); }))
        << "Space on Copy copied nothing: " << keyPanelPaste().toStdString();
    // Escape closes it and copies nothing.
    offer(QStringLiteral("a third, never copied"),
        [&](FloatingPanel&) { ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape)); });
    EXPECT_EQ(keyPanelPaste(), QLatin1String("a second dictation"));
    // A click in the native field closes it, as the window manager's focus on X11 does, and the field has the keys.
    offer(QStringLiteral("a fourth, left for the field"), [&](FloatingPanel& panel) {
        ASSERT_TRUE(desktop.clickTheField(panel.geometry())) << desktop.failure.toStdString();
    });
    EXPECT_EQ(keyPanelPaste(), QLatin1String("a second dictation"));
    // A click on its close button, the first click it gets, closes it and copies nothing; so does one after a click
    // on the panel.
    for (const bool clickedBefore : {false, true}) {
        const QPointer<FloatingPanel> panel = present(QStringLiteral("a fifth, closed by its button"));
        ASSERT_FALSE(panel.isNull());
        if (clickedBefore) {
            QQuickItem* hint = keyPanelItem(panel->content(), "fallbackHint");
            ASSERT_NE(hint, nullptr);
            const QPoint onHint = hint->mapToGlobal(hint->boundingRect().center()).toPoint();
            ASSERT_TRUE(desktop.pointer->moveTo(onHint) && desktop.pointer->click(onHint));
            ASSERT_TRUE(waitUntil([&] { return panel->layerSurface()->hasKeyboard(); }));
        }
        QQuickItem* close = keyPanelItem(panel->content(), "closeButton");
        ASSERT_NE(close, nullptr);
        const QPoint onClose = close->mapToGlobal(close->boundingRect().center()).toPoint();
        ASSERT_TRUE(panel->geometry().contains(onClose));
        ASSERT_TRUE(desktop.pointer->moveTo(onClose) && desktop.pointer->click(onClose));
        gone(panel,
            clickedBefore ? "a click on its close button after one on the panel left it up"
                          : "a first click on its close button left it up");
        EXPECT_EQ(keyPanelPaste(), QLatin1String("a second dictation"));
    }
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandKeyPanelsDesktopTest, TheModeListOpenedFromTheKeyboardHoldsTheKeysOnTheLayerAndReturnChoosesTheMode)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return desktop.pillAtRest(); }));
    MiniRecorderWindowModel& model = *desktop.app->miniRecorderModel();
    const QList<MiniRecorderWindowModel::Mode> modes = model.orderedModes();
    ASSERT_GE(modes.size(), 2);

    // The user's shortcut opens the list: it lies on the layer and has the keyboard at once.
    model.showKeyboardModeSelector();
    QPointer<FloatingPanel> list;
    ASSERT_TRUE(waitUntil([&] {
        return model.showModeSelector() && (list = keyPanelShown("modeDropdown")) != nullptr;
    })) << "no list opened";
    LayerSurfacePresenter* surface = list->layerSurface();
    ASSERT_NE(surface, nullptr) << "the list opened from the keyboard is a window, not a layer surface";
    EXPECT_FALSE(list->isVisible()) << "the list's window was shown as well";
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::exclusive);
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the list did not get the keyboard";
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }));

    // Down moves the choice; a second Down the next; Return chooses it and closes the list.
    const int first = model.selectedModeIndex();
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyDown));
    ASSERT_TRUE(waitUntil([&] { return model.selectedModeIndex() == std::min(first + 1, int(modes.size()) - 1); }))
        << "Down did not move the choice: " << model.selectedModeIndex();
    const int chosenIndex = model.selectedModeIndex();
    ASSERT_NE(chosenIndex, first) << "the list has no mode after the current one";
    const QUuid chosen = modes[chosenIndex]->id();
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyReturn));
    DictationOrchestrator& orchestrator = desktop.app->dictation().orchestrator;
    EXPECT_TRUE(waitUntil([&] {
        return orchestrator.activeTranscriptionMode() && orchestrator.activeTranscriptionMode()->id() == chosen;
    })) << "Return chose no mode";
    EXPECT_TRUE(waitUntil([&] { return !model.showModeSelector() && keyPanelShown("modeDropdown") == nullptr; }))
        << "the list stayed up after the choice";
    // The keys are the field's again.
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";

    // Opened again and closed by Escape: nothing chosen, the keys back.
    model.showKeyboardModeSelector();
    ASSERT_TRUE(waitUntil([&] {
        return (list = keyPanelShown("modeDropdown")) != nullptr && list->layerSurface()
            && list->layerSurface()->hasKeyboard();
    }));
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyDown));
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    EXPECT_TRUE(waitUntil([&] { return !model.showModeSelector() && keyPanelShown("modeDropdown") == nullptr; }))
        << "Escape did not close the list";
    EXPECT_EQ(orchestrator.activeTranscriptionMode()->id(), chosen);
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after Escape";
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

namespace {

constexpr const char* workPanelAnswer = "The rewritten words";

// The language model the writing tools run on, at a loopback server: every request is answered with the same text.
struct WorkPanelModel {
    test::LoopbackHttpServer server;
    QStringList requests;

    WorkPanelModel()
    {
        server.setHandler([this](
                              const test::LoopbackHttpServer::Request& request) -> test::LoopbackHttpServer::Response {
            if (request.target.endsWith("/models"))
                return {.status = 200,
                    .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
                    .headers = {{"Content-Type", "application/json"}}};
            requests.append(QString::fromUtf8(request.body));
            return {.status = 200,
                .body = test::loopbackChatCompletion(QString::fromLatin1(workPanelAnswer)),
                .headers = {{"Content-Type", "application/json"}}};
        });
    }
};

bool inPrivateWaylandWorkPanelsSession()
{
    return qEnvironmentVariableIsSet("ORVIX_WAYLAND_WORK_PANELS_DESKTOP")
        && qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == "1";
}

// The words selected in the field, as the desktop's accessibility tells them, for the writing tools.
void selectWordsToRewrite(test::FakePlatform& fakes)
{
    auto selection = std::make_shared<FakeAccessibleElement>();
    selection->text = QStringLiteral("some words to rewrite");
    selection->selection = TextRange{0, 10};
    fakes.accessibility.focusedElementHandle = selection;
}

// A finished summary, as the link summary hands it over.
SummarizationResult* finishedSummary(AppState& state, const QString& title)
{
    auto* result = new SummarizationResult(QUuid::createUuid());
    result->setTitle(title);
    result->setSummary(QStringLiteral("The page says **three** things."));
    result->setIsSummaryFinal(true);
    result->setDuration(95);
    result->setTranscriptWordCount(420);
    state.setSummarizationResult(result);
    return result;
}

} // namespace

TEST(WaylandWorkPanelsDesktopTest, TheWritingToolsHoldTheKeysOnTheLayerFromTheirShortcutUntilTheyClose)
{
    if (!inPrivateWaylandWorkPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandWorkPanelsDesktopTest.InAPrivateWaylandSession)";
    WorkPanelModel model;
    KeyPanelDesktop desktop;
    desktop.prepare = [&](test::FakePlatform& fakes) { test::installLoopbackLanguageModel(fakes, model.server.url()); };
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    selectWordsToRewrite(desktop.fakes);
    WritingToolMenuController& tools = *desktop.app->writingTools();

    // The shortcut's menu: on the layer, drawn where its window is, with the keyboard from its first frame.
    const auto open = [&]() -> FloatingPanel* {
        test::await(tools.showMenu());
        FloatingPanel* panel = nullptr;
        waitUntil([&] { return (panel = keyPanelShown("writingToolsPanel")) != nullptr; });
        return panel;
    };
    QPointer<FloatingPanel> panel = open();
    ASSERT_NE(panel, nullptr) << "no writing tools panel came";
    LayerSurfacePresenter* surface = panel->layerSurface();
    ASSERT_NE(surface, nullptr) << "the writing tools panel is a window, not a layer surface";
    EXPECT_FALSE(panel->isVisible()) << "the panel's window was shown as well";
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::exclusive);
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the panel did not get the keyboard";
    EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *panel, before, "writing-tools"))
        << desktop.failure.toStdString();

    // Tab reaches the instruction, which takes the typed A (the field does not: its next A lands alone); Return
    // runs it on the selected words.
    QQuickItem* instruction = keyPanelItem(panel->content(), "writingToolsPrompt");
    ASSERT_NE(instruction, nullptr);
    ASSERT_TRUE(desktop.tabTo(*instruction)) << "Tab never reached the instruction";
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyA));
    ASSERT_TRUE(waitUntil([&] { return instruction->property("text").toString() == QLatin1String("a"); }))
        << "the instruction took no key: " << instruction->property("text").toString().toStdString();
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyReturn));
    ASSERT_TRUE(waitUntil([&] { return tools.showsResult(); })) << "Return ran nothing";
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_TRUE(model.requests.first().contains(QLatin1String("some words"))) << model.requests.first().toStdString();
    EXPECT_EQ(tools.outputText(), QLatin1String(workPanelAnswer));
    // The result, drawn again at the panel's new height, still holds the keys: Tab to Copy, Space copies and closes.
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }));
    EXPECT_TRUE(surface->hasKeyboard());
    QQuickItem* copy = keyPanelItem(panel->content(), "writingToolsCopy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(desktop.tabTo(*copy)) << "Tab never reached Copy";
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeySpace));
    EXPECT_TRUE(waitUntil([&] { return !panel || !panel->isShown(); })) << "Copy left the panel up";
    EXPECT_TRUE(waitUntil([&] { return keyPanelPaste() == QLatin1String(workPanelAnswer); }))
        << "Copy copied nothing: " << keyPanelPaste().toStdString();
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";

    // Opened again, Escape closes it, and the keys are the field's again.
    panel = open();
    ASSERT_NE(panel, nullptr) << "the panel did not open again";
    ASSERT_NE(panel->layerSurface(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->layerSurface()->hasKeyboard(); }));
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    EXPECT_TRUE(waitUntil([&] { return !panel || !panel->isShown(); })) << "Escape did not close the panel";
    EXPECT_FALSE(tools.isMenuPresented());
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after Escape";
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandWorkPanelsDesktopTest, ASummaryOnTheLayerTakesTheKeysWhenClickedAndGivesThemBackOnEscape)
{
    if (!inPrivateWaylandWorkPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandWorkPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    AppState& state = *desktop.app->appState();
    SummarizationResultPanelCoordinator& panels = desktop.app->linkSummaries().panels;
    const auto summary = [&](const QString& title) { return finishedSummary(state, title); };

    // Asked for from another application: on the layer where its window is, the field keeping the keyboard.
    SummarizationResult* first = summary(QStringLiteral("A page read elsewhere"));
    const QUuid firstId = first->id();
    panels.present(first, false);
    QPointer<FloatingPanel> panel = panels.panel(firstId);
    ASSERT_NE(panel, nullptr) << "no summary panel came";
    LayerSurfacePresenter* surface = panel->layerSurface();
    ASSERT_NE(surface, nullptr) << "the summary panel is a window, not a layer surface";
    EXPECT_FALSE(panel->isVisible()) << "the panel's window was shown as well";
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none);
    EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *panel, before, "summary")) << desktop.failure.toStdString();
    EXPECT_TRUE(desktop.type()) << "the summary took the keyboard before it was clicked";

    // A click on its question field gives it the keys: the A goes there, not to the field.
    QQuickItem* question = keyPanelItem(panel->content(), "chatComposerField");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(desktop.clickAndType(*surface, *panel, *question)) << desktop.failure.toStdString();
    // A click in the native field gives it the keys, as the window manager's focus on X11 does; the summary stays up,
    // and a click on the question takes them again.
    ASSERT_TRUE(desktop.clickTheField(panel->geometry())) << desktop.failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); }))
        << "the click in the field left the summary the keys";
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after a click in it";
    EXPECT_TRUE(panel && panel->isShown()) << "a click in the field closed the summary";
    ASSERT_TRUE(desktop.pointer->click(question->mapToGlobal(question->boundingRect().center()).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "a second click gave the summary no keyboard";
    // Tab moves on from the question.
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyTab));
    EXPECT_TRUE(waitUntil([&] { return !keyPanelHasFocus(*question); })) << "Tab stayed in the question";

    // Escape closes nothing and gives the keys back; the panel stays, with what was typed.
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    ASSERT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); })) << "Escape kept the keyboard";
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after Escape";
    EXPECT_TRUE(panel && panel->isShown()) << "Escape closed the summary";
    EXPECT_EQ(question->property("text").toString(), QLatin1String("a"));
    // Moved aside, so that the next one, which opens in its column, leaves its title in view: its surface follows.
    panel->moveTo(QPointF(0, panel->y()), false);
    ASSERT_TRUE(waitUntil([&] { return panel->x() == 0 && surface->isCurrent(); }));

    // Asked for again from the application: the open panel takes the keys at once, without a click.
    panels.present(first, true);
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "presenting it again gave it no keyboard";
    EXPECT_EQ(panels.panelIds().size(), 1);

    // A second summary asked for in the application: it has the keyboard from its first frame, and the first one
    // gives its keys up. Its close button closes it, and the keys go back to the field.
    SummarizationResult* second = summary(QStringLiteral("A page summarized here"));
    const QUuid secondId = second->id();
    panels.present(second, true);
    QPointer<FloatingPanel> other = panels.panel(secondId);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->layerSurface(), nullptr);
    EXPECT_EQ(other->layerSurface()->keyboardInteractivity(), LayerSurfaceKeyboard::exclusive);
    ASSERT_TRUE(waitUntil([&] { return other->layerSurface()->hasKeyboard(); }));
    ASSERT_TRUE(waitUntil([&] { return other->layerSurface()->isCurrent(); }));
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none);
    // A click on the first one's title takes the keys there: the second hears of the press and gives them up.
    QQuickItem* title = keyPanelItem(panel->content(), "summaryTitle");
    ASSERT_NE(title, nullptr);
    const QPoint onTitle = title->mapToGlobal(title->boundingRect().center()).toPoint();
    ASSERT_FALSE(other->geometry().contains(onTitle));
    ASSERT_TRUE(desktop.pointer->moveTo(onTitle) && desktop.pointer->click(onTitle));
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the click gave the first summary no keyboard";
    EXPECT_TRUE(waitUntil([&] { return other->layerSurface()->keyboardInteractivity() == LayerSurfaceKeyboard::none; }))
        << "the second summary kept the keys";
    // The second one's close button: the first gives its keys up as well.
    QQuickItem* close = keyPanelItem(other->content(), "summaryClose");
    ASSERT_NE(close, nullptr);
    const QPoint onClose = close->mapToGlobal(close->boundingRect().center()).toPoint();
    ASSERT_TRUE(desktop.pointer->moveTo(onClose) && desktop.pointer->click(onClose));
    EXPECT_TRUE(waitUntil([&] { return !other || !other->isShown(); })) << "the close button left the summary up";
    EXPECT_FALSE(panels.panelIds().contains(secondId));
    // The first one is still up, without the keys.
    ASSERT_TRUE(panel && panel->isShown()) << "the first summary went";
    EXPECT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); })) << "the first summary kept the keys";
    EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none);
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back after the close button";
    state.dismissSummarizationResult(firstId);
    EXPECT_TRUE(waitUntil([&] { return !panel || !panel->isShown(); })) << "the first summary stayed up";
    EXPECT_TRUE(panels.panelIds().isEmpty());
    EXPECT_TRUE(desktop.type());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandWorkPanelsDesktopTest, ThePanelAskedForLastLiesAboveTheOthersOnTheLayer)
{
    if (!inPrivateWaylandWorkPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandWorkPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    QImage before;
    ASSERT_TRUE(desktop.startAtRest(before)) << desktop.failure.toStdString();
    AppState& state = *desktop.app->appState();
    SummarizationResultPanelCoordinator& panels = desktop.app->linkSummaries().panels;

    // Two summaries from another application, the second in the first one's place: the second is the one seen.
    SummarizationResult* first = finishedSummary(state, QStringLiteral("The first page"));
    const QUuid firstId = first->id();
    panels.present(first, false);
    QPointer<FloatingPanel> older = panels.panel(firstId);
    ASSERT_TRUE(older && older->layerSurface()) << "the first summary is not on the layer";
    ASSERT_TRUE(desktop.drawnOnTop(*older->layerSurface(), *older, before)) << desktop.failure.toStdString();
    SummarizationResult* second = finishedSummary(state, QStringLiteral("A second page, read later"));
    const QUuid secondId = second->id();
    panels.present(second, false);
    QPointer<FloatingPanel> newer = panels.panel(secondId);
    ASSERT_TRUE(newer && newer->layerSurface()) << "the second summary is not on the layer";
    ASSERT_EQ(newer->geometry(), older->geometry()) << "the summaries opened in different places";
    EXPECT_TRUE(desktop.drawnOnTop(*newer->layerSurface(), *newer, before, {older.data()}))
        << desktop.failure.toStdString();

    // The first asked for again in the application: made key, it comes above the second, which stays up.
    panels.present(first, true);
    ASSERT_TRUE(waitUntil([&] { return older->layerSurface()->hasKeyboard(); })) << "the first summary is not key";
    EXPECT_TRUE(desktop.drawnOnTop(*older->layerSurface(), *older, before, {newer.data()}))
        << desktop.failure.toStdString();
    EXPECT_TRUE(newer && newer->isShown());
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    ASSERT_TRUE(waitUntil([&] { return !older->layerSurface()->hasKeyboard(); })) << "Escape kept the keyboard";
    ASSERT_TRUE(desktop.type()) << "the field did not get the keyboard back";

    // The writing tools opened over the summaries: the first summary moved under them stays under them, and the
    // tools keep the keyboard they took.
    selectWordsToRewrite(desktop.fakes);
    WritingToolMenuController& tools = *desktop.app->writingTools();
    test::await(tools.showMenu());
    QPointer<FloatingPanel> menu;
    ASSERT_TRUE(waitUntil([&] { return (menu = keyPanelShown("writingToolsPanel")) != nullptr; }));
    ASSERT_NE(menu->layerSurface(), nullptr) << "the writing tools are not on the layer";
    ASSERT_TRUE(waitUntil([&] { return menu->layerSurface()->hasKeyboard(); })) << "the writing tools took no keys";
    // Over the tools and on the output, where its surface is drawn at its window's place.
    const QRect output = QGuiApplication::primaryScreen()->geometry();
    const QPoint covering(std::min(menu->x(), output.right() + 1 - older->width()),
        std::min(menu->y(), output.bottom() + 1 - older->height()));
    ASSERT_TRUE(QRect(covering, older->size()).contains(menu->geometry())) << "the summary cannot cover the tools";
    older->moveTo(QPointF(covering), false);
    ASSERT_TRUE(waitUntil([&] { return older->position() == covering; }));
    ASSERT_TRUE(waitUntil([&] { return older->layerSurface()->isCurrent(); }));
    EXPECT_TRUE(desktop.drawnOnTop(*menu->layerSurface(), *menu, before, {newer.data(), older.data()}))
        << desktop.failure.toStdString();
    EXPECT_TRUE(menu->layerSurface()->hasKeyboard());
    ASSERT_TRUE(desktop.keyboard.tap(keyPanelKeyEscape));
    EXPECT_TRUE(waitUntil([&] { return !menu || !menu->isShown(); })) << "Escape did not close the writing tools";

    state.dismissSummarizationResult(firstId);
    state.dismissSummarizationResult(secondId);
    EXPECT_TRUE(waitUntil([&] { return panels.panelIds().isEmpty(); }));
    EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";
}
