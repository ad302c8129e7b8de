/*
 * Shows two titled windows of the test's own process on an X display and checks which one the
 * process id lookup reports as in front, first with both shown, then with the later one hidden.
 */
#include "LinuxBrowserWindows.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvix;

TEST(LinuxBrowserWindows, TheFrontWindowOfAProcessComesWithItsTitleFromTheWindowSystem)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    LinuxBrowserWindows windows;
    const qint64 pid = QCoreApplication::applicationPid();
    QWindow back;
    back.setTitle(QStringLiteral("Inbox \u2014 Mozilla Firefox"));
    back.resize(200, 100);
    back.show();
    // Waiting here has the first window on screen before the second is shown, so the second should
    // end up on top.
    ASSERT_TRUE(test::waitUntil([&] { return back.isExposed(); }));
    QWindow front;
    front.setTitle(QStringLiteral("Weekly r\u00e9union \u2014 Mozilla Firefox"));
    front.resize(200, 100);
    front.show();
    ASSERT_TRUE(test::waitUntil([&] { return front.isExposed(); }));

    std::optional<BrowserWindows::Window> found;
    // Polled, because the window system takes up stacking and title changes asynchronously.
    ASSERT_TRUE(test::waitUntil([&] {
        found = windows.frontWindowFromWindowList(pid);
        return found && found->title == front.title();
    })) << (found ? found->title.toStdString() : "nothing");
    EXPECT_TRUE(found->windowID);
    EXPECT_FALSE(found->documentURL);

    front.hide();
    ASSERT_TRUE(test::waitUntil([&] {
        found = windows.frontWindowFromWindowList(pid);
        return found && found->title == back.title();
    })) << "a hidden window is not in front";
    // The back window is still shown, so an empty result here comes from the process id not
    // matching.
    EXPECT_FALSE(windows.frontWindowFromWindowList(pid + 100000)) << "no window of another process";
}
