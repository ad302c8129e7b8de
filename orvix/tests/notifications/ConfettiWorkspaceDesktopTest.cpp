/*
 * Shows confetti over a small window on X11 and reads both windows' desktops back, to check that
 * the panel alone is put on all workspaces.
 */
#include "X11WorkspacePlacement.h"
#include "notifications/ConfettiWindowManager.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvix;

TEST(ConfettiWindowManagerTest, ThePanelIsShownOnEveryWorkspace)
{
    // The desktop is a property of X11 windows, so other platforms have none to read.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    X11WorkspacePlacement workspaces;
    // Both functions capture the engine and the placement by reference, so these are declared
    // first and outlive the manager.
    ConfettiWindowManager confetti({.makePanel = [&]() -> QWindow* {
                                        QQmlComponent component(
                                            &engine, QUrl("qrc:/qt/qml/Orvix/Notifications/ConfettiPanel.qml"));
                                        return qobject_cast<QWindow*>(component.create());
                                    },
        .showOnAllWorkspaces = [&](QWindow* panel) { workspaces.showOnAllWorkspaces(panel); }});
    QWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    confetti.showConfetti(&target);
    QWindow* panel = confetti.panel();
    ASSERT_NE(panel, nullptr);
    // The property may be set a little after the panel is shown, so it is awaited before being
    // compared.
    ASSERT_TRUE(test::waitUntil([&] { return x11WindowDesktop(panel->winId()).has_value(); }));
    EXPECT_EQ(x11WindowDesktop(panel->winId()), X11WorkspacePlacement::allDesktops);
    EXPECT_NE(x11WindowDesktop(target.winId()), X11WorkspacePlacement::allDesktops) << "only the panel";
    confetti.tearDownConfettiPanel();
}
