// Floating windows on every workspace: the desktop property as the window manager reads it, checked with
// xprop on the session's display (the application tests run with a GUI application).
#include "X11ScreenProvider.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvix;

TEST(X11ScreenProviderTest, FloatingWindowsAreMarkedForEveryWorkspace)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X11 session";
    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(40, 10);
    X11ScreenProvider screens;
    screens.showOnAllWorkspaces(window);
    window.show();
    screens.showOnAllWorkspaces(window);
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_DESKTOP")});
    ASSERT_TRUE(xprop.waitForFinished(int(test::hangGuard.count())));
    EXPECT_EQ(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
        QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
}
