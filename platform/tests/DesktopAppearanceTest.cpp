#include "PortalDesktopAppearance.h"

#include "StandInSettingsPortal.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

const QString appearanceSettings = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
using Preference = DesktopAppearance::ColorPreference;

} // namespace

TEST(PortalDesktopAppearanceTest, ReadsTheSchemeAndAnimationsAtStartFromNewAndOlderPortals)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "older portal" : "newer portal");
        test::StandInSettingsPortal portal;
        ASSERT_TRUE(portal.isServing());
        portal.nestsReadValues = nested;
        portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
        portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);

        PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference) << "nothing is waited for on the way in";
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(appearance.colorPreference(), Preference::dark);
        EXPECT_FALSE(appearance.animationsEnabled());
        EXPECT_EQ(changed.size(), 2);
    }
}

TEST(PortalDesktopAppearanceTest, FollowsTheDesktopsChangesAndIgnoresOtherSettings)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(0)));
    PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
    ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
    EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
    EXPECT_TRUE(appearance.animationsEnabled()) << "a desktop without the switch keeps animations";

    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    const auto colorScheme = [](uint value) { return QVariant::fromValue(value); };
    // Signals are handled in the order sent: once the last change of each step shows, those before it have
    // been handled too, and any of them that counted would show in the number of changes.
    portal.change(appearanceSettings, QStringLiteral("accent-color"), colorScheme(1));
    portal.change(gnomeInterfaceSettings, QStringLiteral("color-scheme"), colorScheme(1));
    portal.change(gnomeInterfaceSettings, QStringLiteral("enable-animations"), QStringLiteral("no"));
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(2));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::light; }));
    EXPECT_EQ(changed.size(), 1) << "only the desktop's colour scheme counts";
    EXPECT_TRUE(appearance.animationsEnabled());

    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(2));
    portal.change(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(waitUntil([&] { return !appearance.animationsEnabled(); }));
    EXPECT_EQ(changed.size(), 2) << "the same scheme again is no change";
    EXPECT_EQ(appearance.colorPreference(), Preference::light);

    // A value a later portal may send: no preference this knows of.
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(7));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::noPreference; }));
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(1));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::dark; }));
    EXPECT_EQ(changed.size(), 4);
}

TEST(PortalDesktopAppearanceTest, AChangeBeforeTheFirstAnswerIsNotUndoneByIt)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.holdsReads = true;
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), true);
    PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
    ASSERT_TRUE(waitUntil([&] { return portal.reads == 2; }));

    // The desktop turns dark while the reads are on their way; their answers, sent after, still say light.
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::dark; }));
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);
    portal.answerHeldReads();
    ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
    EXPECT_EQ(appearance.colorPreference(), Preference::dark);
    EXPECT_FALSE(appearance.animationsEnabled()) << "the setting that did not change is read";
}

TEST(PortalDesktopAppearanceTest, WithoutAPortalOrItsSettingsTheDefaultsStand)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    {
        // No one owns the name.
        PortalDesktopAppearance appearance(
            QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoSuchPortal"));
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
        EXPECT_TRUE(appearance.animationsEnabled());
    }
    {
        // A portal without either setting answers NotFound.
        test::StandInSettingsPortal portal;
        ASSERT_TRUE(portal.isServing());
        PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(portal.reads, 2);
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
        EXPECT_TRUE(appearance.animationsEnabled());
    }
    {
        // No bus at all.
        PortalDesktopAppearance appearance(QDBusConnection(QStringLiteral("orvix-no-such-connection")));
        EXPECT_TRUE(appearance.hasRead());
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
    }
}
