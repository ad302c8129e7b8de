// Confetti over the real main window lets the user's clicks through: a sidebar row under the overlay, found on
// the accessibility bus, is clicked with the real pointer (XTest) while the pieces fly, and the row is chosen.
// Runs in a desktop session of its own (see "ConfettiClickThroughDesktopTest.InAPrivateDesktop"), where no other
// test's window lies over the one clicked.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "notifications/ConfettiWindowManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

TEST(ConfettiClickThroughDesktopTest, ARowUnderTheConfettiIsChosenByAClick)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_CONFETTI_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (ConfettiClickThroughDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    MainViewModel& model = *app.mainViewModel();
    ASSERT_EQ(model.selectedItemRaw(), "transcribe");
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.find("push button", "Settings")) << qPrintable(client.tree());

    QSignalSpy triggered(&app.confetti(), &ConfettiWindowManager::triggered);
    app.confetti().showConfetti(window);
    const QPointer<QWindow> panel = app.confetti().panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed() && triggered.count() == 1; }));
    EXPECT_TRUE(panel->geometry().contains(window->geometry())) << "the overlay covers the window";

    // Shown again and again until the click is checked: its countdown of a few seconds would otherwise end first
    // on a slow machine (finding the row on the accessibility bus alone can take that long). Overdue timers fire
    // in the order they were due, so this one restarts the countdown before the countdown can end.
    QTimer keepUp;
    keepUp.setInterval(250);
    QObject::connect(&keepUp, &QTimer::timeout, &app, [&] {
        if (panel)
            app.confetti().showConfetti(window);
    });
    app.confetti().showConfetti(window);
    keepUp.start();
    ASSERT_TRUE(client.click("push button", "Settings"));
    ASSERT_TRUE(waitUntil([&] { return model.selectedItemRaw() == "settings"; })) << "the click reached the row";
    keepUp.stop();
    ASSERT_TRUE(panel) << "the confetti went away before the click could be checked";
    EXPECT_EQ(app.confetti().panel(), panel.data());
    EXPECT_TRUE(panel->isVisible()) << "the confetti was still up";
    EXPECT_FALSE(panel->isActive()) << "and took no focus";
}
