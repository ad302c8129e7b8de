// The desktop's accessibility switch against the session's own accessibility bus launcher (at-spi2-core, on
// the private session bus of the test run; its dconf setting goes to that session's configuration folder).
#include "AccessibilityStatusWatch.h"
#include "DBusAccessibilitySwitch.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::awaitWithin;
using orvix::test::waitUntil;

TEST(DBusAccessibilitySwitch, SwitchesTheDesktopsAccessibilityAndReadsItBack)
{
    DBusAccessibilitySwitch accessibility;
    const std::optional<bool> before = awaitWithin(accessibility.isEnabled());
    if (!before)
        GTEST_SKIP() << "needs the accessibility bus launcher on a session bus";
    struct Restore {
        DBusAccessibilitySwitch& accessibility;
        bool value;
        ~Restore() { awaitWithin(accessibility.setEnabled(value)); }
    } restore{accessibility, *before};
    // What the application reads it by follows every change.
    AccessibilityStatusWatch watch;

    for (const bool value : {!*before, *before, !*before}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(awaitWithin(accessibility.setEnabled(value)));
        EXPECT_EQ(awaitWithin(accessibility.isEnabled()), std::optional(value));
        EXPECT_TRUE(waitUntil([&] { return watch.hasAnswered() && watch.enabled() == value; }));
    }
}

TEST(DBusAccessibilitySwitch, AnswersNothingWhereNoLauncherRuns)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    DBusAccessibilitySwitch missing(QDBusConnection::sessionBus(),
        QStringLiteral("com.brentavox.orvix.Test.NoLauncher") + QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(awaitWithin(missing.isEnabled()), std::nullopt);
    EXPECT_FALSE(awaitWithin(missing.setEnabled(true)));
    DBusAccessibilitySwitch noBus(QDBusConnection(QStringLiteral("orvix-accessibility-switch-no-bus")));
    EXPECT_EQ(awaitWithin(noBus.isEnabled()), std::nullopt);
    EXPECT_FALSE(awaitWithin(noBus.setEnabled(true)));
}
