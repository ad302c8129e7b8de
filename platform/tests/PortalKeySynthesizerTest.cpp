// The paste keys through the desktop portal's remote desktop, against a stand-in portal on the private session
// bus: the session started once, its restore token kept and given back so the next run is not asked again, the
// keys in order as keysyms, typed text one keysym per character, and a refusal or an ended session told.
#include "PortalKeySynthesizer.h"
#include "StandInRemoteDesktopPortal.h"
#include "SyntheticKeyEchoes.h"
#include "TestSupport.h"
#include "XkbTypingLayout.h"
#include "settings/defaults/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;
using RemoteKey = orvix::test::StandInRemoteDesktopPortal::Key;
using ConsentState = orvix::KeyboardConsent::State;

namespace {

// Every message logged while it lives, for what must never be in them.
class RemoteDesktopLogCapture {
public:
    RemoteDesktopLogCapture() { m_previous = qInstallMessageHandler(&RemoteDesktopLogCapture::handle); }
    ~RemoteDesktopLogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList messages()
    {
        QMutexLocker lock(&mutex());
        return store();
    }

private:
    static QMutex& mutex()
    {
        static QMutex guard;
        return guard;
    }
    static QStringList& store()
    {
        static QStringList logged;
        return logged;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        store().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// Every answer and key the portal had to give or take before this is handled: its reply to a call on the same
// bus comes after them.
void remoteDesktopRoundTrip(const test::StandInRemoteDesktopPortal& portal)
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(portal.serviceName(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    test::handlePostedEvents(3);
}

struct RemoteDesktopKeysFixture {
    test::StandInRemoteDesktopPortal portal;
    InMemoryUserDefaults defaults;
    bool terminal = false;
    bool xWindowFocused = true;
    // The compositor's layout as the synthesizer is told it; none by default.
    std::shared_ptr<const XkbTypingLayout> layout;

    std::unique_ptr<PortalKeySynthesizer> make(bool typesText = false, bool pastesUntypableText = false)
    {
        return std::make_unique<PortalKeySynthesizer>(defaults,
            PortalKeySynthesizer::Options{.typesText = typesText,
                .pastesUntypableText = pastesUntypableText,
                .focusIsTerminal = [this] { return terminal; },
                .focusIsXWindow = [this] { return xWindowFocused; },
                .modifiersHeld = {},
                .layout = [this] { return layout; }},
            QDBusConnection::sessionBus(), portal.serviceName());
    }
    std::optional<QString> keptToken() const
    {
        return defaults.string(QString::fromLatin1(PortalKeySynthesizer::restoreTokenKey));
    }
};

bool startedWith(PortalKeySynthesizer& keys, ConsentState state)
{
    keys.start();
    return waitUntil([&] { return keys.consent()->state() == state; });
}

} // namespace

TEST(PortalKeySynthesizerTest, TheSessionStartsOnceAndItsRestoreTokenSparesTheNextRunTheDialog)
{
    RemoteDesktopLogCapture logs;
    RemoteDesktopKeysFixture f;
    ASSERT_TRUE(f.portal.isServing());
    QString firstToken;
    {
        std::unique_ptr<PortalKeySynthesizer> keys = f.make();
        EXPECT_FALSE(keys->isAvailable());
        ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
        EXPECT_TRUE(keys->isAvailable());
        // The keyboard alone, kept until the user revokes it; nothing to restore the first time.
        EXPECT_EQ(f.portal.selectOptions.value("types").toUInt(), 1u);
        EXPECT_EQ(f.portal.selectOptions.value("persist_mode").toUInt(), 2u);
        EXPECT_FALSE(f.portal.selectOptions.contains("restore_token"));
        EXPECT_EQ(f.portal.dialogsShown, 1);
        ASSERT_TRUE(f.keptToken());
        firstToken = *f.keptToken();
        EXPECT_TRUE(f.portal.holdsToken(firstToken));
        // A second start asks nothing again.
        keys->start();
        remoteDesktopRoundTrip(f.portal);
        EXPECT_EQ(f.portal.sessionsCreated, 1);
    }
    // The next run gives the kept token back: granted without the dialog, and the new token replaces the used one.
    std::unique_ptr<PortalKeySynthesizer> keys = f.make();
    ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
    EXPECT_EQ(f.portal.sessionsCreated, 2);
    EXPECT_EQ(f.portal.selectOptions.value("restore_token").toString(), firstToken);
    EXPECT_EQ(f.portal.dialogsShown, 1);
    ASSERT_TRUE(f.keptToken());
    EXPECT_NE(*f.keptToken(), firstToken);
    EXPECT_TRUE(f.portal.holdsToken(*f.keptToken()));
    for (const QString& message : RemoteDesktopLogCapture::messages()) {
        EXPECT_FALSE(message.contains(firstToken)) << message.toStdString();
        EXPECT_FALSE(message.contains(*f.keptToken())) << message.toStdString();
    }
}

TEST(PortalKeySynthesizerTest, EachCombinationArrivesAsKeysymsInPressOrder)
{
    RemoteDesktopKeysFixture f;
    std::unique_ptr<PortalKeySynthesizer> keys = f.make();
    ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
    constexpr qint32 ctrl = 0xffe3;
    constexpr qint32 shift = 0xffe1;
    // A new session's first keys wake the compositor's keyboard (mutter drops them): a lone Shift, before any of ours.
    ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
    EXPECT_EQ(f.portal.keys, (QList<RemoteKey>{{shift, true}, {shift, false}}));
    const struct {
        const char* name;
        KeySynthesizer::Combination combination;
        bool terminal;
        QList<RemoteKey> keys;
    } cases[] = {
        {"paste", KeySynthesizer::Combination::paste, false,
            {{ctrl, true}, {0x76, true}, {0x76, false}, {ctrl, false}}},
        {"paste into a terminal", KeySynthesizer::Combination::paste, true,
            {{ctrl, true}, {shift, true}, {0x76, true}, {0x76, false}, {shift, false}, {ctrl, false}}},
        {"select all", KeySynthesizer::Combination::selectAll, false,
            {{ctrl, true}, {0x61, true}, {0x61, false}, {ctrl, false}}},
        {"submit", KeySynthesizer::Combination::submit, false, {{0xff0d, true}, {0xff0d, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.portal.keys.clear();
        f.terminal = c.terminal;
        EXPECT_TRUE(keys->send(c.combination));
        ASSERT_TRUE(waitUntil([&] { return f.portal.keys.size() >= c.keys.size(); }));
        remoteDesktopRoundTrip(f.portal);
        EXPECT_EQ(f.portal.keys, c.keys);
    }
    EXPECT_EQ(keys->consent()->state(), ConsentState::granted);
}

// The paste's Ctrl is told to the key listener as ours only where the listener hears it, an X window having the
// keyboard: told for a Wayland window's paste, it would take the user's own Left Ctrl in the second after for ours.
TEST(PortalKeySynthesizerTest, ThePasteKeysCtrlIsOursOnlyWhereAnXWindowHasTheKeyboard)
{
    RemoteDesktopKeysFixture f;
    std::unique_ptr<PortalKeySynthesizer> keys = f.make();
    SyntheticKeyEchoes echoes([] { return std::chrono::steady_clock::time_point{}; });
    keys->setEchoes(&echoes);
    ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
    constexpr quint32 ctrl = 0xffe3;
    for (const bool xWindowFocused : {false, true}) {
        SCOPED_TRACE(xWindowFocused ? "an X window has the keyboard" : "a Wayland window has the keyboard");
        f.xWindowFocused = xWindowFocused;
        EXPECT_TRUE(keys->send(KeySynthesizer::Combination::paste));
        EXPECT_EQ(echoes.isOwn(ctrl, true), xWindowFocused);
        EXPECT_EQ(echoes.isOwn(ctrl, false), xWindowFocused);
    }
}

TEST(PortalKeySynthesizerTest, TypedTextArrivesAsOneKeysymPerCharacterAsTheLayoutsHoldIt)
{
    RemoteDesktopKeysFixture f;
    std::unique_ptr<PortalKeySynthesizer> keys = f.make(true);
    ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
    ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
    f.portal.keys.clear();
    // Latin-1 as itself, Cyrillic and the euro sign as the layouts' own keysyms (Cyrillic_ZHE, EuroSign…), which a
    // compositor finds in a layout; an emoji, which no layout holds, as a Unicode keysym.
    const QString text = QString::fromUtf8("Grüße, Жора € 😀");
    const QList<qint32> expected{
        0x47, 0x72, 0xfc, 0xdf, 0x65, 0x2c, 0x20, 0x6f6, 0x6cf, 0x6d2, 0x6c1, 0x20, 0x20ac, 0x20, 0x101f600};
    EXPECT_EQ(XkbTypingLayout::keysymsOf(text), expected);
    EXPECT_TRUE(keys->typesText(text));
    // Where a clipboard reaches the other applications, text is typed only where the layout is known to hold it.
    EXPECT_FALSE(f.make(true, true)->typesText(text));
    EXPECT_TRUE(keys->type(text));
    // Pending until the portal has answered the last of them.
    EXPECT_TRUE(keys->keysPending());
    ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
    ASSERT_EQ(f.portal.keys.size(), 2 * expected.size());
    remoteDesktopRoundTrip(f.portal);
    QList<RemoteKey> pressedAndReleased;
    for (qint32 keysym : expected)
        pressedAndReleased << RemoteKey{keysym, true} << RemoteKey{keysym, false};
    EXPECT_EQ(f.portal.keys, pressedAndReleased);

    // Line breaks (a Windows one too) are Return, tabs Tab; other control characters type nothing.
    const struct {
        const char* text;
        QList<qint32> keysyms;
    } breaks[] = {
        {"a\nb", {0x61, 0xff0d, 0x62}},
        {"a\r\nb\rc", {0x61, 0xff0d, 0x62, 0xff0d, 0x63}},
        {"\tx\x01\x7f", {0xff09, 0x78}},
        {"", {}},
    };
    for (const auto& c : breaks)
        EXPECT_EQ(XkbTypingLayout::keysymsOf(QString::fromUtf8(c.text)), c.keysyms) << c.text;
}

TEST(PortalKeySynthesizerTest, ARefusedConsentOrNoPortalIsToldAndSendsNoKey)
{
    const struct {
        const char* name;
        uint startResponse;
        uint grantedDevices;
    } refusals[] = {{"refused in the dialog", 1, 1}, {"the keyboard left out of the dialog", 0, 2}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        RemoteDesktopKeysFixture f;
        f.portal.startResponse = c.startResponse;
        f.portal.grantedDevices = c.grantedDevices;
        std::unique_ptr<PortalKeySynthesizer> keys = f.make(true);
        ASSERT_TRUE(startedWith(*keys, ConsentState::refused));
        EXPECT_FALSE(keys->isAvailable());
        EXPECT_FALSE(keys->send(KeySynthesizer::Combination::paste));
        EXPECT_FALSE(keys->type(QStringLiteral("text")));
        remoteDesktopRoundTrip(f.portal);
        EXPECT_TRUE(f.portal.keys.isEmpty());
        // Not asked again in this run.
        keys->start();
        remoteDesktopRoundTrip(f.portal);
        EXPECT_EQ(f.portal.sessionsCreated, 1);
        EXPECT_EQ(keys->consent()->state(), ConsentState::refused);
    }
    {
        SCOPED_TRACE("no portal on the bus");
        InMemoryUserDefaults defaults;
        PortalKeySynthesizer keys(defaults, {}, QDBusConnection::sessionBus(),
            QStringLiteral("com.brentavox.orvix.Test.NoSuchRemoteDesktop"));
        EXPECT_TRUE(startedWith(keys, ConsentState::unavailable));
        EXPECT_FALSE(keys.isAvailable());
        EXPECT_FALSE(keys.send(KeySynthesizer::Combination::paste));
    }
}

TEST(PortalKeySynthesizerTest, ASessionTheDesktopEndsIsToldAndTheNextPasteAsksForANewOne)
{
    RemoteDesktopKeysFixture f;
    std::unique_ptr<PortalKeySynthesizer> keys = f.make();
    ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
    ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
    f.portal.keys.clear();
    f.portal.closeSession();
    ASSERT_TRUE(waitUntil([&] { return keys->consent()->state() == ConsentState::ended; }));
    EXPECT_FALSE(keys->send(KeySynthesizer::Combination::paste));
    remoteDesktopRoundTrip(f.portal);
    EXPECT_TRUE(f.portal.keys.isEmpty());

    // The next paste's question starts a new session, which the kept token restores without a dialog.
    EXPECT_FALSE(keys->isAvailable());
    ASSERT_TRUE(waitUntil([&] { return keys->consent()->state() == ConsentState::granted; }));
    EXPECT_EQ(f.portal.sessionsCreated, 2);
    EXPECT_EQ(f.portal.dialogsShown, 1);
    ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
    f.portal.keys.clear();
    EXPECT_TRUE(keys->send(KeySynthesizer::Combination::submit));
    ASSERT_TRUE(waitUntil([&] { return f.portal.keys.size() >= 2; }));

    // A session that refuses a key (gone without a word) counts as ended too.
    f.portal.started = false;
    EXPECT_TRUE(keys->send(KeySynthesizer::Combination::submit));
    EXPECT_TRUE(waitUntil([&] { return keys->consent()->state() == ConsentState::ended; }));
}

// A refusal, or a kept consent the portal could not restore, is asked again only when the user says so: a new
// session, the kept token forgotten, the desktop's dialog shown again. Without a portal there is nothing to ask.
TEST(PortalKeySynthesizerTest, AskingAgainAfterARefusalOrAStaleTokenStartsANewConsentWithoutTheOldToken)
{
    const struct {
        const char* name;
        uint firstResponse;
        const char* keptToken;
        ConsentState firstState;
    } cases[] = {{"refused in the dialog", 1, "", ConsentState::refused},
        {"a kept token the portal could not restore", 2, "a-stale-token", ConsentState::unavailable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteDesktopKeysFixture f;
        if (*c.keptToken)
            f.defaults.setObject(QString::fromLatin1(PortalKeySynthesizer::restoreTokenKey), QString(c.keptToken));
        f.portal.startResponse = c.firstResponse;
        std::unique_ptr<PortalKeySynthesizer> keys = f.make();
        ASSERT_TRUE(startedWith(*keys, c.firstState));
        EXPECT_EQ(f.portal.selectOptions.value("restore_token").toString(), QString::fromUtf8(c.keptToken));
        EXPECT_TRUE(keys->consent()->canAskAgain());
        // A start does not ask again by itself.
        keys->start();
        remoteDesktopRoundTrip(f.portal);
        EXPECT_EQ(f.portal.sessionsCreated, 1);

        f.portal.startResponse = 0;
        keys->consent()->askAgain();
        ASSERT_TRUE(waitUntil([&] { return keys->consent()->state() == ConsentState::granted; }));
        EXPECT_EQ(f.portal.sessionsCreated, 2);
        EXPECT_FALSE(f.portal.selectOptions.contains("restore_token")) << "the old answer is not handed back";
        EXPECT_FALSE(keys->consent()->canAskAgain());
        ASSERT_TRUE(f.keptToken()) << "the new consent's token is kept";
        EXPECT_TRUE(f.portal.holdsToken(*f.keptToken()));
        ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
        f.portal.keys.clear();
        EXPECT_TRUE(keys->send(KeySynthesizer::Combination::submit));
        ASSERT_TRUE(waitUntil([&] { return f.portal.keys.size() >= 2; }));
    }
    {
        SCOPED_TRACE("no portal on the bus");
        InMemoryUserDefaults defaults;
        PortalKeySynthesizer keys(defaults, {}, QDBusConnection::sessionBus(),
            QStringLiteral("com.brentavox.orvix.Test.NoSuchRemoteDesktop"));
        ASSERT_TRUE(startedWith(keys, ConsentState::unavailable));
        EXPECT_FALSE(keys.consent()->canAskAgain());
    }
}

// The compositor looks each keysym up exactly in its keymap's active group and drops, without a word, what it does
// not find there: text arrives whole where that group holds every character, and where it does not nothing is
// typed, so that the caller offers the text in its panel instead of leaving the field with part of it.
TEST(PortalKeySynthesizerTest, TextTheActiveGroupHoldsArrivesWholeAndOtherTextIsNotTypedAtAll)
{
    const struct {
        const char* layouts;
        std::optional<quint32> group;
        const char* text;
        bool typed;
    } cases[] = {
        {"pl", 0, "Zażółć gęślą jaźń – «cytat» ’", true},
        {"de", 0, "Grüße aus Köln – “Straße” ’", true},
        {"us,ru", 1, "Привет, мир\nЖёлтый", true},
        {"us,gr", 1, "Γεια σας «φίλε»", false},
        {"gr", 0, "Γεια σας «φιλε»", true},
        {"ua", 0, "Привіт — «друже»", true},
        // What no key of the active group gives: Polish under Cyrillic, an em dash under Polish, Greek accents,
        // which the layout makes with a dead key.
        {"us,ru", 1, "Zażółć", false},
        {"pl", 0, "Zażółć — gęślą", false},
        {"gr", 0, "Καλημέρα", false},
        {"us,ru", 1, "Zażółć gęślą jaźń — «Привет»", false},
        // The group the compositor will use is not known (here the second): only what every group types goes.
        {"us,ru", std::nullopt, "Привет", false},
        {"us,ru", std::nullopt, "plain text", false},
        {"us,ru", std::nullopt, "12 + 30 = 42", true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.layouts) + " " + c.text);
        RemoteDesktopKeysFixture f;
        ASSERT_TRUE(f.portal.useLayout(QString::fromLatin1(c.layouts), c.group.value_or(1)));
        // The keymap as the compositor hands it to its clients.
        f.layout = XkbTypingLayout::fromKeymap(f.portal.keymapText(), c.group);
        ASSERT_TRUE(f.layout);
        std::unique_ptr<PortalKeySynthesizer> keys = f.make(true);
        EXPECT_TRUE(keys->typesText(text));
        // Where the clipboard reaches the other applications, text that would not arrive whole is pasted instead.
        EXPECT_EQ(f.make(true, true)->typesText(text), c.typed);
        ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
        // What a new session sends of its own first is not the text's.
        ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
        remoteDesktopRoundTrip(f.portal);
        f.portal.keys.clear();
        EXPECT_EQ(keys->type(text), c.typed);
        ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
        remoteDesktopRoundTrip(f.portal);
        EXPECT_TRUE(f.portal.dropped.isEmpty()) << "the compositor dropped " << f.portal.dropped.size() << " keysyms";
        if (c.typed)
            EXPECT_EQ(f.portal.typed.replace(QLatin1Char('\r'), QLatin1Char('\n')).toStdString(), c.text);
        else
            EXPECT_TRUE(f.portal.keys.isEmpty()) << "nothing is typed of text that would not arrive whole";
    }
}

// Ctrl+V and Ctrl+A go by the keys carrying the letters, which applications take as the shortcut under any group:
// their keysyms are not in a Cyrillic or Greek group, where the compositor would drop them.
TEST(PortalKeySynthesizerTest, ThePasteKeysArriveAsShortcutsWhileACyrillicOrGreekGroupIsActive)
{
    const struct {
        const char* layouts;
        quint32 group;
    } layouts[] = {{"us,ru", 1}, {"us,gr", 1}, {"us", 0}, {"de", 0}};
    const struct {
        KeySynthesizer::Combination combination;
        bool terminal;
        const char* shortcut;
    } combinations[] = {{KeySynthesizer::Combination::paste, false, "Ctrl+v"},
        {KeySynthesizer::Combination::paste, true, "Ctrl+Shift+v"},
        {KeySynthesizer::Combination::selectAll, false, "Ctrl+a"}};
    for (const auto& l : layouts) {
        RemoteDesktopKeysFixture f;
        ASSERT_TRUE(f.portal.useLayout(QString::fromLatin1(l.layouts), l.group));
        f.layout = XkbTypingLayout::fromKeymap(f.portal.keymapText(), l.group);
        ASSERT_TRUE(f.layout);
        std::unique_ptr<PortalKeySynthesizer> keys = f.make();
        ASSERT_TRUE(startedWith(*keys, ConsentState::granted));
        for (const auto& c : combinations) {
            SCOPED_TRACE(std::string(l.layouts) + " " + c.shortcut);
            f.portal.shortcuts.clear();
            f.portal.typed.clear();
            f.terminal = c.terminal;
            EXPECT_TRUE(keys->send(c.combination));
            ASSERT_TRUE(waitUntil([&] { return !keys->keysPending(); }));
            remoteDesktopRoundTrip(f.portal);
            EXPECT_EQ(f.portal.shortcuts.join(QLatin1Char(' ')).toStdString(), c.shortcut);
            EXPECT_TRUE(f.portal.typed.isEmpty()) << f.portal.typed.toStdString();
            EXPECT_TRUE(f.portal.dropped.isEmpty());
        }
    }
}
