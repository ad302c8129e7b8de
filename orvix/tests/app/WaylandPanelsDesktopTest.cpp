// The pill on a compositor with a layer shell (sway): a surface of the overlay layer at the pill's place, drawn with
// the pill's own pixels, that expands under the pointer and whose microphone starts a dictation when clicked, while
// a native Wayland text field keeps the keyboard throughout. Runs in a Wayland session of its own (the test
// "WaylandPanelsDesktopTest.InAPrivateWaylandSession"), the application's windows on XWayland as the executable makes
// them.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "WaylandLayerSurfaces.h"
#include "X11ScreenProvider.h"
#include "app/WaylandTestDevices.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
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
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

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

// What the compositor shows on its output now.
QImage layerTestScreenshot(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("output.png"));
    QFile::remove(path);
    if (QProcess::execute(QStringLiteral("grim"), {path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The largest difference of one channel between what the output shows over `frame` and the pill's frame laid
// over what the output showed there without it.
int largestLayerDifference(const QImage& shown, const QImage& under, const QImage& pill, QPoint origin)
{
    int largest = 0;
    for (int y = 0; y < pill.height(); ++y) {
        for (int x = 0; x < pill.width(); ++x) {
            const QRgb source = pill.pixel(x, y); // premultiplied
            const QRgb below = under.pixel(origin.x() + x, origin.y() + y);
            const QRgb seen = shown.pixel(origin.x() + x, origin.y() + y);
            const int alpha = qAlpha(source);
            const auto blend = [alpha](int top, int bottom) { return top + bottom * (255 - alpha) / 255; };
            largest = std::max({largest, std::abs(blend(qRed(source), qRed(below)) - qRed(seen)),
                std::abs(blend(qGreen(source), qGreen(below)) - qGreen(seen)),
                std::abs(blend(qBlue(source), qBlue(below)) - qBlue(seen))});
        }
    }
    return largest;
}

// The largest difference of one channel between two images over a frame.
int largestChange(const QImage& a, const QImage& b, const QRect& frame)
{
    int largest = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// The application id of the window the compositor has given the keyboard, empty for none.
QString layerTestFocusedApplication()
{
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!tree.waitForFinished(int(test::hangGuard.count())))
        return {};
    QList<QJsonObject> nodes{QJsonDocument::fromJson(tree.readAllStandardOutput()).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeLast();
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("app_id")).toString();
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                nodes.append(child.toObject());
        }
    }
    return {};
}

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
    ASSERT_TRUE(waitUntil([] { return layerTestFocusedApplication() == QLatin1String("orvix_platformTests"); }))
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
    const QImage shown = layerTestScreenshot(dir);
    ASSERT_FALSE(shown.isNull()) << "grim could not read the output";
    // The output around the pill, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(shown.copy(pill->geometry().adjusted(-200, -60, 200, 20).intersected(shown.rect()))
                        .save(QDir(folder).filePath(QStringLiteral("mini-recorder-layer-surface-sway.png"))));
    }
    surface->hide();
    ASSERT_TRUE(layers.roundTrip());
    const QImage under = layerTestScreenshot(dir);
    ASSERT_FALSE(under.isNull());
    const QRect frame = pill->geometry();
    ASSERT_TRUE(shown.rect().contains(frame)) << "the pill lies outside the output";
    EXPECT_GT(largestChange(shown, under, frame), 20) << "the output shows no pill where it should be";
    EXPECT_LE(largestLayerDifference(shown, under, surface->lastFrame(), frame.topLeft()), 3)
        << "the output's pixels there are not the pill's";
    surface->show();
    ASSERT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaa"));

    // The pointer over it expands it, and a click on its microphone starts a dictation.
    ASSERT_TRUE(pointer.moveTo(frame.center()));
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(150, 36) && !app->miniRecorder()->isAnimating(); }))
        << pill->width() << "x" << pill->height();
    // The compositor has the expanded frame, so that the click lands on it.
    ASSERT_TRUE(waitUntil([&] { return surface->lastFrame().size() == pill->size(); }));
    ASSERT_TRUE(layers.roundTrip());
    ASSERT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaaa")) << "the pointer took the keyboard";
    QQuickItem* mic = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderMicButton"));
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(mic->isVisible());
    // The items lie in the presenter's offscreen window, which stands where the pill's window is.
    const QPoint onMic = mic->mapToGlobal(QPointF(mic->width() / 2, mic->height() / 2)).toPoint();
    ASSERT_TRUE(pill->geometry().contains(onMic)) << onMic.x() << "," << onMic.y();
    ASSERT_TRUE(pointer.click(onMic));
    DictationOrchestrator& orchestrator = app->dictation().orchestrator;
    EXPECT_TRUE(waitUntil([&] { return orchestrator.state() == DictationState::recording; }))
        << "the click on the microphone started no dictation: " << orchestrator.state().rawValue().toStdString();
    // The field has kept the keyboard through the click.
    EXPECT_TRUE(keyboard.tap(layerTestKeyA) && field.waitForText("fixtureaaaa")) << field.text.toStdString();
    orchestrator.cancelDictation(DictationInitiator::app);
    EXPECT_TRUE(waitUntil([&] { return orchestrator.state() == DictationState::idle; }));

    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}
