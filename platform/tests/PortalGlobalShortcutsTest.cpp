// The dictation key through the desktop portal's global shortcuts, against a stand-in portal on the private
// session bus: the binding, its press and release as Right Ctrl's, and a refusal in the portal's dialog.
#include "PortalGlobalShortcuts.h"
#include "StandInShortcutsPortal.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

constexpr quint32 portalTestRightControl = 0xffe4;

// Every signal the portal sent before this is handled: its answer to a call on the same bus comes after them.
void portalRoundTrip(const test::StandInShortcutsPortal& portal)
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(portal.serviceName(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    test::handlePostedEvents(3);
}

} // namespace

TEST(PortalGlobalShortcutsTest, TheBoundShortcutsActivationAndDeactivationArriveAsRightControlsPressAndRelease)
{
    test::StandInShortcutsPortal portal;
    ASSERT_TRUE(portal.isServing());
    PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
    EXPECT_FALSE(shortcuts.isAvailable());
    QSignalSpy keys(&shortcuts, &GlobalInputEvents::keyChanged);
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
    EXPECT_TRUE(shortcuts.isAvailable());
    EXPECT_EQ(shortcuts.triggerDescription(), "Right Ctrl");
    ASSERT_EQ(portal.bound.size(), 1);
    EXPECT_EQ(portal.bound[0].id, "dictation");
    EXPECT_EQ(portal.bound[0].options.value("preferred_trigger").toString(), "CTRL_R");
    EXPECT_FALSE(portal.bound[0].options.value("description").toString().isEmpty());
    // A second start binds nothing again.
    shortcuts.start();
    EXPECT_EQ(portal.sessionsCreated, 1);

    // Held, then let go: one press, one release; the portal's repeated Activated while held adds nothing.
    portal.press(true);
    portal.press(true);
    portal.press(false);
    ASSERT_TRUE(waitUntil([&] { return keys.size() >= 2; }));
    // Another session's or another shortcut's activation is not ours.
    portal.press(true, QStringLiteral("dictation"), QStringLiteral("/org/freedesktop/portal/desktop/session/x/y"));
    portal.press(true, QStringLiteral("another"));
    // Stopped: no press comes, and a release of nothing held is none either.
    shortcuts.stop();
    portal.press(true);
    portal.press(false);
    portalRoundTrip(portal);
    shortcuts.start();
    portal.press(true);
    ASSERT_TRUE(waitUntil([&] { return keys.size() >= 3; }));
    portalRoundTrip(portal);
    ASSERT_EQ(keys.size(), 3);
    const QList<bool> downs{keys[0][1].toBool(), keys[1][1].toBool(), keys[2][1].toBool()};
    EXPECT_EQ(downs, (QList<bool>{true, false, true}));
    for (const QList<QVariant>& key : keys)
        EXPECT_EQ(key[0].toUInt(), portalTestRightControl);
}

TEST(PortalGlobalShortcutsTest, ARefusedConsentOrNoPortalLeavesTheShortcutUnavailableAndDeaf)
{
    {
        SCOPED_TRACE("refused in the portal's dialog");
        test::StandInShortcutsPortal portal;
        portal.bindResponse = 1;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::keyChanged);
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::refused; }));
        EXPECT_FALSE(shortcuts.isAvailable());
        portal.press(true);
        portalRoundTrip(portal);
        EXPECT_TRUE(keys.isEmpty());
        // Not asked again in this run.
        shortcuts.start();
        EXPECT_EQ(portal.sessionsCreated, 1);
    }
    {
        SCOPED_TRACE("no portal on the bus");
        PortalGlobalShortcuts shortcuts(
            QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoSuchPortal"));
        shortcuts.start();
        EXPECT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::unavailable; }));
        EXPECT_FALSE(shortcuts.isAvailable());
    }
}
