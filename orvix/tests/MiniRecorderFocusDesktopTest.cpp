// The pill against a real X server and window manager: while another application's text field has the
// keyboard, the pill shows, expands under the pointer, opens its mode list, is clicked and follows the
// dictation, and every key typed meanwhile still reaches that field. Runs in a desktop session of its own
// (see the test "MiniRecorderFocusDesktopTest.InAPrivateDesktop"), where no other test's window takes the focus.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "TextFieldFixtureProcess.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "dictation/DictationServices.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inPillFocusDesktop()
{
    return qEnvironmentVariableIsSet("ORVIX_PILL_FOCUS_DESKTOP") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// A key typed as by the user, and the field's text that must follow.
bool typeIntoField(test::TextFieldFixtureProcess& field, const QString& keysym, const QString& expected)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false) && field.waitForText(expected);
}

bool clickAt(QPoint point)
{
    return x11MovePointer(point.x(), point.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

QQuickWindow* focusTestPill(OrvixApp& app)
{
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    return panel ? panel->window() : nullptr;
}

// The mode button the pill shows now (the resting and the recording content each have one).
QQuickItem* visibleModeButton(QQuickWindow* pill)
{
    const QList<QQuickItem*> buttons = pill->findChildren<QQuickItem*>(QStringLiteral("miniRecorderModeButton"));
    for (QQuickItem* button : buttons) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

QPoint centreOnScreen(QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

TEST(MiniRecorderFocusDesktopTest, TheFocusedFieldKeepsTheKeyboardWhateverThePillDoes)
{
    if (!inPillFocusDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MiniRecorderFocusDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    // The window manager decides who gets the focus when a window maps or is clicked.
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(qEnvironmentVariable("DISPLAY")));
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start());
    ASSERT_TRUE(typeIntoField(field, "a", "fixturea"));

    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    // Started as at login: no main window comes forward, and the field keeps the keyboard.
    app.appState()->beginMainWindowActivationSuppression(false);
    app.start();
    QQuickWindow* pill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pill = focusTestPill(app);
        return pill && pill->isExposed();
    }));
    ASSERT_TRUE(typeIntoField(field, "b", "fixtureab"));

    // The pointer expands the pill; a click on its mode button opens the list of modes.
    ASSERT_TRUE(x11MovePointer(pill->geometry().center().x(), pill->geometry().center().y()));
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(150, 36); }));
    ASSERT_TRUE(typeIntoField(field, "c", "fixtureabc"));
    QQuickItem* modeButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (modeButton = visibleModeButton(pill)) != nullptr; }))
        << pill->findChildren<QQuickItem*>(QStringLiteral("miniRecorderModeButton")).size();
    ASSERT_TRUE(clickAt(centreOnScreen(modeButton)));
    ASSERT_TRUE(waitUntil([&] { return app.miniRecorderModel()->showModeSelector(); }));
    QWindow* modeList = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->objectName() == QStringLiteral("modeDropdown"))
                modeList = window;
        }
        return modeList && modeList->isExposed();
    }));
    ASSERT_TRUE(typeIntoField(field, "d", "fixtureabcd"));
    ASSERT_TRUE(clickAt(centreOnScreen(modeButton)));
    ASSERT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->showModeSelector(); }));

    // Recording: the pill grows and a click on it changes nothing; then transcribing and back at rest.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));
    ASSERT_TRUE(clickAt(pill->geometry().center()));
    ASSERT_TRUE(typeIntoField(field, "e", "fixtureabcde"));
    orchestrator.setState(DictationState::transcribing);
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(100, 32); }));
    ASSERT_TRUE(typeIntoField(field, "f", "fixtureabcdef"));
    orchestrator.setState(DictationState::idle);
    ASSERT_TRUE(x11MovePointer(0, 0));
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(38, 10); }));
    ASSERT_TRUE(typeIntoField(field, "g", "fixtureabcdefg"));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";
}
