// The panels on a compositor with a layer shell (sway) beside the pill: the live preview and the pill's tooltip, on
// the overlay layer at their windows' places and drawn, taking no keyboard; the paste fallback panel, which takes the
// keyboard once clicked and answers Tab, Space, Return and Escape; the mode list opened from the keyboard, which holds
// the keyboard while it is up and answers the arrows and Return. A native Wayland text field has the keyboard before
// and gets it back after each. Runs in a Wayland session of its own (the test
// "WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession"), the application's windows on XWayland as the executable
// makes them.
#include "FakePlatform.h"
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
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        return true;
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
    // The output shows the presenter's last frame where its window is; its picture is `name`'s when asked for.
    bool drawnWhereItsWindowIs(
        LayerSurfacePresenter& surface, const QWindow& window, const QImage& under, const char* name)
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
            = test::layerBlendDifference(shown, under, surface.lastFrame(), frame.topLeft(), {}, &worst);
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
    ASSERT_TRUE(desktop.start()) << desktop.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return desktop.pillAtRest(); })) << "the pill is not on the layer";
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage before = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(before.isNull()) << "grim could not read the output";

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

TEST(WaylandKeyPanelsDesktopTest, APasteFallbackOnTheLayerTakesTheKeysWhenClickedCopiesAndClosesAndGivesThemBack)
{
    if (!inPrivateWaylandKeyPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandKeyPanelsDesktopTest.InAPrivateWaylandSession)";
    KeyPanelDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return desktop.pillAtRest(); }));
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage before = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(before.isNull()) << "grim could not read the output";
    AppState& state = *desktop.app->appState();

    // A paste refused: its text is offered, on the layer, while the field keeps the keyboard. Then a click on the
    // panel gives it the keys; `finish` ends it with them.
    const auto offer = [&](const QString& text, const std::function<void(FloatingPanel&)>& finish) {
        // As the dictation hands a refused paste over.
        const TranscriptionPasteFallback fallback{QUuid::createUuid(), text};
        state.setTranscriptionPasteFallback(fallback);
        desktop.app->pasteFallback().showFallback(fallback);
        QPointer<FloatingPanel> panel;
        ASSERT_TRUE(waitUntil([&] { return (panel = keyPanelShown("transcriptionPasteFallback")) != nullptr; }))
            << "no fallback panel came";
        LayerSurfacePresenter* surface = panel->layerSurface();
        ASSERT_NE(surface, nullptr) << "the fallback panel is a window, not a layer surface";
        EXPECT_FALSE(panel->isVisible()) << "the fallback panel's window was shown as well";
        EXPECT_EQ(surface->keyboardInteractivity(), LayerSurfaceKeyboard::none);
        ASSERT_TRUE(waitUntil([&] { return surface->isCurrent() && panel->height() > 100; }));
        EXPECT_TRUE(desktop.drawnWhereItsWindowIs(*surface, *panel, before, "paste-fallback"))
            << desktop.failure.toStdString();
        EXPECT_TRUE(desktop.type()) << "the panel took the keyboard before it was clicked";
        EXPECT_FALSE(surface->hasKeyboard());
        // On its title, which does nothing of its own.
        QQuickItem* title = keyPanelItem(panel->content(), "fallbackTitle");
        ASSERT_NE(title, nullptr);
        const QPoint onTitle = title->mapToGlobal(title->boundingRect().center()).toPoint();
        ASSERT_TRUE(panel->geometry().contains(onTitle));
        ASSERT_TRUE(desktop.pointer->moveTo(onTitle) && desktop.pointer->click(onTitle));
        ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the click gave the panel no keyboard";
        finish(*panel);
        EXPECT_TRUE(waitUntil([&] { return !panel || !panel->isShown(); })) << "the panel stayed up";
        EXPECT_FALSE(state.transcriptionPasteFallback().has_value());
        // The keyboard is the field's again.
        EXPECT_TRUE(desktop.type()) << "the field did not get the keyboard back";
        ASSERT_TRUE(desktop.pointer->moveTo(QPoint(5, 5)));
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
