#include "LinuxDesktopAccessibility.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// An accessibility launcher that takes every call and answers none; it can still announce a change.
class SilentAccessibilityStatus final : public QDBusVirtualObject {
public:
    int calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
};

} // namespace

// On a private session bus, whose accessibility bus is started on demand.
TEST(LinuxDesktopAccessibilityTest, TrustFollowsTheAccessibilityBusSwitch)
{
    QDBusInterface properties(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> current = properties.call("Get", "org.a11y.Status", "IsEnabled");
    if (!current.isValid())
        GTEST_SKIP() << "no accessibility bus here: " << current.error().message().toStdString();

    LinuxDesktopAccessibility accessibility;
    EXPECT_EQ(test::await(accessibility.isProcessTrustedWithin(test::hangGuard)), current.value().variant().toBool())
        << "the first answer is the launcher's";
    for (bool enabled : {true, false}) {
        QDBusReply<void> set
            = properties.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled)));
        ASSERT_TRUE(set.isValid()) << set.error().message().toStdString();
        // The watch hears of it off the main thread; every question meanwhile is answered at once.
        EXPECT_TRUE(waitUntil([&] { return accessibility.isProcessTrusted() == enabled; })) << enabled;
    }
}

TEST(LinuxDesktopAccessibilityTest, ALauncherThatNeverAnswersCostsTheMainThreadNothing)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    const QString service = QStringLiteral("org.orvix.test.SilentA11yStatus%1").arg(QCoreApplication::applicationPid());
    SilentAccessibilityStatus silent;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &silent));
    ASSERT_TRUE(bus.registerService(service));

    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);
    {
        LinuxDesktopAccessibility accessibility(service);
        // Asked while its read waits for the launcher: "off", at once.
        EXPECT_FALSE(accessibility.isProcessTrusted());
        // The first read gives up after its time-out, the main thread turning all along.
        const int before = ticks;
        EXPECT_FALSE(test::await(accessibility.isProcessTrustedWithin(test::hangGuard)));
        EXPECT_GT(silent.calls, 0) << "the read reached the launcher";
        EXPECT_GT(ticks, before);

        // A launcher that announces the change is followed even though it answers no read.
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("IsEnabled"), true}}
                << QStringList();
        ASSERT_TRUE(bus.send(changed));
        EXPECT_TRUE(waitUntil([&] { return accessibility.isProcessTrusted(); }));
    }
    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/a11y/bus"));
}

TEST(LinuxDesktopAccessibilityTest, NoDisplayMeansNoFrontmostApplication)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_EQ(x11ActiveWindowPid(), std::nullopt);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}
