// The dictation key through the desktop portal's global shortcuts, against a stand-in portal on the private
// session bus: the binding of the user's shortcut as the trigger asked for, its press and release as the dictation
// shortcut's (never as keys), what the desktop kept from an earlier run, a trigger of the desktop's own choosing and
// its change, a new shortcut offered to version 1 and 2 portals, and a refusal asked again.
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

TEST(PortalGlobalShortcutsTest, TheBoundShortcutsActivationAndDeactivationArriveAsTheDictationShortcutsAndNoKey)
{
    test::StandInShortcutsPortal portal;
    ASSERT_TRUE(portal.isServing());
    PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
    EXPECT_FALSE(shortcuts.isAvailable());
    QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
    // No key comes: a shortcut recorder listening to the keys would take the desktop's shortcut for a typed one.
    QSignalSpy typed(&shortcuts, &GlobalInputEvents::keyChanged);
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
    EXPECT_TRUE(shortcuts.isAvailable());
    EXPECT_EQ(shortcuts.triggerDescription(), "Right Ctrl");
    // Bound and running, Right Ctrl is ours to deliver from every window; no other key is.
    EXPECT_TRUE(shortcuts.delivers(portalTestRightControl));
    EXPECT_FALSE(shortcuts.delivers(0x61));
    ASSERT_EQ(portal.bound.size(), 1);
    EXPECT_EQ(portal.bound[0].id, "dictation");
    EXPECT_EQ(portal.bound[0].options.value("preferred_trigger").toString(), "Control_R");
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
    EXPECT_FALSE(shortcuts.delivers(portalTestRightControl));
    portal.press(true);
    portal.press(false);
    portalRoundTrip(portal);
    shortcuts.start();
    portal.press(true);
    ASSERT_TRUE(waitUntil([&] { return keys.size() >= 3; }));
    portalRoundTrip(portal);
    ASSERT_EQ(keys.size(), 3);
    const QList<bool> downs{keys[0][0].toBool(), keys[1][0].toBool(), keys[2][0].toBool()};
    EXPECT_EQ(downs, (QList<bool>{true, false, true}));
    EXPECT_TRUE(typed.isEmpty());
}

TEST(PortalGlobalShortcutsTest, TheTriggerAskedForIsTheUsersShortcutInTheShortcutsFormat)
{
    struct Case {
        GrabbedKey key;
        const char* trigger;
    };
    // GlobalShortcut's modifier bits.
    constexpr quint64 shift = 0x20000, control = 0x40000, alt = 0x80000, super = 0x100000;
    const Case cases[] = {
        {{0xffe4, 0}, "Control_R"},
        {{0xffe4, control}, "Control_R"},
        {{0xffea, alt}, "Alt_R"},
        {{0xffeb, 0}, "Super_L"},
        {{0x20, control | shift}, "CTRL+SHIFT+space"},
        {{0x64, super}, "LOGO+d"},
        {{0xffc3, 0}, "F6"},
        {{0x76, shift | alt | control | super}, "CTRL+ALT+SHIFT+LOGO+v"},
        {{0xff0d, alt}, "ALT+Return"},
        {{0, control}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalGlobalShortcuts::triggerOf(c.key), QString::fromLatin1(c.trigger)) << c.trigger;

    for (const Case& c : {cases[2], cases[4]}) {
        SCOPED_TRACE(c.trigger);
        test::StandInShortcutsPortal portal;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.setDictationShortcut(c.key);
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), 1);
        EXPECT_EQ(portal.bound[0].options.value("preferred_trigger").toString(), c.trigger);
        // A lone modifier reaches the focused window too, so its other report is left out; a combination the
        // desktop takes whole.
        EXPECT_EQ(shortcuts.delivers(c.key.keysym), c.key.keysym == 0xffea);
        EXPECT_FALSE(shortcuts.delivers(portalTestRightControl));
    }
    {
        SCOPED_TRACE("no dictation shortcut: none asked for");
        test::StandInShortcutsPortal portal;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.setDictationShortcut(std::nullopt);
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), 1);
        EXPECT_FALSE(portal.bound[0].options.contains("preferred_trigger"));
    }
}

TEST(PortalGlobalShortcutsTest, ARefusedConsentOrNoPortalLeavesTheShortcutUnavailableAndDeaf)
{
    {
        SCOPED_TRACE("refused in the portal's dialog");
        test::StandInShortcutsPortal portal;
        portal.bindResponse = 1;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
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

TEST(PortalGlobalShortcutsTest, TheDesktopsOwnTriggerIsToldAndFollowedAndAShortcutKeptFromAnEarlierRunAsksNothing)
{
    test::StandInShortcutsPortal portal;
    // Asked for Right Ctrl, the user chose another key in the desktop's dialog.
    portal.triggerDescription = QStringLiteral("Super+D");
    {
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(shortcuts.triggerDescription(), "Super+D");
        ShortcutsConsent* consent = shortcuts.shortcutsConsent();
        EXPECT_EQ(consent->state(), ShortcutsConsent::State::bound);
        EXPECT_EQ(consent->trigger(), "Super+D");
        EXPECT_EQ(portal.bindCalls, 1);
        // Whatever the key, its activation is the dictation shortcut's.
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
        EXPECT_TRUE(keys[0][0].toBool());
        portal.press(false);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 2; }));
        // Changed later in the desktop's settings: the new trigger is told.
        QSignalSpy told(consent, &ShortcutsConsent::stateChanged);
        portal.changeTrigger(QStringLiteral("Ctrl+Alt+Space"));
        ASSERT_TRUE(waitUntil([&] { return consent->trigger() == "Ctrl+Alt+Space"; }));
        EXPECT_EQ(shortcuts.triggerDescription(), "Ctrl+Alt+Space");
        EXPECT_GE(told.size(), 1);
    }
    // The first run's session ends with it.
    EXPECT_TRUE(waitUntil([&] { return portal.sessionsClosed == 1; }));
    {
        SCOPED_TRACE("the next run");
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(portal.sessionsCreated, 2);
        EXPECT_EQ(portal.bindCalls, 1) << "a shortcut the desktop kept is not bound again, which would ask again";
        EXPECT_EQ(shortcuts.triggerDescription(), "Ctrl+Alt+Space");
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
    }
}

TEST(PortalGlobalShortcutsTest, OnlyAVersionTwoPortalOpensTheDesktopsDialogForChangingTheTriggerOrANewShortcut)
{
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        test::StandInShortcutsPortal portal;
        portal.portalVersion = version;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        ShortcutsConsent* consent = shortcuts.shortcutsConsent();
        EXPECT_FALSE(consent->canChange()) << "nothing to change before it is bound";
        EXPECT_FALSE(shortcuts.configure());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] {
            return shortcuts.state() == PortalGlobalShortcuts::State::bound && shortcuts.version() == version;
        }));
        EXPECT_EQ(consent->canChange(), version == 2);
        consent->change();
        EXPECT_EQ(shortcuts.configure(), version == 2);
        portalRoundTrip(portal);
        EXPECT_EQ(portal.configureCalls, version == 2 ? 2 : 0);
        // Bound the same way on both.
        EXPECT_EQ(portal.bindCalls, 1);
        EXPECT_EQ(shortcuts.triggerDescription(), "Right Ctrl");

        // The same shortcut told again in Settings is no change.
        const int configured = portal.configureCalls;
        shortcuts.setDictationShortcut(GrabbedKey{portalTestRightControl, 0});
        portalRoundTrip(portal);
        EXPECT_EQ(portal.configureCalls, configured);
        EXPECT_FALSE(consent->keepsOwnKey());
        // Another one is offered through the dialog; without one, the desktop keeps its own key and says so.
        shortcuts.setDictationShortcut(GrabbedKey{0x20, 0x40000 | 0x20000});
        portalRoundTrip(portal);
        EXPECT_EQ(portal.configureCalls, configured + (version == 2 ? 1 : 0));
        EXPECT_EQ(consent->keepsOwnKey(), version == 1);
        EXPECT_EQ(portal.bindCalls, 1) << "a bound session is not bound again";
        // The desktop's key moved (in its settings or its dialog): it is the user's choice there.
        portal.changeTrigger(QStringLiteral("Ctrl+Shift+Space"));
        ASSERT_TRUE(waitUntil([&] { return consent->trigger() == "Ctrl+Shift+Space"; }));
        EXPECT_FALSE(consent->keepsOwnKey());
    }
    {
        SCOPED_TRACE("a portal that cannot list what it kept still binds");
        test::StandInShortcutsPortal portal;
        portal.lists = false;
        PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(portal.bindCalls, 1);
    }
}

TEST(PortalGlobalShortcutsTest, ARefusalIsAskedAgainOnlyWhenTheUserSaysSoInANewSession)
{
    test::StandInShortcutsPortal portal;
    portal.bindResponse = 1;
    PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.serviceName());
    ShortcutsConsent* consent = shortcuts.shortcutsConsent();
    EXPECT_FALSE(consent->canAskAgain());
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return consent->state() == ShortcutsConsent::State::refused; }));
    EXPECT_TRUE(consent->canAskAgain());
    // This time the user says yes.
    portal.bindResponse = 0;
    consent->askAgain();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
    EXPECT_EQ(portal.sessionsCreated, 2);
    EXPECT_EQ(portal.sessionsClosed, 1) << "the refused session is closed";
    EXPECT_EQ(portal.bindCalls, 2);
    EXPECT_FALSE(consent->canAskAgain());
    // The new session's activations arrive; asking again while bound does nothing.
    QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
    portal.press(true);
    ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
    consent->askAgain();
    shortcuts.askAgain();
    portalRoundTrip(portal);
    EXPECT_EQ(portal.sessionsCreated, 2);
    {
        SCOPED_TRACE("a dialog that leaves our shortcut out");
        test::StandInShortcutsPortal leftOut;
        leftOut.answersNone = true;
        PortalGlobalShortcuts other(QDBusConnection::sessionBus(), leftOut.serviceName());
        other.start();
        ASSERT_TRUE(waitUntil([&] { return other.state() == PortalGlobalShortcuts::State::refused; }));
        EXPECT_TRUE(other.shortcutsConsent()->canAskAgain());
    }
}
