// The first run on small screens with the desktop's accessibility off, as on most desktops: the window takes the
// screen's available height less some room (its frame's too under a window manager, the Welcome step opening at its
// top with its focused button whole inside it), a step
// that needs more scrolls with its scroll bar shown, and a user walks every step by Tab and Return alone — each
// control reached in view — and finishes without switching accessibility on, through the confirmation that says
// what switching it on does. Afterwards the main window asks the launch-at-login question itself, and the tray
// menu's first use runs the item chosen in it. Runs in desktop sessions of their own
// (OnboardingFitDesktopTest.At<size>), without the session switch that makes Qt join the accessibility bus; with
// ORVIX_SCREENSHOT_DIR it draws every step in both schemes, named after the screen's size.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "X11ScreenProvider.h"
#include "app/QuickWindowWalk.h"
#include "home/HomeViewModel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "tray/MenuBarController.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/ScreenFitting.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool onboardingFitSession()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ONBOARDING_FIT_DESKTOP");
}

using test::pressKey;

struct OnboardingFitFixture : test::QuickWindowWalk {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;

    void start()
    {
        // Capture works on this desktop; the desktop's accessibility is off.
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        fakes.accessibility.trusted = false;
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        app = std::make_unique<OrvixApp>(platform);
        app->start();
        attachMainWindow(*app);
    }
    // The window is no taller than the screen's available area; content that does not fit scrolls, with its
    // scroll bar shown. True when this step overflowed.
    bool checkFits()
    {
        const QRect area = window->screen()->availableGeometry();
        EXPECT_LE(window->frameGeometry().height(), area.height());
        EXPECT_LE(window->frameGeometry().bottom(), area.bottom());
        EXPECT_GE(window->frameGeometry().top(), area.top());
        QQuickItem* content = item(QStringLiteral("mainWindowContent"));
        EXPECT_NE(content, nullptr);
        if (!content)
            return false;
        const bool overflows = content->property("overflows").toBool();
        QQuickItem* bar = item(QStringLiteral("windowScrollBar"));
        if (overflows) {
            EXPECT_NE(bar, nullptr) << "a scroll bar where the content overflows";
            if (bar) {
                EXPECT_EQ(bar->property("policy").toInt(), 2) << "always shown (ScrollBar.AlwaysOn)";
                EXPECT_GT(bar->width(), 0);
                EXPECT_LT(bar->property("size").toDouble(), 1.0);
            }
        }
        return overflows;
    }

    void screenshot(const QString& name) { test::screenshotInBothSchemes(*app, window, name); }
};

} // namespace

TEST(OnboardingFitDesktopTest, AKeyboardUserFinishesOnboardingInViewWithoutSwitchingAccessibilityOn)
{
    if (!onboardingFitSession())
        GTEST_SKIP() << "runs in desktop sessions of its own (OnboardingFitDesktopTest.At*)";
    OnboardingFitFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start());
    int overflowing = 0;

    ASSERT_NO_FATAL_FAILURE(f.settle(QStringLiteral("welcomeContinue")));
    const QSize onboardingWindow = f.window->size();
    overflowing += f.checkFits();
    f.screenshot(QStringLiteral("onboarding-welcome"));
    ASSERT_TRUE(f.tabTo(QStringLiteral("welcomeContinue")));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::permissions; }));

    // Setup: the microphone works, accessibility is optional.
    ASSERT_NO_FATAL_FAILURE(f.settle(QStringLiteral("accessibilityRow")));
    overflowing += f.checkFits();
    f.screenshot(QStringLiteral("onboarding-permissions"));
    ASSERT_TRUE(f.tabTo(QStringLiteral("permissionsPrimary")));
    EXPECT_EQ(f.window->activeFocusItem()->property("text"), QStringLiteral("Enable Accessibility"));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    // The confirmation comes first, with the keyboard on its first button and in view; nothing is switched yet.
    ASSERT_TRUE(waitUntil([&] { return f.item(QStringLiteral("accessibilityConfirmation")); }));
    ASSERT_TRUE(waitUntil([&] {
        return f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == "confirmAccessibility";
    }));
    test::handlePostedEvents();
    EXPECT_TRUE(f.focusInView());
    EXPECT_TRUE(f.item(QStringLiteral("accessibilityConfirmationText"))
                    ->property("text")
                    .toString()
                    .contains("turns on the desktop's accessibility for the whole session"));
    EXPECT_EQ(f.fakes.accessibilitySwitch.changes, 0);
    overflowing += f.checkFits();
    f.screenshot(QStringLiteral("onboarding-permissions-confirm"));
    ASSERT_TRUE(f.tabTo(QStringLiteral("cancelAccessibility")));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !f.item(QStringLiteral("accessibilityConfirmation")); }));
    ASSERT_TRUE(f.tabTo(QStringLiteral("skipAccessibility")));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::demo; }));

    // The test dictation's step: the field takes the keyboard, and Tab leaves it for the button.
    ASSERT_NO_FATAL_FAILURE(f.settle(QStringLiteral("demoFinish")));
    ASSERT_TRUE(waitUntil(
        [&] { return f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == "demoField"; }));
    overflowing += f.checkFits();
    // The key art and the instruction name the hold key as a Linux keyboard does.
    const QStringList texts = test::visibleQuickItemTexts(f.window->contentItem());
    EXPECT_EQ(test::textsWithForeignKeyGlyphs(texts), QStringList());
    EXPECT_GE(texts.count(QStringLiteral("Right Ctrl")), 3) << "the lit key, the key cap and its accessible name";
    f.screenshot(QStringLiteral("onboarding-demo"));
    ASSERT_TRUE(f.tabTo(QStringLiteral("demoFinish")));
    EXPECT_TRUE(f.app->onboarding()->demo()->text().isEmpty()) << "Tab typed nothing into the field";
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return f.app->scenes()->hasCompletedOnboarding(); }));

    EXPECT_EQ(f.fakes.accessibilitySwitch.changes, 0) << "the desktop's accessibility was never switched";
    EXPECT_FALSE(f.app->permissions()->hasAccessibilityPermission());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("onboarding at %dx%d: window %dx%d, %d of 4 views scrolled\n", screen.width(), screen.height(),
        onboardingWindow.width(), onboardingWindow.height(), overflowing);
    // Its designed height where the screen has room for it and room beside it; else the screen's available
    // height, never more, less the room it leaves there.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(onboardingWindow.height(), std::min(850, area.height() - fixedSizeRoomLeft))
        << "in an area of height " << area.height();

    // After the first run the main window asks about starting at login.
    ASSERT_TRUE(waitUntil([&] { return f.item(QStringLiteral("launchAtLoginCard")); }));
    f.screenshot(QStringLiteral("launch-at-login-card"));
}

// The first step under a window manager, whose frame takes some of the screen's height, as a new user meets it: the
// window, frame and all, lies inside the screen's area and leaves room there (a panel that reserves none covers the
// bottom of a window that fills the screen); the step opens at its top, logo and title in view, with its button in
// view too, holding the keyboard with its ring shown (which lies outside the button); Return presses it.
TEST(OnboardingFitDesktopTest, TheWelcomeStepOpensAtItsTopWithItsFocusedButtonInAFramedWindowThatLeavesRoom)
{
    if (!onboardingFitSession())
        GTEST_SKIP() << "runs in desktop sessions of its own (OnboardingFitDesktopTest.At*)";
    test::TestWindowManager manager;
    ASSERT_TRUE(manager.start(qEnvironmentVariable("DISPLAY"))) << manager.failure.toStdString();
    OnboardingFitFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start());
    ASSERT_TRUE(waitUntil([&] { return f.window->frameMargins().top() > 0; })) << "framed by the window manager";
    ASSERT_NO_FATAL_FAILURE(f.settle(QStringLiteral("welcomeContinue")));
    ASSERT_TRUE(waitUntil([&] {
        return f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == "welcomeContinue";
    })) << "the button takes the keyboard as the step opens";
    ASSERT_TRUE(f.focusInViewOnceDrawn());
    const QRect area = f.window->screen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] { return area.contains(f.window->frameGeometry()); }))
        << "the framed window at " << f.window->frameGeometry().y() << "+" << f.window->frameGeometry().height()
        << " in a screen area of height " << area.height();
    EXPECT_GE(area.height() - f.window->frameGeometry().height(), fixedSizeRoomLeft)
        << "the framed window, " << f.window->frameGeometry().height() << " high, in a screen area of height "
        << area.height();

    QQuickItem* content = f.item(QStringLiteral("mainWindowContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("contentY").toDouble(), 0.0) << "opened at its top";
    const QRectF window(0, 0, f.window->width(), f.window->height());
    for (const char* name : {"welcomeLogo", "welcomeTitle"}) {
        QQuickItem* shown = f.item(QString::fromLatin1(name));
        ASSERT_NE(shown, nullptr) << name;
        const QRectF drawn = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        EXPECT_TRUE(window.contains(drawn))
            << name << " at " << drawn.y() << "+" << drawn.height() << " in a window of height " << window.height();
    }
    QQuickItem* button = f.item(QStringLiteral("welcomeContinue"));
    ASSERT_NE(button, nullptr);
    QRectF drawn = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    bool ringShown = false;
    for (QQuickItem* ring : button->findChildren<QQuickItem*>(QStringLiteral("focusRing"))) {
        if (ring->isVisible() && ring->opacity() > 0) {
            ringShown = true;
            drawn |= ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        }
    }
    EXPECT_TRUE(ringShown) << "the keyboard's place is seen";
    EXPECT_TRUE(window.contains(drawn)) << "the button and its ring at " << drawn.y() << "+" << drawn.height()
                                        << " in a window of height " << window.height();
    f.screenshot(QStringLiteral("onboarding-welcome-framed"));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::permissions; }))
        << "Return went on to the next step";
}

// A window manager may frame the window only after the step has slid in and the Welcome button has taken the
// keyboard: the window then loses its title bar's height while the page needs as much as before, and the
// button, in view a moment ago, must be scrolled back into view without any key pressed.
TEST(OnboardingFitDesktopTest, TheFocusedWelcomeButtonStaysInViewWhenTheWindowShrinksAfterwards)
{
    if (!onboardingFitSession())
        GTEST_SKIP() << "runs in desktop sessions of its own (OnboardingFitDesktopTest.At*)";
    OnboardingFitFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start());
    ASSERT_NO_FATAL_FAILURE(f.settle(QStringLiteral("welcomeContinue")));
    ASSERT_TRUE(waitUntil(
        [&] { return f.window->activeFocusItem() && f.window->activeFocusItem()->objectName() == "welcomeContinue"; }));
    ASSERT_TRUE(f.focusInViewOnceDrawn());

    // As openbox's frame does: its title bar's height taken from the window.
    const int framed = f.window->height() - 21;
    f.window->resize(f.window->width(), framed);
    ASSERT_TRUE(waitUntil([&] { return f.window->height() == framed; })) << f.window->height();
    EXPECT_TRUE(f.focusInViewOnceDrawn());
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::permissions; }));
}

TEST(OnboardingFitDesktopTest, TheTrayMenusFirstUseRunsTheChosenItemAndTheMainWindowAsksAboutLogin)
{
    if (!onboardingFitSession())
        GTEST_SKIP() << "runs in desktop sessions of its own (OnboardingFitDesktopTest.At*)";
    OnboardingFitFixture f;
    f.fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    ASSERT_NO_FATAL_FAILURE(f.start());
    ASSERT_FALSE(f.fakes.settings.value(SettingsKeys::hasInitializedDefaults)) << "a fresh installation";

    // The menu, opened for real, and its last item chosen by the keys, as a user does.
    QMenu* menu = f.app->menuBar().menu();
    QSignalSpy quits(f.app->menuBar().quitAction(), &QAction::triggered);
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(pressKey(QStringLiteral("Up")));
    ASSERT_TRUE(waitUntil([&] { return menu->activeAction() == f.app->menuBar().quitAction(); }));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return quits.count() == 1; })) << "Quit Orvix ran";
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message box took the menu's place";
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible());
    }

    // The question is the main window's, once; answering it ends it.
    QQuickItem* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = f.item(QStringLiteral("launchAtLoginCard"))); }));
    QQuickItem* yes = f.item(QStringLiteral("launchAtLoginAccept"));
    ASSERT_NE(yes, nullptr);
    QMetaObject::invokeMethod(yes, "clicked");
    ASSERT_TRUE(waitUntil([&] { return !f.item(QStringLiteral("launchAtLoginCard")); }));
    EXPECT_TRUE(f.fakes.launchAtLogin.enabled);
    EXPECT_TRUE(f.fakes.settings.value(SettingsKeys::hasInitializedDefaults));
}

// Home's banner names only what is really missing: nothing when capture works (the microphone learned at launch,
// before any dictation), nothing either when the desktop's accessibility is off, which dictation does without, the
// microphone once capture no longer opens, and nothing again once it does — each found when the application
// becomes active again.
TEST(OnboardingFitDesktopTest, HomesBannerNamesOnlyWhatIsMissingAndFollowsItWhenTheApplicationIsActiveAgain)
{
    if (!onboardingFitSession())
        GTEST_SKIP() << "runs in desktop sessions of its own (OnboardingFitDesktopTest.At*)";
    OnboardingFitFixture f;
    f.fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    f.fakes.settings.setValue(SettingsKeys::hasInitializedDefaults, true);
    f.fakes.microphone.state = MicrophoneAccess::RecordPermission::undetermined;
    f.fakes.microphone.answerGranted = true; // a capture source opens
    f.fakes.accessibility.trusted = true;
    Platform platform = f.fakes.platform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    f.app = std::make_unique<OrvixApp>(platform);
    f.app->start();
    ASSERT_TRUE(waitUntil([&] { return f.app->appState()->isMainWindowVisible(); }));
    f.window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.item(QStringLiteral("sidebar-transcribe")); }));
    ASSERT_TRUE(waitUntil([&] { return f.app->permissions()->hasRecordPermission(); }))
        << "capture works: the microphone counts as granted";
    test::handlePostedEvents(3);
    EXPECT_EQ(f.item(QStringLiteral("permissionsBanner")), nullptr) << "nothing is missing";

    const auto becomeActive = [&] {
        QMetaObject::invokeMethod(
            qApp, "applicationStateChanged", Qt::DirectConnection, Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    };
    f.fakes.accessibility.trusted = false;
    becomeActive();
    ASSERT_TRUE(waitUntil([&] { return !f.app->permissions()->hasAccessibilityPermission(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(f.item(QStringLiteral("permissionsBanner")), nullptr) << "accessibility is optional";

    f.fakes.microphone.answerGranted = false; // the capture source no longer opens
    becomeActive();
    QQuickItem* banner = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (banner = f.item(QStringLiteral("permissionsBanner"))); }));
    EXPECT_EQ(f.app->home()->permissionsMessage(),
        QStringLiteral("Orvix needs Microphone permissions to function properly. Please grant access to continue."));
    f.screenshot(QStringLiteral("home-permissions-banner"));

    f.fakes.microphone.answerGranted = true;
    becomeActive();
    ASSERT_TRUE(waitUntil([&] { return !f.item(QStringLiteral("permissionsBanner")); }))
        << f.app->home()->permissionsMessage().toStdString();
}
