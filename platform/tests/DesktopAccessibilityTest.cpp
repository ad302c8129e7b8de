#include "LinuxDesktopAccessibility.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace orvix;

// On a private session bus, whose accessibility bus is started on demand.
TEST(LinuxDesktopAccessibilityTest, TrustFollowsTheAccessibilityBusSwitch)
{
    QDBusInterface properties(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> current = properties.call("Get", "org.a11y.Status", "IsEnabled");
    if (!current.isValid())
        GTEST_SKIP() << "no accessibility bus here: " << current.error().message().toStdString();

    LinuxDesktopAccessibility accessibility;
    for (bool enabled : {true, false}) {
        QDBusReply<void> set
            = properties.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled)));
        ASSERT_TRUE(set.isValid()) << set.error().message().toStdString();
        EXPECT_EQ(accessibility.isProcessTrusted(), enabled);
    }
}

TEST(LinuxDesktopAccessibilityTest, NoDisplayMeansNoFrontmostApplication)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_EQ(x11ActiveWindowPid(), std::nullopt);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}
