// The dictation keys through the desktop portal's global shortcuts, against a stand-in portal on the private
// session bus: the binding of the user's hold and toggle shortcuts as the triggers asked for, their presses and
// releases as those shortcuts' own (never as keys), what the desktop kept from an earlier run, a trigger of the
// desktop's own choosing and its change, a kept trigger that is not the user's shortcut, a new shortcut offered to
// version 1 and 2 portals, and a refusal asked again.
#include "PortalGlobalShortcuts.h"
#include "StandInShortcutsPortal.h"
#include "TestSupport.h"
#include "settings/defaults/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

constexpr quint32 portalTestRightControl = 0xffe4;
using Role = DictationShortcutRole;

QList<DictationShortcutKey> portalTestBoth(GrabbedKey key)
{
    return {{Role::holdAndToggle, key}};
}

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
    InMemoryUserDefaults defaults;
    test::StandInShortcutsPortal portal;
    ASSERT_TRUE(portal.isServing());
    PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
    EXPECT_FALSE(shortcuts.isAvailable());
    QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
    // No key comes: a shortcut recorder listening to the keys would take the desktop's shortcut for a typed one.
    QSignalSpy typed(&shortcuts, &GlobalInputEvents::keyChanged);
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
    EXPECT_TRUE(shortcuts.isAvailable());
    ASSERT_EQ(portal.bound.size(), 1);
    EXPECT_EQ(portal.bound[0].id, "dictation");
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
    EXPECT_TRUE(typed.isEmpty());
}

TEST(PortalGlobalShortcutsTest, TheTriggerAskedForIsTheUsersShortcutInTheShortcutsFormat)
{
    InMemoryUserDefaults defaults;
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
    for (const Case& c : cases) {
        EXPECT_EQ(PortalGlobalShortcuts::triggerOf(c.key), QString::fromLatin1(c.trigger)) << c.trigger;
        // A desktop that keeps the trigger as asked names the user's own shortcut.
        if (*c.trigger) {
            EXPECT_EQ(PortalGlobalShortcuts::triggerNames(QString::fromLatin1(c.trigger), c.key), true) << c.trigger;
        }
    }

    for (const Case& c : {cases[4], cases[5]}) {
        SCOPED_TRACE(c.trigger);
        test::StandInShortcutsPortal portal;
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.setDictationShortcuts(portalTestBoth(c.key));
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), 1);
        EXPECT_EQ(portal.bound[0].options.value("preferred_trigger").toString(), c.trigger);
        // The session is made naming them too, which is where KDE Plasma 5.27's portal takes them from.
        ASSERT_EQ(portal.sessionShortcuts.size(), 1);
        EXPECT_EQ(portal.sessionShortcuts[0].id, portal.bound[0].id);
        EXPECT_EQ(portal.sessionShortcuts[0].options, portal.bound[0].options);
        EXPECT_EQ(shortcuts.shortcutsConsent()->bindings(),
            (QList<ShortcutsConsent::Binding>{{Role::holdAndToggle, QString::fromLatin1(c.trigger), false, false}}));
    }
    {
        SCOPED_TRACE("no dictation shortcut: none bound, none acted on");
        test::StandInShortcutsPortal portal;
        // Kept from a run that had one.
        portal.kept = {{QStringLiteral("dictation"), {{QStringLiteral("trigger_description"), QStringLiteral("F6")}}}};
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        shortcuts.setDictationShortcuts({});
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(portal.bindCalls, 0);
        EXPECT_TRUE(shortcuts.shortcutsConsent()->bindings().isEmpty());
        portal.press(true);
        portalRoundTrip(portal);
        EXPECT_TRUE(keys.isEmpty());
    }
}

// The portals bind no modifier alone (KDE Plasma 5.27 ran Right Ctrl at every Ctrl combination, the user's Ctrl+C and
// our own Ctrl+V among them): a combination is asked for in its place, never one of the user's other shortcuts or
// another stand-in, and the line tells it by the keys' Linux names.
TEST(PortalGlobalShortcutsTest, ALoneModifierIsNeverAskedOfTheDesktopACombinationStandsInForIt)
{
    constexpr quint64 shift = 0x20000, control = 0x40000, super = 0x100000;
    const GrabbedKey rightCtrl{portalTestRightControl, 0}, rightAlt{0xffea, 0}, leftShift{0xffe1, 0},
        superSpace{0x20, super}, ctrlShiftSpace{0x20, control | shift};
    struct Asked {
        const char* trigger;
        const char* told;
        bool standsIn;
    };
    const struct {
        const char* name;
        QList<DictationShortcutKey> wanted;
        QList<Asked> asked;
    } cases[] = {
        {"Right Ctrl for both", {{Role::holdAndToggle, rightCtrl}}, {{"LOGO+space", "Super+Space", true}}},
        {"two lone modifiers", {{Role::hold, rightCtrl}, {Role::toggle, rightAlt}},
            {{"LOGO+space", "Super+Space", true}, {"SHIFT+LOGO+space", "Super+Shift+Space", true}}},
        {"the toggle is the user's Super+Space", {{Role::hold, rightCtrl}, {Role::toggle, superSpace}},
            {{"SHIFT+LOGO+space", "Super+Shift+Space", true}, {"LOGO+space", "LOGO+space", false}}},
        {"the hold is the user's Super+Space", {{Role::hold, superSpace}, {Role::toggle, leftShift}},
            {{"LOGO+space", "LOGO+space", false}, {"SHIFT+LOGO+space", "Super+Shift+Space", true}}},
        {"a combination and a lone modifier", {{Role::hold, ctrlShiftSpace}, {Role::toggle, leftShift}},
            {{"CTRL+SHIFT+space", "CTRL+SHIFT+space", false}, {"LOGO+space", "Super+Space", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        test::StandInShortcutsPortal portal;
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.setDictationShortcuts(c.wanted);
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), c.asked.size());
        ASSERT_EQ(portal.sessionShortcuts.size(), c.asked.size());
        const QList<ShortcutsConsent::Binding> told = shortcuts.shortcutsConsent()->bindings();
        ASSERT_EQ(told.size(), c.asked.size());
        for (qsizetype i = 0; i < c.asked.size(); ++i) {
            const QString trigger = QString::fromLatin1(c.asked[i].trigger);
            EXPECT_EQ(portal.bound[i].options.value("preferred_trigger").toString(), trigger);
            EXPECT_EQ(portal.sessionShortcuts[i].options.value("preferred_trigger").toString(), trigger);
            EXPECT_EQ(told[i].role, c.wanted[i].role);
            EXPECT_EQ(told[i].trigger, QString::fromLatin1(c.asked[i].told));
            EXPECT_FALSE(told[i].keepsOwnKey);
            EXPECT_EQ(told[i].standsInForLoneModifier, c.asked[i].standsIn);
        }
        // Its activation is the user's shortcut's, whatever keys stand in.
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true, portal.bound[0].id);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
        EXPECT_EQ(keys[0][0].value<Role>(), c.wanted[0].role);
    }
    {
        SCOPED_TRACE("a binding of the modifier alone kept from an earlier version, described unreadably");
        InMemoryUserDefaults defaults;
        test::StandInShortcutsPortal portal;
        portal.kept
            = {{QStringLiteral("dictation"), {{QStringLiteral("trigger_description"), QStringLiteral("\x01")}}}};
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(shortcuts.shortcutsConsent()->bindings().size(), 1);
        // Told as the desktop gives it: the page must not claim the stand-in's keys for it.
        EXPECT_EQ(shortcuts.shortcutsConsent()->bindings()[0].trigger, QStringLiteral("\x01"));
    }
}

TEST(PortalGlobalShortcutsTest, ARefusedConsentOrNoPortalLeavesTheShortcutUnavailableAndDeaf)
{
    InMemoryUserDefaults defaults;
    {
        SCOPED_TRACE("refused in the portal's dialog");
        test::StandInShortcutsPortal portal;
        portal.bindResponse = 1;
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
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
            defaults, QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoSuchPortal"));
        shortcuts.start();
        EXPECT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::unavailable; }));
        EXPECT_FALSE(shortcuts.isAvailable());
    }
}

TEST(PortalGlobalShortcutsTest, TheDesktopsOwnTriggerIsToldAndFollowedAndAShortcutKeptFromAnEarlierRunAsksNothing)
{
    InMemoryUserDefaults defaults;
    test::StandInShortcutsPortal portal;
    // Asked for Super+Space in place of Right Ctrl, the user chose another key in the desktop's dialog.
    portal.triggerDescription = QStringLiteral("Super+D");
    {
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(shortcuts.triggerDescription(), "Super+D");
        ShortcutsConsent* consent = shortcuts.shortcutsConsent();
        EXPECT_EQ(consent->state(), ShortcutsConsent::State::bound);
        EXPECT_EQ(consent->bindings(),
            (QList<ShortcutsConsent::Binding>{{Role::holdAndToggle, QStringLiteral("Super+D"), true, true}}))
            << "the desktop's choice is another key than the user's shortcut";
        EXPECT_EQ(portal.bindCalls, 1);
        // Whatever the key, its activation is the dictation shortcut's.
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
        EXPECT_TRUE(keys[0][1].toBool());
        portal.press(false);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 2; }));
        // Changed later in the desktop's settings: the new trigger is told.
        QSignalSpy told(consent, &ShortcutsConsent::stateChanged);
        portal.changeTrigger(QStringLiteral("Ctrl+Alt+Space"));
        ASSERT_TRUE(waitUntil(
            [&] { return !consent->bindings().isEmpty() && consent->bindings()[0].trigger == "Ctrl+Alt+Space"; }));
        EXPECT_EQ(shortcuts.triggerDescription(), "Ctrl+Alt+Space");
        EXPECT_GE(told.size(), 1);
    }
    // The first run's session ends with it.
    EXPECT_TRUE(waitUntil([&] { return portal.sessionsClosed == 1; }));
    {
        SCOPED_TRACE("the next run");
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(portal.sessionsCreated, 2);
        EXPECT_EQ(portal.bindCalls, 1) << "a shortcut the desktop kept is not bound again, which would ask again";
        EXPECT_EQ(shortcuts.triggerDescription(), "Ctrl+Alt+Space");
        // Kept on another key than the user's from the first start, which a version 1 portal has no dialog for.
        EXPECT_EQ(shortcuts.shortcutsConsent()->bindings(),
            (QList<ShortcutsConsent::Binding>{{Role::holdAndToggle, QStringLiteral("Ctrl+Alt+Space"), true, true}}));
        EXPECT_EQ(portal.configureCalls, 0);
        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true);
        ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
    }
}

TEST(PortalGlobalShortcutsTest, OnlyAVersionTwoPortalOpensTheDesktopsDialogForChangingTheTriggerOrANewShortcut)
{
    InMemoryUserDefaults defaults;
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        test::StandInShortcutsPortal portal;
        portal.portalVersion = version;
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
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
        EXPECT_EQ(shortcuts.triggerDescription(), "LOGO+space");

        // The same shortcut told again in Settings is no change.
        const int configured = portal.configureCalls;
        shortcuts.setDictationShortcuts(portalTestBoth(GrabbedKey{portalTestRightControl, 0}));
        portalRoundTrip(portal);
        EXPECT_EQ(portal.configureCalls, configured);
        ASSERT_EQ(consent->bindings().size(), 1);
        EXPECT_FALSE(consent->bindings()[0].keepsOwnKey);
        // Another one is offered through the dialog; until the desktop takes it, it keeps its own key and says so.
        shortcuts.setDictationShortcuts(portalTestBoth(GrabbedKey{0x20, 0x40000 | 0x20000}));
        portalRoundTrip(portal);
        EXPECT_EQ(portal.configureCalls, configured + (version == 2 ? 1 : 0));
        ASSERT_EQ(consent->bindings().size(), 1);
        EXPECT_TRUE(consent->bindings()[0].keepsOwnKey);
        EXPECT_EQ(consent->bindings()[0].trigger, "LOGO+space");
        EXPECT_EQ(portal.bindCalls, 1) << "a bound session is not bound again";
        // The desktop's key moved to the user's (in its settings or its dialog).
        portal.changeTrigger(QStringLiteral("Ctrl+Shift+Space"));
        ASSERT_TRUE(waitUntil(
            [&] { return !consent->bindings().isEmpty() && consent->bindings()[0].trigger == "Ctrl+Shift+Space"; }));
        EXPECT_FALSE(consent->bindings()[0].keepsOwnKey);
    }
    {
        SCOPED_TRACE("a portal that cannot list what it kept still binds");
        test::StandInShortcutsPortal portal;
        portal.lists = false;
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        EXPECT_EQ(portal.bindCalls, 1);
    }
}

TEST(PortalGlobalShortcutsTest, ARefusalIsAskedAgainOnlyWhenTheUserSaysSoInANewSession)
{
    InMemoryUserDefaults defaults;
    test::StandInShortcutsPortal portal;
    portal.bindResponse = 1;
    PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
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
        PortalGlobalShortcuts other(defaults, QDBusConnection::sessionBus(), leftOut.serviceName());
        other.start();
        ASSERT_TRUE(waitUntil([&] { return other.state() == PortalGlobalShortcuts::State::refused; }));
        EXPECT_TRUE(other.shortcutsConsent()->canAskAgain());
    }
}

// A user whose hold and toggle shortcuts differ has both from the desktop: each bound under an id of its own, found
// again in the next run, each press its own shortcut's; one added in Settings is bound, and one removed is no longer
// acted on.
TEST(PortalGlobalShortcutsTest, EachDictationShortcutIsBoundUnderItsOwnIdAndPressesAsItself)
{
    InMemoryUserDefaults defaults;
    test::StandInShortcutsPortal portal;
    portal.triggers = {{QStringLiteral("dictation"), QStringLiteral("Meta+D")},
        {QStringLiteral("dictation-toggle"), QStringLiteral("Ctrl+Shift+Space")}};
    const DictationShortcutKey hold{Role::hold, {0x64, 0x100000}};
    const DictationShortcutKey toggle{Role::toggle, {0x20, 0x40000 | 0x20000}};
    const auto roleAndDown = [](const QSignalSpy& spy) {
        QList<std::pair<Role, bool>> events;
        for (const QList<QVariant>& event : spy)
            events.append({event[0].value<Role>(), event[1].toBool()});
        return events;
    };
    {
        PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts.setDictationShortcuts({hold});
        shortcuts.start();
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), 1);
        // A toggle shortcut given in Settings is new to the desktop: bound, in the desktop's dialog.
        shortcuts.setDictationShortcuts({hold, toggle});
        ASSERT_TRUE(waitUntil(
            [&] { return portal.bindCalls == 2 && shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
        ASSERT_EQ(portal.bound.size(), 2);
        EXPECT_EQ(portal.bound[0].id, "dictation");
        EXPECT_EQ(portal.bound[0].options.value("preferred_trigger").toString(), "LOGO+d");
        EXPECT_EQ(portal.bound[1].id, "dictation-toggle");
        EXPECT_EQ(portal.bound[1].options.value("preferred_trigger").toString(), "CTRL+SHIFT+space");
        EXPECT_EQ(shortcuts.shortcutsConsent()->bindings(),
            (QList<ShortcutsConsent::Binding>{{Role::hold, QStringLiteral("Meta+D"), false},
                {Role::toggle, QStringLiteral("Ctrl+Shift+Space"), false}}));

        QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
        portal.press(true, QStringLiteral("dictation-toggle"));
        portal.press(false, QStringLiteral("dictation-toggle"));
        portal.press(true, QStringLiteral("dictation"));
        portal.press(false, QStringLiteral("dictation"));
        ASSERT_TRUE(waitUntil([&] { return keys.size() >= 4; }));
        EXPECT_EQ(roleAndDown(keys),
            (QList<std::pair<Role, bool>>{
                {Role::toggle, true}, {Role::toggle, false}, {Role::hold, true}, {Role::hold, false}}));
    }
    PortalGlobalShortcuts shortcuts(defaults, QDBusConnection::sessionBus(), portal.serviceName());
    shortcuts.setDictationShortcuts({hold, toggle});
    shortcuts.start();
    ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == PortalGlobalShortcuts::State::bound; }));
    EXPECT_EQ(portal.bindCalls, 2) << "both kept by the desktop and found again by their ids";
    EXPECT_EQ(shortcuts.shortcutsConsent()->bindings().size(), 2);

    // The toggle removed in Settings while held: let go at once, and its presses no longer come.
    QSignalSpy keys(&shortcuts, &GlobalInputEvents::dictationShortcutChanged);
    portal.press(true, QStringLiteral("dictation-toggle"));
    ASSERT_TRUE(waitUntil([&] { return keys.size() == 1; }));
    shortcuts.setDictationShortcuts({hold});
    portal.press(false, QStringLiteral("dictation-toggle"));
    portal.press(true, QStringLiteral("dictation-toggle"));
    portalRoundTrip(portal);
    EXPECT_EQ(roleAndDown(keys), (QList<std::pair<Role, bool>>{{Role::toggle, true}, {Role::toggle, false}}));
    EXPECT_EQ(shortcuts.shortcutsConsent()->bindings(),
        (QList<ShortcutsConsent::Binding>{{Role::hold, QStringLiteral("Meta+D"), false}}));
    // Given again, the desktop's kept binding is used again, asking nothing.
    shortcuts.setDictationShortcuts({hold, toggle});
    EXPECT_EQ(shortcuts.shortcutsConsent()->bindings().size(), 2);
    portal.press(true, QStringLiteral("dictation-toggle"));
    ASSERT_TRUE(waitUntil([&] { return keys.size() == 3; }));
    EXPECT_EQ(portal.bindCalls, 2);
}

// A user who took the hold shortcut in the desktop's dialog and left the toggle without a key has answered for the
// toggle: the next start opens no dialog for it, until Settings holds another toggle shortcut.
TEST(PortalGlobalShortcutsTest, AShortcutTheDialogLeftWithoutAKeyIsAskedForAgainOnlyForAnotherShortcut)
{
    InMemoryUserDefaults defaults;
    test::StandInShortcutsPortal portal;
    portal.leftOut = {QStringLiteral("dictation-toggle")};
    const DictationShortcutKey hold{Role::hold, {0xffea, 0}};
    const DictationShortcutKey toggle{Role::toggle, {0x20, 0x40000 | 0x20000}};
    const DictationShortcutKey otherToggle{Role::toggle, {0x64, 0x40000 | 0x20000}};
    const auto run = [&](const QList<DictationShortcutKey>& wanted) {
        auto shortcuts
            = std::make_unique<PortalGlobalShortcuts>(defaults, QDBusConnection::sessionBus(), portal.serviceName());
        shortcuts->setDictationShortcuts(wanted);
        shortcuts->start();
        EXPECT_TRUE(waitUntil([&] { return shortcuts->state() == PortalGlobalShortcuts::State::bound; }));
        portalRoundTrip(portal);
        return shortcuts;
    };
    const auto roles = [](PortalGlobalShortcuts& shortcuts) {
        QList<Role> bound;
        for (const ShortcutsConsent::Binding& binding : shortcuts.shortcutsConsent()->bindings())
            bound.append(binding.role);
        return bound;
    };
    {
        SCOPED_TRACE("the first start: the dialog takes the hold shortcut only");
        const auto shortcuts = run({hold, toggle});
        EXPECT_EQ(portal.bindCalls, 1);
        EXPECT_EQ(roles(*shortcuts), QList<Role>{Role::hold});
    }
    {
        SCOPED_TRACE("the next start asks nothing");
        const auto shortcuts = run({hold, toggle});
        EXPECT_EQ(portal.bindCalls, 1);
        EXPECT_EQ(roles(*shortcuts), QList<Role>{Role::hold});
    }
    portal.leftOut.clear();
    {
        SCOPED_TRACE("another toggle shortcut in Settings is asked for, while running");
        const auto shortcuts = run({hold, toggle});
        shortcuts->setDictationShortcuts({hold, otherToggle});
        EXPECT_TRUE(waitUntil([&] { return portal.bindCalls == 2 && roles(*shortcuts).size() == 2; }));
    }
    {
        SCOPED_TRACE("and then kept");
        const auto shortcuts = run({hold, otherToggle});
        EXPECT_EQ(portal.bindCalls, 2);
        EXPECT_EQ(roles(*shortcuts), (QList<Role>{Role::hold, Role::toggle}));
    }
}

// A trigger the desktop kept from an earlier run that is another key than the user's shortcut of Settings: a
// version 2 portal's dialog offers the user's shortcut once, not at every start while the user keeps the desktop's
// choice, and again for another shortcut; a version 1 portal's line tells the desktop's own key from the first
// start.
TEST(PortalGlobalShortcutsTest, AKeptTriggerThatIsNotTheUsersShortcutIsOfferedOnceAndTold)
{
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        InMemoryUserDefaults defaults;
        test::StandInShortcutsPortal portal;
        portal.portalVersion = version;
        portal.kept
            = {{QStringLiteral("dictation"), {{QStringLiteral("trigger_description"), QStringLiteral("Meta+D")}}}};
        const auto run = [&](const QList<DictationShortcutKey>& wanted) {
            auto shortcuts = std::make_unique<PortalGlobalShortcuts>(
                defaults, QDBusConnection::sessionBus(), portal.serviceName());
            shortcuts->setDictationShortcuts(wanted);
            shortcuts->start();
            EXPECT_TRUE(waitUntil([&] { return shortcuts->state() == PortalGlobalShortcuts::State::bound; }));
            portalRoundTrip(portal);
            return shortcuts;
        };
        const int offer = version == 2 ? 1 : 0;
        {
            SCOPED_TRACE("the first start");
            const auto shortcuts = run(portalTestBoth({portalTestRightControl, 0}));
            EXPECT_EQ(portal.configureCalls, offer);
            EXPECT_EQ(shortcuts->shortcutsConsent()->bindings(),
                (QList<ShortcutsConsent::Binding>{{Role::holdAndToggle, QStringLiteral("Meta+D"), true, true}}));
        }
        {
            SCOPED_TRACE("the user kept the desktop's choice: the next start asks nothing");
            const auto shortcuts = run(portalTestBoth({portalTestRightControl, 0}));
            EXPECT_EQ(portal.configureCalls, offer);
            ASSERT_EQ(shortcuts->shortcutsConsent()->bindings().size(), 1);
            EXPECT_TRUE(shortcuts->shortcutsConsent()->bindings()[0].keepsOwnKey);
        }
        {
            SCOPED_TRACE("another shortcut in Settings is offered anew");
            const auto shortcuts = run(portalTestBoth({0x20, 0x40000}));
            EXPECT_EQ(portal.configureCalls, 2 * offer);
        }
        {
            SCOPED_TRACE("the desktop's key is the user's, however it is written");
            portal.changeTrigger(QStringLiteral("<Primary>space"));
            const auto shortcuts = run(portalTestBoth({0x20, 0x40000}));
            EXPECT_EQ(portal.configureCalls, 2 * offer);
            EXPECT_EQ(shortcuts->shortcutsConsent()->bindings(),
                (QList<ShortcutsConsent::Binding>{{Role::holdAndToggle, QStringLiteral("<Primary>space"), false}}));
        }
        EXPECT_EQ(portal.bindCalls, 0) << "what the desktop kept is never bound again";
    }
}

// The desktops describe triggers their own ways; a kept one is compared with the user's shortcut by what it names.
TEST(PortalGlobalShortcutsTest, TheDesktopsDescriptionOfATriggerIsReadInEveryCommonSpelling)
{
    constexpr quint64 shift = 0x20000, control = 0x40000, alt = 0x80000, super = 0x100000;
    const GrabbedKey rightCtrl{0xffe4, 0}, leftSuper{0xffeb, 0}, superD{0x64, super},
        ctrlShiftSpace{0x20, control | shift};
    const struct {
        const char* description;
        GrabbedKey shortcut;
        std::optional<bool> names;
    } cases[] = {
        {"Right Ctrl", rightCtrl, true},
        {"Control_R", rightCtrl, true},
        {"Ctrl (Right)", rightCtrl, true},
        {"Ctrl", rightCtrl, true},
        {"Left Ctrl", rightCtrl, false},
        {"Control_L", rightCtrl, false},
        {"Right Alt", rightCtrl, false},
        {"Ctrl+D", rightCtrl, false},
        {"Meta", leftSuper, true},
        {"Super_R", leftSuper, false},
        {"Meta+D", superD, true},
        {"Super+d", superD, true},
        {"<Super>d", superD, true},
        {"LOGO+d", superD, true},
        {"Meta+Shift+D", superD, false},
        {"Ctrl+Shift+Space", ctrlShiftSpace, true},
        {"Shift+Control+space", ctrlShiftSpace, true},
        {"<Control><Shift>space", ctrlShiftSpace, true},
        {"Ctrl+Space", ctrlShiftSpace, false},
        {"Ctrl++", {0x2b, control}, true},
        {"Alt+Enter", {0xff0d, alt}, true},
        {"Esc", {0xff1b, 0}, true},
        {"F6", {0xffc3, 0}, true},
        {"", rightCtrl, std::nullopt},
        {"Hyper+Whatever key", rightCtrl, std::nullopt},
        {"Ctrl+Right Alt", rightCtrl, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalGlobalShortcuts::triggerNames(QString::fromUtf8(c.description), c.shortcut), c.names)
            << c.description;
}
