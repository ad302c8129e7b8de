// The back trigger on a real X window: the mouse's back button (X button 8) and Ctrl+[ sent through XTest each
// go back once, and nothing reaches the window after it closes.
#include "behaviours/BackNavigationMonitor.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

bool backDesktopXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(int(test::hangGuard.count())) && process.exitCode() == 0;
}

} // namespace

TEST(BackNavigationDesktopTest, XTestButtonEightAndCtrlBracketGoBackOnce)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X display and xdotool (scripts/desktop-session)";
    // The pointer and the keyboard focus are the display's: on a shared one another test's window could lie under
    // the pointer or take the focus.
    if (qEnvironmentVariableIsEmpty("ORVIX_BACK_NAVIGATION_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (BackNavigationDesktopTest.InAPrivateDesktop)";
    QQuickWindow window;
    window.resize(200, 160);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
    window.requestActivate();
    BackNavigationMonitor monitor;
    monitor.setButtonNumbers({3});
    monitor.setWindow(&window);
    monitor.setActive(true);
    int backs = 0;
    monitor.setAction([&] { ++backs; });
    const QString id = QString::number(window.winId());

    ASSERT_TRUE(backDesktopXdotool({"mousemove", "--window", id, "60", "60"}));
    ASSERT_TRUE(backDesktopXdotool({"click", "8"}));
    ASSERT_TRUE(test::waitUntil([&] { return backs >= 1; }));
    // Button 9 (forward) is no back button here; the next back that comes must be the key's.
    ASSERT_TRUE(backDesktopXdotool({"click", "9"}));
    ASSERT_TRUE(backDesktopXdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    ASSERT_TRUE(backDesktopXdotool({"key", "ctrl+bracketleft"}));
    ASSERT_TRUE(test::waitUntil([&] { return backs >= 2; }));
    test::handlePostedEvents(3);
    EXPECT_EQ(backs, 2);

    monitor.setActive(false);
    EXPECT_FALSE(monitor.isMonitoring());
}
