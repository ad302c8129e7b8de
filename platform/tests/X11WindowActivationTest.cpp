// Bringing another application's window back to the front through the window manager, as the focus goes back
// to the window the user came from (and, without a window manager, the keyboard given to it directly). The other
// applications are this test binary started again as plain X clients, on a display of the test's own, first
// without and then with a real window manager (openbox).
#include "X11WindowActivation.h"

#include "PrivateXDisplay.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "X11ClientProcess.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

TEST(X11WindowActivation, GivesTheFocusBackToTheWindowTheUserCameFrom)
{
    if (!test::TestWindowManager::isInstalled() || !test::xdotoolIsInstalled())
        GTEST_SKIP() << "needs openbox and xdotool";
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    X11WindowActivation activation(display.name);

    // Without a window manager the keyboard's window is the active one, and activating a window gives it the
    // keyboard; a window that is not there is refused (and ends nothing).
    EXPECT_EQ(activation.activeWindow(), std::nullopt) << "the focus is nowhere yet";
    EXPECT_FALSE(activation.activate(0x3fffff));
    {
        test::X11ClientProcess first;
        ASSERT_TRUE(first.start(display.name)) << first.failure.toStdString();
        test::X11ClientProcess second;
        ASSERT_TRUE(second.start(display.name)) << second.failure.toStdString();
        ASSERT_TRUE(test::xdotool(display.name, {QStringLiteral("windowfocus"), QString::number(second.window)}));
        ASSERT_TRUE(waitUntil([&] { return activation.activeWindow() == second.window; }));
        ASSERT_TRUE(activation.activate(first.window));
        EXPECT_EQ(activation.activeWindow(), first.window);
        ASSERT_TRUE(test::xdotool(display.name, {QStringLiteral("key"), QStringLiteral("b")}));
        EXPECT_EQ(first.nextKey(), QStringLiteral("key b"));
    }

    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(display.name)) << windowManager.failure.toStdString();
    test::X11ClientProcess cameFrom;
    ASSERT_TRUE(cameFrom.start(display.name)) << cameFrom.failure.toStdString();
    ASSERT_TRUE(test::activateWithXdotool(display.name, cameFrom.window));
    ASSERT_TRUE(waitUntil([&] { return activation.activeWindow() == cameFrom.window; }));
    // Another window comes to the front, as a window of ours would.
    test::X11ClientProcess inFront;
    ASSERT_TRUE(inFront.start(display.name)) << inFront.failure.toStdString();
    ASSERT_TRUE(test::activateWithXdotool(display.name, inFront.window));
    ASSERT_TRUE(waitUntil([&] { return activation.activeWindow() == inFront.window; }));

    ASSERT_TRUE(activation.activate(cameFrom.window));
    EXPECT_TRUE(waitUntil([&] { return activation.activeWindow() == cameFrom.window; }));
    EXPECT_TRUE(waitUntil([&] {
        return test::xdotool(display.name, {QStringLiteral("getwindowfocus")}) == QString::number(cameFrom.window);
    }));
    // What the user types goes there again.
    ASSERT_TRUE(test::xdotool(display.name, {QStringLiteral("key"), QStringLiteral("a")}));
    EXPECT_EQ(cameFrom.nextKey(), QStringLiteral("key a"));
}
