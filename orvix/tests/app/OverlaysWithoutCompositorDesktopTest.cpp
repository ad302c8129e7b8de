// The overlays on a desktop without a compositing manager (openbox alone), where a window's transparent pixels
// are not blended but shown black: the pill draws opaque within its own shape, so that the screen under its
// corners is the desktop's (read from the root window, as the X server shows it, not from the pill's own
// drawing), and the confetti is not shown at all. A compositor started (xcompmgr) makes them translucent again,
// and its stop opaque again. Runs in a desktop session of its own (OverlaysWithoutCompositorDesktopTest.
// InAPrivateDesktop), without a tray host, whose panel would lie under the pill, and where no other test's window
// lies over it.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "TestCompositingManager.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "X11CompositingManagerWatch.h"
#include "X11ScreenProvider.h"
#include "dictation/DictationServices.h"
#include "notifications/ConfettiWindowManager.h"
#include "notifications/PanelNotificationManager.h"
#include "onboarding/OnboardingFlow.h"
#include "panels/WindowTranslucency.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// The colour of the window that plays the desktop under the pill.
const QColor overlaysDesktopColour(0x30, 0x70, 0xc0);

QQuickWindow* overlaysTestPill(OrvixApp& app)
{
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder() ? app.miniRecorder()->panel() : nullptr);
    return panel ? panel->window() : nullptr;
}

// A window's rounded card on the screen (the pill's window may be larger than its capsule while it changes size).
QRect cardOnScreen(const QQuickWindow* window, const QString& card = QStringLiteral("miniRecorderCapsule"))
{
    const auto* item = window->findChild<QQuickItem*>(card);
    if (!item)
        return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
        .translated(window->position())
        .toAlignedRect();
}

// What the X server shows where the card lies: the root window's pixels there, every window under and over it
// included.
QImage screenUnder(const QQuickWindow* window, const QString& card)
{
    const QRect area = cardOnScreen(window, card);
    if (area.isEmpty())
        return {};
    return window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

struct OverlaysScreenCheck {
    bool cornersAreDesktop = false;
    bool centreIsOpaquePill = false;
    QString seen;
};

// A card's four corners lie outside its rounded shape: the desktop must show there. Its middle is the card's
// background, neither black (transparent pixels unblended) nor the desktop (nothing drawn).
OverlaysScreenCheck checkScreenUnder(
    const QQuickWindow* pill, const QString& card = QStringLiteral("miniRecorderCapsule"))
{
    const QImage image = screenUnder(pill, card);
    OverlaysScreenCheck check;
    const QRect area = cardOnScreen(pill, card);
    check.seen = QStringLiteral("capsule at %1,%2 %3x%4 on a screen of %5x%6: ")
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height())
                     .arg(pill->screen()->geometry().width())
                     .arg(pill->screen()->geometry().height());
    if (image.isNull())
        return check;
    const QPoint corners[]
        = {{0, 0}, {image.width() - 1, 0}, {0, image.height() - 1}, {image.width() - 1, image.height() - 1}};
    check.cornersAreDesktop = true;
    for (const QPoint& corner : corners) {
        const QColor seen = image.pixelColor(corner);
        check.seen += QStringLiteral("corner %1,%2 %3; ").arg(corner.x()).arg(corner.y()).arg(seen.name());
        check.cornersAreDesktop = check.cornersAreDesktop && seen.rgb() == overlaysDesktopColour.rgb();
    }
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2 - 1);
    check.seen += QStringLiteral("centre %1").arg(centre.name());
    check.centreIsOpaquePill = centre.rgb() != QColor(Qt::black).rgb() && centre.rgb() != overlaysDesktopColour.rgb()
        && centre.lightness() > 10;
    return check;
}

// The application on the session's screens, told whether a compositing manager runs.
struct OverlaysAppFixture {
    X11CompositingManagerWatch compositing;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;

    OverlaysAppFixture()
    {
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.compositing = compositing;
        app = std::make_unique<OrvixApp>(platform);
    }
};

// The desktop under the pill: one colour over the whole screen, below everything, unmanaged; shown once drawn.
std::unique_ptr<QWidget> showOverlaysDesktop()
{
    auto desktop = std::make_unique<QWidget>(nullptr,
        Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
            | Qt::WindowTransparentForInput);
    QPalette palette = desktop->palette();
    palette.setColor(QPalette::Window, overlaysDesktopColour);
    desktop->setPalette(palette);
    desktop->setAutoFillBackground(true);
    desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop->show();
    const bool drawn = waitUntil([&] {
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1).toImage();
        return !shown.isNull() && shown.pixelColor(0, 0).rgb() == overlaysDesktopColour.rgb();
    });
    return drawn ? std::move(desktop) : nullptr;
}

void saveOverlaysScreenshots(OrvixApp& app, QQuickWindow* window, const QString& card, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QSize screen = window->screen()->geometry().size();
    for (const char* scheme : {"light", "dark"}) {
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        test::waitForLaidOutFrame(window);
        const QRect area
            = cardOnScreen(window, card).adjusted(-40, -30, 40, 30).intersected(window->screen()->geometry());
        const QString file = QStringLiteral("%1-without-compositor-%2x%3-%4.png")
                                 .arg(name)
                                 .arg(screen.width())
                                 .arg(screen.height())
                                 .arg(QLatin1String(scheme));
        EXPECT_TRUE(window->screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(QDir(folder).filePath(file)));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

} // namespace

// The first run shows the pill only while recording: its first showing is a recording's, at the recording's size,
// in the process that ran the first run. Without a compositing manager the screen shows the pill's own drawing
// there, whatever window lies under it (the main window may, where the window manager put it).
TEST(OverlaysWithoutCompositorDesktopTest, ThePillOfTheFirstDictationAfterTheFirstRunIsDrawn)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_OVERLAYS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (OverlaysWithoutCompositorDesktopTest.InAPrivateDesktop)";
    ASSERT_TRUE(test::TestWindowManager::isInstalled()) << "needs openbox (scripts/setup)";
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(qEnvironmentVariable("DISPLAY"))) << windowManager.failure.toStdString();
    std::unique_ptr<QWidget> desktop = showOverlaysDesktop();
    ASSERT_TRUE(desktop) << "the desktop is drawn";

    OverlaysAppFixture f;
    ASSERT_FALSE(f.compositing.isRunning()) << "openbox alone";
    OrvixApp& app = *f.app;
    app.start();
    desktop->lower();
    OnboardingFlow& onboarding = *app.onboarding();
    ASSERT_TRUE(waitUntil([&] {
        return app.settings().value(SettingsKeys::miniRecorderVisibility) == MiniRecorderVisibility::showWhileRecording;
    })) << "the first run is on screen";
    onboarding.next();
    onboarding.next();
    ASSERT_EQ(onboarding.currentStep(), OnboardingStep::demo);
    onboarding.next();
    ASSERT_TRUE(waitUntil([&] { return app.scenes()->hasCompletedOnboarding(); }));

    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    QQuickWindow* pill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pill = overlaysTestPill(app);
        return pill && pill->isExposed() && cardOnScreen(pill).width() > 200;
    }));
    EXPECT_FALSE(WindowTranslucency::shared()->available());
    // The capsule's background a little left of its middle, clear of the controls.
    const QRect card = cardOnScreen(pill);
    const QPoint inside(card.width() / 4, card.height() / 2);
    QColor drawn;
    QColor shown;
    EXPECT_TRUE(waitUntil([&] {
        drawn = pill->grabWindow().pixelColor(card.topLeft() - pill->position() + inside);
        shown = screenUnder(pill, QStringLiteral("miniRecorderCapsule")).pixelColor(inside);
        return drawn.isValid() && shown.rgb() == drawn.rgb();
    })) << "the screen shows "
        << shown.name().toStdString() << " where the pill draws " << drawn.name().toStdString();
    orchestrator.setState(DictationState::idle);
}

TEST(OverlaysWithoutCompositorDesktopTest, ThePillIsOpaqueInItsShapeAndNoConfettiShowsUntilACompositorRuns)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_OVERLAYS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (OverlaysWithoutCompositorDesktopTest.InAPrivateDesktop)";
    ASSERT_TRUE(test::TestWindowManager::isInstalled()) << "needs openbox (scripts/setup)";
    ASSERT_TRUE(test::TestCompositingManager::isInstalled()) << "needs xcompmgr (scripts/setup)";
    const QString display = qEnvironmentVariable("DISPLAY");
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(display)) << windowManager.failure.toStdString();

    std::unique_ptr<QWidget> desktop = showOverlaysDesktop();
    ASSERT_TRUE(desktop) << "the desktop is drawn";

    OverlaysAppFixture f;
    ASSERT_FALSE(f.compositing.isRunning()) << "openbox alone";
    OrvixApp& app = *f.app;
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.appState()->beginMainWindowActivationSuppression(false);
    app.start();
    desktop->lower();
    QQuickWindow* pill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pill = overlaysTestPill(app);
        return pill && pill->isExposed();
    }));
    ASSERT_NE(WindowTranslucency::shared(), nullptr);
    EXPECT_FALSE(WindowTranslucency::shared()->available());
    // Made opaque, yet with the alpha channel it needs once a compositor runs.
    EXPECT_GE(pill->format().alphaBufferSize(), 8);

    // At rest, then recording (larger, within the same window): the corners are the desktop's each time.
    OverlaysScreenCheck check;
    ASSERT_TRUE(waitUntil([&] {
        return (check = checkScreenUnder(pill)).cornersAreDesktop && check.centreIsOpaquePill;
    })) << check.seen.toStdString();
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return cardOnScreen(pill).width() > 200; }))
        << cardOnScreen(pill).width() << " wide in a window of " << pill->width();
    ASSERT_TRUE(waitUntil([&] {
        return (check = checkScreenUnder(pill)).cornersAreDesktop && check.centreIsOpaquePill;
    })) << check.seen.toStdString();
    saveOverlaysScreenshots(app, pill, QStringLiteral("miniRecorderCapsule"), QStringLiteral("pill"));

    // A notification panel: its card too.
    app.panelNotifications().showSuccess(QStringLiteral("Copied to clipboard"), QStringLiteral("The transcript"));
    QQuickWindow* notification = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == QStringLiteral("panelNotification") && window->isExposed())
                notification = qobject_cast<QQuickWindow*>(window);
        }
        return notification != nullptr;
    }));
    const QString notificationCard = QStringLiteral("panelNotificationCard");
    ASSERT_TRUE(waitUntil([&] {
        return (check = checkScreenUnder(notification, notificationCard)).cornersAreDesktop && check.centreIsOpaquePill;
    })) << check.seen.toStdString();
    saveOverlaysScreenshots(app, notification, notificationCard, QStringLiteral("notification"));

    // No confetti: a screen-sized transparent panel would be a black screen.
    app.confetti().showConfetti(nullptr);
    EXPECT_EQ(app.confetti().panel(), nullptr);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        test::TestCompositingManager compositor;
        ASSERT_TRUE(compositor.start(display));
        ASSERT_TRUE(waitUntil([&] { return WindowTranslucency::shared()->available() || !compositor.isRunning(); }))
            << compositor.output().toStdString();
        EXPECT_EQ(pill->color().alpha(), 0) << "translucent again";
        EXPECT_TRUE(pill->mask().isEmpty()) << "and whole: the compositor blends its corners";
        QSignalSpy confettiFired(&app.confetti(), &ConfettiWindowManager::triggered);
        app.confetti().showConfetti(nullptr);
        ASSERT_NE(app.confetti().panel(), nullptr) << "the confetti shows with a compositor";

        compositor.stop();
        ASSERT_TRUE(waitUntil([&] { return !WindowTranslucency::shared()->available(); }));
        EXPECT_EQ(app.confetti().panel(), nullptr) << "the confetti goes with the compositor";
        EXPECT_FALSE(pill->mask().isEmpty());
        EXPECT_EQ(pill->color().alpha(), 255);
        ASSERT_TRUE(waitUntil([&] {
            return (check = checkScreenUnder(pill)).cornersAreDesktop && check.centreIsOpaquePill;
        })) << check.seen.toStdString();
    }
    orchestrator.setState(DictationState::idle);
}
