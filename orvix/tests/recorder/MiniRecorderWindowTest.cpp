#include "FakePlatform.h"
#include "LayerSurfaces.h"
#include "TestSupport.h"
#include "capture/AudioRecordingService.h"
#include "dictation/DictationServices.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "recorder/ShownModeList.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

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

// Starts the application as after its onboarding and waits for the pill to show.
QQuickWindow* startShowingThePill(OrvixApp& app)
{
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    QQuickWindow* pill = nullptr;
    return waitUntil([&] {
        pill = pillWindow(app);
        return pill && pill->isVisible();
    })
        ? pill
        : nullptr;
}

// Whether the pill has come to rest at `size`: the window at that size, its capsule filling it, and no
// motion left (the window takes the larger size at once while the capsule still moves within it).
bool pillRestsAt(OrvixApp& app, QQuickWindow* pill, QSize size)
{
    const auto* capsule = pill->findChild<QQuickItem*>("miniRecorderCapsule");
    return capsule && pill->size() == size && QSizeF(capsule->width(), capsule->height()) == QSizeF(size)
        && capsule->position() == QPointF(0, 0) && !app.miniRecorder()->isAnimating();
}

// Saves the window as the screenshot `name` when ORVIX_SCREENSHOT_DIR asks for them.
void savePillScreenshot(QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window)
        return;
    // A frame drawn at the window's present size first: grabWindow() reads the last one.
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    EXPECT_TRUE(waitUntil([&] { return swapped.count() > 0; }));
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
        QQuickWindow* pill = startShowingThePill(app);
        ASSERT_NE(pill, nullptr);
        EXPECT_TRUE(pill->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(pill->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(platform.screens->allWorkspaceWindows.contains(pill));
        EXPECT_EQ(pill->size(), QSize(38, 10));
        savePillScreenshot(pill, "mini-recorder-idle.png");

        // The pointer on the pill expands it.
        QTest::mouseMove(pill, QPoint(19, 5));
        ASSERT_TRUE(waitUntil([&] { return app.miniRecorderModel()->isPointerInside(); }));
        ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(150, 36)); }));
        EXPECT_EQ(app.miniRecorder()->currentState(), MiniRecorderWindowState::hovering);
        savePillScreenshot(pill, "mini-recorder-hovered.png");

        DictationOrchestrator& orchestrator = app.dictation().orchestrator;
        orchestrator.setState(DictationState::recording);
        EXPECT_TRUE(app.miniRecorderModel()->showRecordingContent());
        ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(270, 36)); }));
        savePillScreenshot(pill, "mini-recorder-recording.png");

        orchestrator.setState(DictationState::transcribing);
        ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(100, 32)); }));
        savePillScreenshot(pill, "mini-recorder-transcribing.png");

        // Showing and resizing the pill moved no keyboard focus to it.
        EXPECT_NE(QGuiApplication::focusWindow(), pill);

        // With the pointer gone, the pill folds back to rest (over it, it would stay expanded).
        QTest::mouseMove(pill, QPoint(-40, -40));
        ASSERT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->isPointerInside(); }));
        orchestrator.setState(DictationState::idle);
        ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(38, 10)); }));

        // The live preview hides the pill while it shows (in its hosted window, once the tray item is up).
        ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); }));
        app.previewDisplay()->beginSession(true);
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

// The first frame that draws the controls, the time, the level bars and the working bars in the pill's window makes
// what they are drawn with, and a dictation's first change of size waits for its frame while the main thread is held.
// So all of it is drawn once, out of sight, when the pill first shows, and then goes; the first dictation makes no
// window and draws it no more.
TEST(MiniRecorderWindowTest, ThePillHasDrawnWhatADictationShowsBeforeTheFirstDictation)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    QQuickWindow* pill = pillWindow(app);
    ASSERT_NE(pill, nullptr) << "the pill's window is made when the application starts";
    ASSERT_FALSE(pill->isVisible());
    auto* rehearsal = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderRehearsal"));
    ASSERT_NE(rehearsal, nullptr) << "the pill has nothing drawn ahead of a dictation";
    // Whether a frame was on the screen while the rehearsal's items were in the scene.
    bool drawnWithRehearsal = false;
    QObject::connect(
        pill, &QQuickWindow::frameSwapped, pill,
        [&] {
            if (!rehearsal->childItems().isEmpty())
                drawnWithRehearsal = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible() && pill->property("contentRehearsed").toBool(); }));
    EXPECT_TRUE(drawnWithRehearsal) << "the rehearsal went before a frame showed it";
    ASSERT_TRUE(waitUntil([&] { return rehearsal->childItems().isEmpty(); })) << "the rehearsal stays in the scene";
    EXPECT_TRUE(rehearsal->y() >= pill->findChild<QQuickItem*>("miniRecorderCapsule")->height())
        << "the rehearsal lies within the capsule";

    const qsizetype windowsBefore = QGuiApplication::allWindows().size();
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(270, 36)); }));
    orchestrator.setState(DictationState::transcribing);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(100, 32)); }));
    EXPECT_TRUE(rehearsal->childItems().isEmpty());
    orchestrator.setState(DictationState::idle);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(38, 10)); }));
    EXPECT_EQ(QGuiApplication::allWindows().size(), windowsBefore) << "the dictation made a window";
}

// A change of size moves the capsule within one window: resizing the window at each step would hold the main
// thread until each step was drawn. The window takes the room of both frames once and its final frame at the
// end; in between only the capsule moves, and the panel reports where it is drawn.
TEST(MiniRecorderWindowTest, TheCapsuleChangesSizeWithinOneWindowAndTheWindowEndsAtItsFrame)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    QQuickWindow* pill = startShowingThePill(app);
    auto* capsule = pill ? pill->findChild<QQuickItem*>("miniRecorderCapsule") : nullptr;
    ASSERT_NE(capsule, nullptr);
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(270, 36)); }));
    const QRect recording = pill->geometry();

    // At each step of the capsule: where the panel says it is drawn, and the window's frame then.
    struct Step {
        QRectF drawn;
        QRect window;
    };
    QList<Step> steps;
    QObject::connect(capsule, &QQuickItem::widthChanged, capsule, [&] {
        steps.append({app.miniRecorder()->panel()->frame(), pill->geometry()});
        EXPECT_EQ(steps.last().drawn.width(), capsule->width());
    });

    orchestrator.setState(DictationState::transcribing);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(100, 32)); }));
    const QRect transcribing = pill->geometry();
    // On the way the capsule was drawn between the two sizes, always within one window frame that holds both.
    QList<QRect> roomsOnTheWay;
    for (const Step& step : steps) {
        if (step.drawn.width() > 100 && step.drawn.width() < 270 && !roomsOnTheWay.contains(step.window))
            roomsOnTheWay.append(step.window);
    }
    ASSERT_EQ(roomsOnTheWay.size(), 1) << "the window changed frame at each step";
    EXPECT_TRUE(roomsOnTheWay.first().contains(recording.united(transcribing)));
    EXPECT_EQ(app.miniRecorder()->panel()->frame(), QRectF(transcribing));
    orchestrator.setState(DictationState::idle);
}

// An open mode list stays at its place beside the pill when the pill moves: a move of its window (as a drag makes)
// and the animated move to another display, whose content moves within a larger window before the window takes the
// final frame.
TEST(MiniRecorderWindowTest, AnOpenModeListStaysBesideThePillWhenThePillMoves)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    QQuickWindow* pill = startShowingThePill(app);
    ASSERT_NE(pill, nullptr);
    MiniRecorderWindowManager& manager = *app.miniRecorder();
    auto* panel = dynamic_cast<QmlRecorderPanel*>(manager.panel());
    ASSERT_NE(panel, nullptr);
    // Recording, the pill hosts the list without the pointer over it (whose leaving would close it).
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return pillRestsAt(app, pill, QSize(270, 36)); }));
    MiniRecorderWindowModel& model = *app.miniRecorderModel();
    model.toggleModeSelector();
    ASSERT_TRUE(model.showModeSelector());

    // The list's left edge 6 pt right of the pill's, 5 pt above the pill or under it (where there is room).
    FloatingPanel* list = nullptr;
    QString seen;
    const auto besideThePill = [&] {
        list = test::shownModeList();
        if (!list || panel->isMoving() || manager.isAnimating())
            return false;
        const QRect pillFrame = pill->geometry();
        const QRect listFrame = list->geometry();
        seen = QStringLiteral("the pill at %1,%2 %3x%4, the list at %5,%6 %7x%8")
                   .arg(pillFrame.x())
                   .arg(pillFrame.y())
                   .arg(pillFrame.width())
                   .arg(pillFrame.height())
                   .arg(listFrame.x())
                   .arg(listFrame.y())
                   .arg(listFrame.width())
                   .arg(listFrame.height());
        const bool above = std::abs(listFrame.y() + listFrame.height() - (pillFrame.y() - 5)) <= 1;
        const bool under = std::abs(listFrame.y() - (pillFrame.y() + pillFrame.height() + 5)) <= 1;
        return std::abs(listFrame.x() - (pillFrame.x() + 6)) <= 1 && (above || under);
    };
    ASSERT_TRUE(waitUntil(besideThePill)) << "the list did not open beside the pill: " << seen.toStdString();

    const struct {
        const char* move;
        std::function<void()> apply;
    } moves[] = {
        {"the pill's window is moved", [&] { pill->setPosition(pill->position() + QPoint(-180, -150)); }},
        {"the pill goes to a smaller display, moving there",
            [&] {
                const DisplayInfo smaller{.id = 2, .name = QStringLiteral("Smaller"), .frame = QRectF(0, 0, 900, 600)};
                platform.screens->screens = {smaller};
                platform.screens->main = smaller;
                manager.applyFrameForCurrentState(true);
            }},
    };
    for (const auto& move : moves) {
        const QRect before = pill->geometry();
        move.apply();
        EXPECT_TRUE(waitUntil([&] { return pill->geometry() != before && besideThePill(); }))
            << move.move << ": " << seen.toStdString();
        EXPECT_TRUE(model.showModeSelector()) << move.move << ": the list closed";
    }
    model.closeModeSelector();
    orchestrator.setState(DictationState::idle);
}

// A place kept as a share of the display lands between pixels: the window goes to the nearest whole one and keeps
// its size.
TEST(MiniRecorderWindowTest, AFrameBetweenPixelsPlacesTheWindowWithoutGrowingIt)
{
    auto* window = new QQuickWindow;
    QmlRecorderPanel panel(window, {});
    panel.setFrame(QRectF(493, 623.6, 38, 10), {});
    EXPECT_EQ(window->geometry(), QRect(493, 624, 38, 10));
    panel.setFrame(QRectF(300.4, 200.5, 150, 36), {});
    EXPECT_EQ(window->size(), QSize(150, 36));
}

// The cancel confirmation hangs 10 points under its button, centred on it, wherever the items above the button
// move: the capsule moves within the pill's window while the pill changes size, with the window already at its
// final frame, so a move of an item three or more levels up changes no window's geometry.
TEST(MiniRecorderWindowTest, TheCancelConfirmationFollowsItsButtonWhicheverItemAboveItMoves)
{
    QQuickWindow host;
    host.setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    host.setGeometry(200, 200, 400, 80);
    // The button four levels under the window's content, as in the pill: capsule, row, row, button.
    auto* capsule = new QQuickItem(host.contentItem());
    capsule->setSize({400, 80});
    auto* outerRow = new QQuickItem(capsule);
    outerRow->setPosition({20, 10});
    auto* innerRow = new QQuickItem(outerRow);
    innerRow->setPosition({30, 5});
    auto* button = new QQuickItem(innerRow);
    button->setPosition({40, 0});
    button->setSize({22, 22});
    host.show();
    ASSERT_TRUE(waitUntil([&] { return host.isExposed(); }));

    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Orvix/Recorder/MiniRecorderCancelTooltip.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{"recorder", QVariantMap{{"cancelShortcutDisplayName", QStringLiteral("Esc")}}},
            {"anchorItem", QVariant::fromValue(button)}, {"transientParent", QVariant::fromValue<QWindow*>(&host)}}));
    auto* bubble = qobject_cast<QWindow*>(created.get());
    ASSERT_NE(bubble, nullptr) << component.errorString().toStdString();
    bubble->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return bubble->isExposed(); }));

    QString seen;
    const auto hangsUnderTheButton = [&] {
        return waitUntil([&] {
            const QPointF bottomCentre = button->mapToGlobal(QPointF(button->width() / 2, button->height()));
            const QRect frame = bubble->geometry();
            seen = QStringLiteral("bubble %1,%2 %3x%4, button's bottom centre %5,%6")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(bottomCentre.x())
                       .arg(bottomCentre.y());
            return qAbs(frame.center().x() - bottomCentre.x()) <= 1 && frame.top() == qRound(bottomCentre.y()) + 10;
        });
    };
    ASSERT_TRUE(hangsUnderTheButton()) << seen.toStdString();

    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"the capsule moves within the window", [&] { capsule->setPosition(QPointF(-60, 4)); }},
        {"the outer row moves down", [&] { outerRow->setY(18); }},
        {"the inner row moves", [&] { innerRow->setPosition(QPointF(12, 2)); }},
        {"the button grows", [&] { button->setSize(QSizeF(30, 26)); }},
        {"the window moves", [&] { host.setPosition(260, 240); }},
        {"the capsule comes back", [&] { capsule->setPosition(QPointF(0, 0)); }},
    };
    for (const auto& change : changes) {
        change.apply();
        EXPECT_TRUE(hangsUnderTheButton()) << change.change << ": " << seen.toStdString();
    }
}

namespace {

// A compositor's overlay layer that keeps what it is shown and loses a surface when told.
class PillLayerSurface final : public LayerSurface {
public:
    QList<QImage> frames;
    bool shown = false;
    void present(const QImage& frame, const LayerSurfacePlacement&) override
    {
        frames.append(frame);
        shown = true;
    }
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }
};

class PillLayerSurfaces final : public LayerSurfaces {
public:
    QStringList roles;
    QList<QPointer<PillLayerSurface>> made;
    bool isAvailable() const override { return true; }
    std::unique_ptr<LayerSurface> makeSurface(const QString& role) override
    {
        roles << role;
        auto surface = std::make_unique<PillLayerSurface>();
        made.append(surface.get());
        return surface;
    }
};

} // namespace

// Where the compositor has a layer shell the pill (its tooltip apart) shows on a surface of it, the window hidden
// while the pill's QML knows it is on the screen; a lost surface brings the window back in its place.
TEST(MiniRecorderWindowTest, OnALayerSurfaceThePillShowsThereUntilTheSurfaceIsLostAndThenAsItsWindow)
{
    test::FakePlatform fakes;
    PillLayerSurfaces layers;
    Platform platform = fakes.platform();
    platform.layerSurfaces = layers;
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    ASSERT_NE(panel, nullptr);
    // The pill's, and its cancel confirmation's, which goes with it.
    ASSERT_EQ(
        layers.roles, (QStringList{QStringLiteral("orvix-recorder"), QStringLiteral("orvix-recorder-cancel-tooltip")}));
    ASSERT_NE(panel->layerSurface(), nullptr) << "no offscreen renderer: OpenGL is needed (Xvfb's Mesa gives it)";
    auto* bubble = panel->window()->findChild<QQuickWindow*>(QStringLiteral("miniRecorderCancelConfirmation"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_NE(bubble->property("layerHost").value<QObject*>(), nullptr) << "the cancel confirmation is left a window";
    PillLayerSurface* surface = layers.made.value(0);
    ASSERT_TRUE(waitUntil([&] { return surface && surface->isShown() && !surface->frames.isEmpty(); }));
    QQuickWindow* pill = panel->window();
    EXPECT_FALSE(pill->isVisible()) << "the window showed beside its surface";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(pill->property("onScreen").toBool());
    EXPECT_EQ(surface->frames.last().size(), pill->size());

    emit surface->lost();
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); })) << "the window did not take the surface's place";
    EXPECT_EQ(panel->layerSurface(), nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(pill->property("onScreen").toBool()) << "the pill's QML thinks it is off the screen";
    EXPECT_FALSE(pill->property("shownOnLayer").toBool());
}
