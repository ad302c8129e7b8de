// The panels on a compositor with a layer shell (sway): surfaces of the overlay layer at their windows' places, drawn
// with their own pixels (at the output's scale), answering the pointer, while a native Wayland text field keeps the
// keyboard throughout: the pill, which expands under the pointer and whose microphone starts a dictation, its list of
// modes, opened from its button and chosen from with the pointer, and a notification; the pill placed again when the
// output changes size, with its open list beside it and a notification in the new corner, and shown on the output of
// its screen when there are two, and made anew on the output that remains when its own is unplugged. Runs in a Wayland
// session of its own (the test "WaylandPanelsDesktopTest.InAPrivateWaylandSession"), the application's windows on
// XWayland as the executable makes them.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "WaylandLayerSurfaces.h"
#include "X11ScreenProvider.h"
#include "app/WaylandTestDevices.h"
#include "app/WaylandTestPictures.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "notifications/PanelNotificationManager.h"
#include "panels/FloatingPanel.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "recorder/ShownModeList.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationInitiator.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inPrivateWaylandPanelsSession()
{
    return qEnvironmentVariableIsSet("ORVIX_WAYLAND_PANELS_DESKTOP")
        && qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == "1";
}

// The evdev code of the keyboard fixture's A key.
constexpr unsigned layerTestKeyA = 30;

// The pointer's picture at a position: the headless compositor draws its default arrow below and right of it.
QRect layerTestCursorPicture(QPoint position)
{
    return QRect(position - QPoint(2, 2), QSize(32, 32));
}

// The list's row of a mode that is not the current one, none while the list has no such row.
QQuickItem* layerTestOtherModeRow(FloatingPanel& list)
{
    QList<QQuickItem*> items;
    if (list.content())
        items.append(list.content());
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        const QVariantMap row = item->property("modelData").toMap();
        if (!row.isEmpty() && !row.value(QStringLiteral("isSelected")).toBool() && item->isVisible()
            && item->height() > 0)
            return item;
        items.append(item->childItems());
    }
    return nullptr;
}

// A native field with the keyboard, a pointer, and the application with the pill on the layer surface.
struct LayerTestDesktop {
    QTemporaryDir dir;
    test::CompositorKeyboard keyboard;
    test::TextFieldFixtureProcess field;
    std::unique_ptr<test::CompositorPointer> pointer;
    WaylandLayerSurfaces layers;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QString typed = QStringLiteral("fixture");

    // The steps of `start` that did not pass, for the failure to say.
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
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.layerSurfaces = layers;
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
        return keyboard.tap(layerTestKeyA) && field.waitForText(typed);
    }
    QmlRecorderPanel* pill() const { return dynamic_cast<QmlRecorderPanel*>(app->miniRecorder()->panel()); }
    // `start`, and the pill's panel, window and layer surface.
    QmlRecorderPanel* panel = nullptr;
    QQuickWindow* pillWindow = nullptr;
    LayerSurfacePresenter* pillSurface = nullptr;
    bool startWithThePill()
    {
        if (!start())
            return false;
        panel = pill();
        if (!panel)
            return fail("the pill is not a QML panel");
        pillWindow = panel->window();
        pillSurface = panel->layerSurface();
        return pillSurface || fail("the pill was not given a layer surface");
    }
};

} // namespace

TEST(WaylandPanelsDesktopTest, ThePillIsALayerSurfaceThatAnswersThePointerAndLeavesTheKeyboardToTheField)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    // The keyboard first, so that the field has its keymap from the start rather than being handed it around the
    // first key.
    test::CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.start());
    // A native Wayland field has the keyboard: the compositor focuses its window.
    test::TextFieldFixtureProcess field;
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    field.process.setProcessEnvironment(native);
    ASSERT_TRUE(field.start());
    ASSERT_TRUE(waitUntil([] { return test::swayFocusedApplication() == QLatin1String("orvix_platformTests"); }))
        << "the compositor did not focus the field's window";
    ASSERT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixturea"));
    // A pointer device, before the application's surfaces ask the seat for theirs.
    test::CompositorPointer pointer(screen->geometry().size());
    ASSERT_TRUE(pointer.isReady()) << "the compositor offers no virtual pointer";
    ASSERT_TRUE(pointer.moveTo(QPoint(5, 5)));

    WaylandLayerSurfaces layers;
    ASSERT_TRUE(layers.isAvailable()) << "the compositor offers no layer shell";
    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    platform.layerSurfaces = layers;
    auto app = std::make_unique<OrvixApp>(platform);
    app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app->appState()->beginMainWindowActivationSuppression(false);
    app->start();

    // The pill at rest, on the overlay layer: its window is never mapped.
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app->miniRecorder()->panel());
    ASSERT_NE(panel, nullptr);
    QQuickWindow* pill = panel->window();
    LayerSurfacePresenter* surface = panel->layerSurface();
    ASSERT_NE(surface, nullptr) << "the pill was not given a layer surface";
    ASSERT_TRUE(waitUntil([&] {
        return surface->isShown() && surface->lastFrame().size() == pill->size() && pill->size() == QSize(38, 10);
    })) << pill->width()
        << "x" << pill->height();
    EXPECT_FALSE(pill->isVisible()) << "the pill's X window was shown as well";
    ASSERT_TRUE(layers.roundTrip());
    const QImage shown = test::compositorScreenshot(dir);
    ASSERT_FALSE(shown.isNull()) << "grim could not read the output";
    // The output around the pill, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(shown.copy(pill->geometry().adjusted(-200, -60, 200, 20).intersected(shown.rect()))
                        .save(QDir(folder).filePath(QStringLiteral("mini-recorder-layer-surface-sway.png"))));
    }
    surface->hide();
    ASSERT_TRUE(layers.roundTrip());
    const QImage under = test::compositorScreenshot(dir);
    ASSERT_FALSE(under.isNull());
    const QRect frame = pill->geometry();
    ASSERT_TRUE(shown.rect().contains(frame)) << "the pill lies outside the output";
    EXPECT_GT(test::largestPictureChange(shown, under, frame), 20) << "the output shows no pill where it should be";
    EXPECT_LE(test::layerBlendDifference(shown, under, surface->lastFrame(), frame.topLeft()), 3)
        << "the output's pixels there are not the pill's";
    surface->show();
    ASSERT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaa"));

    // The pointer over it expands it, and a click on its microphone starts a dictation.
    ASSERT_TRUE(pointer.moveTo(frame.center()));
    // At rest: the manager's resize ended and so did the window's own motion, which a busy main thread leaves
    // behind the manager's clock; until then the content is still moving within the window, and a click aimed at
    // where a control will be lands on whatever is there. The compositor has the expanded frame, so that the
    // click lands on it.
    ASSERT_TRUE(waitUntil([&] {
        return pill->size() == QSize(150, 36) && !app->miniRecorder()->isAnimating() && !panel->isMoving()
            && surface->isCurrent();
    })) << pill->width()
        << "x" << pill->height();
    ASSERT_TRUE(layers.roundTrip());
    ASSERT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaaa")) << "the pointer took the keyboard";
    QQuickItem* mic = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderMicButton"));
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(mic->isVisible());
    // The items lie in the presenter's offscreen window, which stands where the pill's window is.
    const QPoint onMic = mic->mapToGlobal(QPointF(mic->width() / 2, mic->height() / 2)).toPoint();
    ASSERT_TRUE(pill->geometry().contains(onMic)) << onMic.x() << "," << onMic.y();
    // The session has no microphone: the recording begins and fails at once (on a busy machine it may fail before
    // it is under way), so any start is heard as it comes.
    DictationOrchestrator& orchestrator = app->dictation().orchestrator;
    bool recorded = false;
    QObject watching;
    QObject::connect(&orchestrator, &DictationOrchestrator::stateChanged, &watching,
        [&] { recorded = recorded || orchestrator.state() != DictationState::idle; });
    ASSERT_TRUE(pointer.click(onMic));
    EXPECT_TRUE(waitUntil([&] { return recorded; }))
        << "the click on the microphone started no dictation: " << orchestrator.state().rawValue().toStdString();
    // The field has kept the keyboard through the click.
    EXPECT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaaaa")) << field.text.toStdString();
    orchestrator.cancelDictation(DictationInitiator::app);
    EXPECT_TRUE(waitUntil([&] { return orchestrator.state() == DictationState::idle; }));

    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandPanelsDesktopTest, TheModeListOpensOnTheLayerBesideThePillAndAClickChoosesAModeWithoutTakingTheKeyboard)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QmlRecorderPanel* panel = desktop.panel;
    QQuickWindow* pill = desktop.pillWindow;
    LayerSurfacePresenter* pillSurface = desktop.pillSurface;
    ASSERT_TRUE(waitUntil([&] { return pillSurface->isShown() && pillSurface->lastFrame().size() == pill->size(); }));

    // The pointer expands the pill, and a click on its mode button opens the list.
    ASSERT_TRUE(desktop.pointer->moveTo(pill->geometry().center()));
    ASSERT_TRUE(waitUntil([&] {
        return pill->size() == QSize(150, 36) && !desktop.app->miniRecorder()->isAnimating() && !panel->isMoving()
            && pillSurface->isCurrent();
    })) << pill->width()
        << "x" << pill->height();
    QQuickItem* modeButton = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* button : pill->findChildren<QQuickItem*>(QStringLiteral("miniRecorderModeButton"))) {
            if (button->isVisible())
                modeButton = button;
        }
        return modeButton != nullptr;
    }));
    MiniRecorderWindowModel& model = *desktop.app->miniRecorderModel();
    const QList<MiniRecorderWindowModel::Mode> modes = model.orderedModes();
    ASSERT_GE(modes.size(), 2);
    ASSERT_TRUE(desktop.pointer->click(modeButton->mapToGlobal(modeButton->boundingRect().center()).toPoint()));
    QPointer<FloatingPanel> list;
    ASSERT_TRUE(waitUntil([&] { return model.showModeSelector() && (list = test::shownModeList()) != nullptr; }))
        << "the click on the mode button opened no list";
    // Opened by the pointer, it takes no keyboard: the field still has it.
    EXPECT_TRUE(desktop.type()) << "the mode list took the keyboard from the field";
    EXPECT_EQ(test::swayFocusedApplication(), QLatin1String("orvix_platformTests"));

    // It lies on the overlay layer, its window never mapped, next to the pill, and the output shows its pixels.
    LayerSurfacePresenter* listSurface = list->layerSurface();
    ASSERT_NE(listSurface, nullptr) << "the mode list is a window, not a layer surface";
    EXPECT_FALSE(list->isVisible()) << "the mode list's window was shown as well";
    // The pill's tooltip, which fades in above it a moment after the pointer came, where the list opens, has gone
    // with the pointer on the mode button: nothing but the list changes there from now on.
    const auto noTooltip = [&] {
        const MiniRecorderPanel* tooltip = desktop.app->miniRecorder()->tooltipWindow();
        return tooltip == nullptr || !tooltip->isVisible();
    };
    ASSERT_TRUE(waitUntil([&] { return listSurface->isCurrent() && !list->size().isEmpty() && noTooltip(); }));
    const QRect listFrame = list->geometry();
    const QRect pillFrame = pill->geometry();
    EXPECT_LE(
        std::min(std::abs(listFrame.bottom() - pillFrame.top()), std::abs(listFrame.top() - pillFrame.bottom())), 20)
        << "the list is not above or under the pill";
    EXPECT_TRUE(listFrame.left() <= pillFrame.right() && pillFrame.left() <= listFrame.right())
        << "the list is not beside the pill";
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage shown = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(shown.isNull());
    ASSERT_TRUE(shown.rect().contains(listFrame)) << "the list lies outside the output";
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(shown.copy(listFrame.united(pillFrame).adjusted(-40, -40, 40, 40).intersected(shown.rect()))
                        .save(QDir(folder).filePath(QStringLiteral("mode-list-layer-surface-sway.png"))));
    }
    // What lies under it, taken at once with the list's surface hidden (a picture from before the click may hold
    // some of the tooltip, gone since).
    const QImage drawn = listSurface->lastFrame();
    listSurface->hide();
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage under = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(under.isNull());
    listSurface->show();
    EXPECT_GT(test::largestPictureChange(shown, under, listFrame), 20) << "the output shows no list where it should be";
    QPoint worst;
    EXPECT_LE(test::layerBlendDifference(shown, under, drawn, listFrame.topLeft(), {}, &worst), 3)
        << "the output's pixels there are not the list's, at " << worst.x() << "," << worst.y() << " of the list at "
        << listFrame.x() << "," << listFrame.y() << " " << listFrame.width() << "x" << listFrame.height();
    ASSERT_TRUE(waitUntil([&] { return listSurface->isCurrent(); }));

    // The mode button again closes it, and opens it once more. The pill lays itself out again as the list comes and
    // goes (its width follows what it shows), so the mode button may move from under the pointer: it is found again
    // once the pill is at rest (its manager's resize and its window's own motion both ended) and drawn as it is, the
    // pointer moved onto it, and clicked where it is then.
    const auto pillAtRest
        = [&] { return !desktop.app->miniRecorder()->isAnimating() && !panel->isMoving() && pillSurface->isCurrent(); };
    const auto onModeButton = [&] { return modeButton->mapToGlobal(modeButton->boundingRect().center()).toPoint(); };
    const auto clickModeButton = [&] {
        return waitUntil(pillAtRest) && desktop.pointer->moveTo(onModeButton()) && waitUntil(pillAtRest)
            && desktop.layers.roundTrip() && desktop.pointer->click(onModeButton());
    };
    ASSERT_TRUE(clickModeButton());
    // The list closed stays closed: the panel goes once it has, and what follows needs the next one.
    ASSERT_TRUE(waitUntil([&] { return !model.showModeSelector() && test::shownModeList() == nullptr; }))
        << "the mode button did not close the list";
    ASSERT_TRUE(clickModeButton());
    ASSERT_TRUE(waitUntil([&] { return model.showModeSelector() && (list = test::shownModeList()) != nullptr; }))
        << "the second click on the mode button opened no list";
    ASSERT_NE(list->layerSurface(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->layerSurface()->isCurrent(); }));
    ASSERT_TRUE(desktop.layers.roundTrip());

    // A click on another mode's row chooses it and closes the list; the field keeps the keyboard.
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = layerTestOtherModeRow(*list)) != nullptr; }));
    const QUuid chosen(row->property("modelData").toMap().value(QStringLiteral("id")).toString());
    // Where the row is once the list and the pill are at rest, the pointer moved onto it first.
    const auto onRow = [&] { return row->mapToGlobal(row->boundingRect().center()).toPoint(); };
    ASSERT_TRUE(waitUntil([&] { return list && pillAtRest() && list->layerSurface()->isCurrent(); }))
        << "the list went by itself";
    ASSERT_TRUE(listFrame.contains(onRow())) << onRow().x() << "," << onRow().y();
    ASSERT_TRUE(desktop.pointer->moveTo(onRow()));
    ASSERT_TRUE(waitUntil([&] { return list && pillAtRest() && list->layerSurface()->isCurrent(); }))
        << "the list went by itself";
    ASSERT_TRUE(desktop.layers.roundTrip());
    ASSERT_TRUE(desktop.pointer->click(onRow()));
    DictationOrchestrator& orchestrator = desktop.app->dictation().orchestrator;
    EXPECT_TRUE(waitUntil([&] {
        return orchestrator.activeTranscriptionMode() && orchestrator.activeTranscriptionMode()->id() == chosen;
    })) << "the click on the row chose no mode";
    EXPECT_TRUE(waitUntil([&] { return !model.showModeSelector() && test::shownModeList() == nullptr; }))
        << "the list stayed up after the choice";
    EXPECT_TRUE(desktop.type()) << "the click on the list took the keyboard from the field";
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

TEST(WaylandPanelsDesktopTest, OnAnOutputOfScaleTwoThePillIsDrawnAtTheOutputsPixelsAndKeepsItsSize)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    // The output scaled before the application starts: XWayland's screen is the output's size in points, and
    // the pill is drawn at two pixels a point.
    const QSize points = QGuiApplication::primaryScreen()->geometry().size();
    struct OutputScale {
        static bool set(const char* scale)
        {
            return QProcess::execute(QStringLiteral("swaymsg"),
                       {QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("scale"),
                           QLatin1String(scale)})
                == 0;
        }
        ~OutputScale() { set("1"); }
    } scaled;
    ASSERT_TRUE(OutputScale::set("2")) << "sway did not scale its output";
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::primaryScreen()->geometry().size() == points / 2; }))
        << "XWayland's screen did not become the output's size in points";
    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QQuickWindow* pill = desktop.pillWindow;
    LayerSurfacePresenter* surface = desktop.pillSurface;
    ASSERT_TRUE(waitUntil([&] {
        const QImage& frame = surface->lastFrame();
        return pill->size() == QSize(38, 10) && frame.devicePixelRatio() == 2 && frame.size() == pill->size() * 2
            && surface->isCurrent();
    })) << "the pill was not drawn at the output's scale: "
        << surface->lastFrame().width() << "x" << surface->lastFrame().height();
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage shown = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(shown.isNull()) << "grim could not read the output";
    ASSERT_EQ(shown.size(), points) << "grim did not read the output's pixels";
    const QImage frame = surface->lastFrame();
    const QPoint origin = pill->geometry().topLeft() * 2;
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(shown.copy(QRect(origin, frame.size()).adjusted(-200, -60, 200, 20).intersected(shown.rect()))
                        .save(QDir(folder).filePath(QStringLiteral("mini-recorder-layer-surface-sway-scale-2.png"))));
    }
    surface->hide();
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage under = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(under.isNull());
    ASSERT_TRUE(shown.rect().contains(QRect(origin, frame.size()))) << "the pill lies outside the output";
    EXPECT_GT(test::largestPictureChange(shown, under, QRect(origin, frame.size())), 20)
        << "the output shows no pill where it should be";
    // Each of the frame's pixels is one of the output's: sharp, and of the pill's size in points.
    EXPECT_LE(test::layerBlendDifference(shown, under, frame, origin), 3)
        << "the output's pixels there are not the pill's";
    surface->show();
}

TEST(WaylandPanelsDesktopTest,
    ANotificationSlidesInOnTheLayerWhereItsWindowRestsAndAnswersThePointerWithoutTakingTheKeyboard)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.failure.toStdString();
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage before = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(before.isNull()) << "grim could not read the output";

    desktop.app->panelNotifications().showSuccess(QStringLiteral("Saved"), QStringLiteral("The transcript is saved."));
    QPointer<QWindow> window;
    LayerSurfacePresenter* surface = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The notification goes by itself after a while: only a live one is looked at.
        window = nullptr;
        for (QWindow* candidate : QGuiApplication::allWindows()) {
            if (candidate->objectName() == QLatin1String("panelNotification"))
                window = candidate;
        }
        surface
            = window ? qobject_cast<LayerSurfacePresenter*>(window->property("layerHost").value<QObject*>()) : nullptr;
        return surface && surface->isShown();
    })) << (window ? "the notification is a window, not a layer surface" : "no notification was made");
    auto* model = window->property("model").value<PanelNotificationPanelModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitUntil([&] { return model->phaseName() == QLatin1String("onScreen"); }));
    EXPECT_FALSE(window->isVisible()) << "the notification's window was shown as well";
    EXPECT_TRUE(desktop.type()) << "the notification took the keyboard from the field";

    // The pointer over it holds it up (its countdown stops), so that its pixels stay still to be read.
    const QRect frame = window->geometry();
    ASSERT_TRUE(before.rect().contains(frame)) << "the notification lies outside the output";
    // Near its lower right corner, so that the pointer's picture hides little of it.
    const QPoint onNotification = frame.bottomRight() - QPoint(6, 6);
    ASSERT_TRUE(desktop.pointer->moveTo(onNotification));
    ASSERT_TRUE(waitUntil([&] { return model->isHovered(); })) << "the pointer over the surface did not reach it";
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }));
    const QImage drawn = surface->lastFrame();
    ASSERT_TRUE(desktop.layers.roundTrip());
    const QImage shown = test::compositorScreenshot(desktop.dir);
    ASSERT_FALSE(shown.isNull());
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(shown.copy(frame.adjusted(-40, -40, 40, 40).intersected(shown.rect()))
                        .save(QDir(folder).filePath(QStringLiteral("notification-layer-surface-sway.png"))));
    }
    EXPECT_GT(test::largestPictureChange(shown, before, frame), 20)
        << "the output shows no notification where it should be";
    QPoint worst;
    EXPECT_LE(test::layerBlendDifference(
                  shown, before, drawn, frame.topLeft(), layerTestCursorPicture(onNotification), &worst),
        3)
        << "the output's pixels there are not the notification's, at " << worst.x() << "," << worst.y();
    EXPECT_TRUE(desktop.type()) << "the pointer over the notification took the keyboard from the field";
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}

namespace {

// The application's screens by name and geometry.
QMap<QString, QRect> layerTestScreens()
{
    QMap<QString, QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.insert(screen->name(), screen->geometry());
    return screens;
}

// Changes of the headless compositor's outputs for one test, each taken back at its end (latest first), which
// waits until the application's screens are as they were, so that the next test starts from them.
struct LayerTestOutputs {
    QList<QStringList> undo;
    const QMap<QString, QRect> screens = layerTestScreens();
    static bool sway(const QStringList& arguments)
    {
        return QProcess::execute(QStringLiteral("swaymsg"), arguments) == 0;
    }
    bool change(const QStringList& arguments, const QStringList& back)
    {
        undo.prepend(back);
        return sway(arguments);
    }
    // The output's resolution, `before` again at the end.
    bool resize(const QString& output, QSize before, QSize after)
    {
        const auto resolution = [&](QSize size) {
            return QStringList{QStringLiteral("output"), output, QStringLiteral("resolution"),
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
        };
        return change(resolution(after), resolution(before));
    }
    ~LayerTestOutputs()
    {
        for (const QStringList& arguments : std::as_const(undo))
            sway(arguments);
        EXPECT_TRUE(waitUntil([&] { return layerTestScreens() == screens; })) << "the outputs were not put back";
    }
};

// The compositor's outputs by name, in its order.
QStringList layerTestSwayOutputs()
{
    QProcess outputs;
    outputs.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")});
    if (!outputs.waitForFinished(int(test::hangGuard.count())))
        return {};
    QStringList names;
    for (const QJsonValue output : QJsonDocument::fromJson(outputs.readAllStandardOutput()).array()) {
        if (output.toObject().value(QStringLiteral("active")).toBool())
            names.append(output.toObject().value(QStringLiteral("name")).toString());
    }
    return names;
}

// The application's screen with that geometry (XWayland lays its screens out at the outputs' places).
QScreen* layerTestScreenAt(const QRect& geometry)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == geometry)
            return screen;
    }
    return nullptr;
}

// Puts the pill's window at `frame` on the screen of `screenGeometry` and waits until its surface shows it there.
bool layerTestPillPutAt(
    QmlRecorderPanel& panel, LayerSurfacePresenter& surface, const QRect& frame, const QRect& screenGeometry)
{
    panel.setFrame(QRectF(frame), {});
    QQuickWindow* pill = panel.window();
    return waitUntil([&] {
        return pill->geometry() == frame && pill->screen() == layerTestScreenAt(screenGeometry) && surface.isCurrent();
    });
}

// What the compositor shows on one output now.
QImage layerTestOutputScreenshot(const QTemporaryDir& dir, const QString& output)
{
    const QString path = dir.filePath(QStringLiteral("output-%1.png").arg(output));
    QFile::remove(path);
    if (QProcess::execute(QStringLiteral("grim"), {QStringLiteral("-o"), output, path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// A panel's frame on the output against what the output shows there without it: the output's pixels are the
// panel's there. `origin` is the frame's place in the output's picture.
void expectLayerPanelShown(const QTemporaryDir& dir, WaylandLayerSurfaces& layers, LayerSurfacePresenter& surface,
    const QString& output, QPoint origin)
{
    ASSERT_TRUE(layers.roundTrip());
    const QImage shown = layerTestOutputScreenshot(dir, output);
    ASSERT_FALSE(shown.isNull()) << "grim could not read the output " << output.toStdString();
    const QImage frame = surface.lastFrame();
    surface.hide();
    ASSERT_TRUE(layers.roundTrip());
    const QImage under = layerTestOutputScreenshot(dir, output);
    surface.show();
    ASSERT_FALSE(under.isNull());
    const QRect onOutput(origin, frame.size());
    ASSERT_TRUE(shown.rect().contains(onOutput)) << "the panel lies outside the output";
    EXPECT_GT(test::largestPictureChange(shown, under, onOutput), 20) << "the output shows no panel where it should be";
    EXPECT_LE(test::layerBlendDifference(shown, under, frame, origin), 3)
        << "the output's pixels there are not the panel's";
}

} // namespace

TEST(WaylandPanelsDesktopTest, WhenTheOutputChangesSizeThePillIsPlacedAgainWhereTheNewSizePutsIt)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    LayerTestOutputs outputs;
    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QmlRecorderPanel* panel = desktop.panel;
    QQuickWindow* pill = desktop.pillWindow;
    LayerSurfacePresenter* surface = desktop.pillSurface;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString output = layerTestSwayOutputs().value(0);
    ASSERT_FALSE(output.isEmpty()) << "sway names no output";
    const QSize before = screen->geometry().size();
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(38, 10) && !panel->isMoving() && surface->isCurrent(); }));
    // Centred across, at its gap above the bottom edge.
    const QRect first = pill->geometry();
    const int gap = before.height() - (first.y() + first.height());
    ASSERT_LE(std::abs(first.x() - (before.width() - first.right() - 1)), 1);

    const QSize after(1024, 640);
    ASSERT_TRUE(outputs.resize(output, before, after)) << "sway did not resize its output";
    ASSERT_TRUE(waitUntil([&] { return screen->geometry().size() == after; }))
        << "XWayland's screen did not take the output's new size";
    // Placed again for the new size (centred, its gap to the bottom the same share of the height), and the surface
    // given the placement that the new output's geometry makes.
    const double newGap = gap * double(after.height()) / double(before.height());
    const auto placedForNewSize = [&] {
        const QRect frame = pill->geometry();
        return frame.size() == QSize(38, 10) && std::abs(after.height() - (frame.y() + frame.height()) - newGap) <= 1
            && std::abs(frame.x() - (after.width() - frame.right() - 1)) <= 1;
    };
    EXPECT_TRUE(waitUntil([&] { return placedForNewSize() && !panel->isMoving() && surface->isCurrent(); }))
        << "the pill stayed at " << pill->x() << "," << pill->y() << " on the output of " << after.width() << "x"
        << after.height() << "; moving " << panel->isMoving() << ", surface shown " << surface->isShown()
        << ", its frame " << surface->lastFrame().width() << "x" << surface->lastFrame().height() << ", current "
        << surface->isCurrent();
    // The output shows it there.
    expectLayerPanelShown(desktop.dir, desktop.layers, *surface, output, pill->geometry().topLeft());
}

// The output changes size while the mode list is open beside the recording pill and a notification rests in its
// corner: the pill is placed again, the list goes with it, and the notification goes to the new top right corner, the
// output showing each there.
TEST(WaylandPanelsDesktopTest, WhenTheOutputChangesSizeTheOpenModeListFollowsThePillAndANotificationItsCorner)
{
    if (!inPrivateWaylandPanelsSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandPanelsDesktopTest.InAPrivateWaylandSession)";
    LayerTestOutputs outputs;
    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QmlRecorderPanel* panel = desktop.panel;
    QQuickWindow* pill = desktop.pillWindow;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString output = layerTestSwayOutputs().value(0);
    ASSERT_FALSE(output.isEmpty()) << "sway names no output";
    OrvixApp& app = *desktop.app;

    // Recording, the pill hosts the list without the pointer over it; opened by a click, it takes no keys.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    MiniRecorderWindowModel& model = *app.miniRecorderModel();
    ASSERT_TRUE(waitUntil([&] { return model.showRecordingContent() && !panel->isMoving(); }));
    model.toggleModeSelector();
    QPointer<FloatingPanel> list;
    ASSERT_TRUE(waitUntil([&] { return (list = test::shownModeList()) != nullptr && list->layerSurface(); }))
        << "the list did not open on the layer";

    PanelNotificationData data;
    data.title = QStringLiteral("Saved");
    data.message = QStringLiteral("The transcript is saved.");
    data.duration = 0; // stays until dismissed, its pixels still
    app.panelNotifications().show(data);
    PanelNotificationPanelModel* notice = app.panelNotifications().panel(data.id);
    ASSERT_NE(notice, nullptr);
    QPointer<QWindow> noticeWindow;
    for (QWindow* candidate : QGuiApplication::allWindows()) {
        if (candidate->objectName() == QLatin1String("panelNotification")
            && candidate->property("model").value<QObject*>() == notice)
            noticeWindow = candidate;
    }
    ASSERT_NE(noticeWindow, nullptr);
    auto* noticeSurface = qobject_cast<LayerSurfacePresenter*>(noticeWindow->property("layerHost").value<QObject*>());
    ASSERT_NE(noticeSurface, nullptr) << "the notification is a window, not a layer surface";

    // The list's left edge 6 pt right of the pill's, 5 pt above it or under it; the notification 20 pt in from the
    // top right corner of the screen's work area.
    QString seen;
    const auto inPlace = [&] {
        if (!list || !list->layerSurface() || panel->isMoving() || app.miniRecorder()->isAnimating())
            return false;
        const QRect pillFrame = pill->geometry();
        const QRect listFrame = list->geometry();
        const QRect noticeFrame = noticeWindow->geometry();
        const QRect area = screen->availableGeometry();
        seen = QStringLiteral("the pill at %1,%2, the list at %3,%4 %5x%6, the notification at %7,%8 %9x%10")
                   .arg(pillFrame.x())
                   .arg(pillFrame.y())
                   .arg(listFrame.x())
                   .arg(listFrame.y())
                   .arg(listFrame.width())
                   .arg(listFrame.height())
                   .arg(noticeFrame.x())
                   .arg(noticeFrame.y())
                   .arg(noticeFrame.width())
                   .arg(noticeFrame.height());
        const bool listBeside = std::abs(listFrame.x() - (pillFrame.x() + 6)) <= 1
            && (std::abs(listFrame.bottom() + 1 - (pillFrame.y() - 5)) <= 1
                || std::abs(listFrame.y() - (pillFrame.bottom() + 1 + 5)) <= 1);
        const bool noticeInCorner = std::abs(noticeFrame.right() + 1 - (area.right() + 1 - 20)) <= 1
            && std::abs(noticeFrame.y() - (area.y() + 20)) <= 1;
        return listBeside && noticeInCorner && notice->phaseName() == QLatin1String("onScreen")
            && list->layerSurface()->isCurrent() && noticeSurface->isCurrent();
    };
    ASSERT_TRUE(waitUntil(inPlace)) << seen.toStdString();

    const QSize before = screen->geometry().size();
    const QSize after(1024, 640);
    ASSERT_TRUE(outputs.resize(output, before, after)) << "sway did not resize its output";
    ASSERT_TRUE(waitUntil([&] { return screen->geometry().size() == after; }))
        << "XWayland's screen did not take the output's new size";
    EXPECT_TRUE(waitUntil([&] { return screen->geometry().size() == after && inPlace(); }))
        << "after the resize " << seen.toStdString();
    ASSERT_TRUE(model.showModeSelector()) << "the list closed";
    expectLayerPanelShown(desktop.dir, desktop.layers, *list->layerSurface(), output, list->geometry().topLeft());
    expectLayerPanelShown(desktop.dir, desktop.layers, *noticeSurface, output, noticeWindow->geometry().topLeft());
    EXPECT_TRUE(desktop.type()) << "the panels took the keyboard from the field";

    model.closeModeSelector();
    app.panelNotifications().dismissNotification(data.id);
    orchestrator.setState(DictationState::idle);
}

TEST(WaylandPanelsDesktopTest, OnTwoOutputsThePillShowsOnTheOutputOfItsScreen)
{
    // The headless compositor makes an output but cannot take one away ("Failed to commit output" on disabling it),
    // so this test runs in a session of its own, which ends with it.
    if (!inPrivateWaylandPanelsSession() || !qEnvironmentVariableIsSet("ORVIX_WAYLAND_TWO_OUTPUTS"))
        GTEST_SKIP() << "runs in a Wayland session of its own "
                        "(WaylandPanelsDesktopTest.TwoOutputsInAPrivateWaylandSession)";
    // A second output to the right of the first; the application's screens follow them.
    const QStringList before = layerTestSwayOutputs();
    ASSERT_EQ(before.size(), 1);
    const QString first = before.first();
    const QRect firstGeometry = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(firstGeometry.topLeft(), QPoint(0, 0));
    // The first output keeps its place: sway would otherwise lay it out after the one placed by hand.
    ASSERT_TRUE(LayerTestOutputs::sway(
        {QStringLiteral("output"), first, QStringLiteral("position"), QStringLiteral("0"), QStringLiteral("0")}));
    ASSERT_TRUE(LayerTestOutputs::sway({QStringLiteral("create_output")})) << "sway made no second output";
    QString name;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList now = layerTestSwayOutputs();
        name = now.size() == 2 ? now.at(now.at(0) == first ? 1 : 0) : QString();
        return !name.isEmpty();
    })) << "sway shows no second output";
    const QRect secondGeometry(firstGeometry.right() + 1, 0, 800, 600);
    ASSERT_TRUE(
        LayerTestOutputs::sway({QStringLiteral("output"), name, QStringLiteral("resolution"), QStringLiteral("800x600"),
            QStringLiteral("position"), QString::number(secondGeometry.x()), QStringLiteral("0")}));
    ASSERT_TRUE(waitUntil([&] { return layerTestScreenAt(secondGeometry) && layerTestScreenAt(firstGeometry); }))
        << "the application's screens are not where the outputs are";

    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QmlRecorderPanel* panel = desktop.panel;
    QQuickWindow* pill = desktop.pillWindow;
    LayerSurfacePresenter* surface = desktop.pillSurface;
    ASSERT_TRUE(waitUntil([&] { return !panel->isMoving() && surface->isCurrent(); }));

    // Put on the second screen, near its lower left corner, the pill shows on that output there.
    const QRect onSecond(secondGeometry.topLeft() + QPoint(40, secondGeometry.height() - 60), pill->size());
    ASSERT_TRUE(layerTestPillPutAt(*panel, *surface, onSecond, secondGeometry))
        << "the pill's window did not move to the second screen";
    expectLayerPanelShown(desktop.dir, desktop.layers, *surface, name, onSecond.topLeft() - secondGeometry.topLeft());

    // Back on the first, it shows there again.
    const QRect onFirst(firstGeometry.topLeft() + QPoint(60, 50), pill->size());
    ASSERT_TRUE(layerTestPillPutAt(*panel, *surface, onFirst, firstGeometry))
        << "the pill's window did not move back to the first screen";
    expectLayerPanelShown(desktop.dir, desktop.layers, *surface, first, onFirst.topLeft() - firstGeometry.topLeft());
}

namespace {

// The compositor's active outputs by name, with their places.
QMap<QString, QRect> layerTestSwayOutputPlaces()
{
    QProcess outputs;
    outputs.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")});
    if (!outputs.waitForFinished(int(test::hangGuard.count())))
        return {};
    QMap<QString, QRect> places;
    for (const QJsonValue output : QJsonDocument::fromJson(outputs.readAllStandardOutput()).array()) {
        const QJsonObject described = output.toObject();
        const QJsonObject rect = described.value(QStringLiteral("rect")).toObject();
        if (described.value(QStringLiteral("active")).toBool())
            places.insert(described.value(QStringLiteral("name")).toString(),
                QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                    rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt()));
    }
    return places;
}

} // namespace

// An output unplugged under the pill: the compositor closes the pill's surface, which is made anew on the output that
// remains, where the pill's manager places the pill; its window never shows. The session's compositor runs on
// sway's Wayland back end inside another sway, each output a window there, which unplugs the output when it closes.
TEST(WaylandPanelsDesktopTest, WhenAnOutputIsUnpluggedThePillIsMadeAnewOnTheOutputThatRemains)
{
    if (!inPrivateWaylandPanelsSession() || !qEnvironmentVariableIsSet("ORVIX_OUTER_SWAYSOCK"))
        GTEST_SKIP() << "runs in a Wayland session of its own "
                        "(WaylandPanelsDesktopTest.UnpluggedOutputInAPrivateWaylandSession)";
    QMap<QString, QRect> places;
    ASSERT_TRUE(waitUntil([&] {
        places = layerTestSwayOutputPlaces();
        return places.size() == 2 && layerTestScreenAt(places.first()) && layerTestScreenAt(places.last());
    })) << "the application's screens are not where the two outputs are: "
        << [&] {
               QString told;
               for (auto place = places.cbegin(); place != places.cend(); ++place)
                   told += QStringLiteral("%1 at %2,%3 %4x%5; ")
                               .arg(place.key())
                               .arg(place->x())
                               .arg(place->y())
                               .arg(place->width())
                               .arg(place->height());
               for (QScreen* screen : QGuiApplication::screens())
                   told += QStringLiteral("screen %1 at %2,%3 %4x%5; ")
                               .arg(screen->name())
                               .arg(screen->geometry().x())
                               .arg(screen->geometry().y())
                               .arg(screen->geometry().width())
                               .arg(screen->geometry().height());
               return told.toStdString();
           }();
    const QString kept = places.firstKey();
    const QString unplugged = places.lastKey();
    const QRect keptGeometry = places.value(kept);
    const QRect unpluggedGeometry = places.value(unplugged);

    LayerTestDesktop desktop;
    ASSERT_TRUE(desktop.startWithThePill()) << desktop.failure.toStdString();
    QmlRecorderPanel* panel = desktop.panel;
    QQuickWindow* pill = desktop.pillWindow;
    // Held weakly: a lost surface's presenter goes.
    QPointer<LayerSurfacePresenter> surface = desktop.pillSurface;
    ASSERT_TRUE(waitUntil([&] { return !panel->isMoving() && surface->isCurrent(); }));

    // On the output that goes, near its lower left corner.
    const QRect onUnplugged(unpluggedGeometry.topLeft() + QPoint(40, unpluggedGeometry.height() - 60), pill->size());
    ASSERT_TRUE(layerTestPillPutAt(*panel, *surface, onUnplugged, unpluggedGeometry))
        << "the pill's window did not move to the second screen";
    expectLayerPanelShown(
        desktop.dir, desktop.layers, *surface, unplugged, onUnplugged.topLeft() - unpluggedGeometry.topLeft());

    ASSERT_EQ(QProcess::execute(QStringLiteral("swaymsg"),
                  {QStringLiteral("-s"), qEnvironmentVariable("ORVIX_OUTER_SWAYSOCK"),
                      QStringLiteral("[title=\"wlroots - %1\"] kill").arg(unplugged)}),
        0)
        << "the outer compositor did not close the output's window";
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == 1; }))
        << "the application's screen of the unplugged output stayed";
    EXPECT_TRUE(waitUntil([&] {
        return !surface || (keptGeometry.contains(pill->geometry()) && !panel->isMoving() && surface->isCurrent());
    }));
    ASSERT_NE(surface, nullptr) << "the pill lost its layer surface";
    EXPECT_TRUE(keptGeometry.contains(pill->geometry()) && surface->isCurrent())
        << "the pill is at " << pill->x() << "," << pill->y() << ", its surface shown " << surface->isShown()
        << ", current " << surface->isCurrent();
    EXPECT_EQ(panel->layerSurface(), surface.data());
    EXPECT_FALSE(pill->isVisible()) << "the pill's X window took the surface's place";
    expectLayerPanelShown(
        desktop.dir, desktop.layers, *surface, kept, pill->geometry().topLeft() - keptGeometry.topLeft());
}
