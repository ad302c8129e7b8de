// The Wayland seams against a real compositor: sway on its headless back end (scripts/wayland-session), its data
// control for the clipboard and its virtual keyboard for the paste key, with other clients played by wl-clipboard,
// xclip under XWayland and this binary started again as a text field, native or an X client. Runs in a session of
// its own (the test "WaylandDesktopTest.InAPrivateWaylandSession").
#include "DesktopSession.h"
#include "WaylandActiveApplicationMonitor.h"
#include "WaylandConnection.h"
#include "WaylandKeySynthesizer.h"
#include "WaylandKeyboardLayout.h"
#include "WaylandPasteboard.h"
#include "X11ActiveApplicationMonitor.h"
#include "X11KeySynthesizer.h"
#include "XkbTypingLayout.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland-client.h"

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inPrivateWaylandSession()
{
    return qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == QLatin1String("1")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A program of another client, run to its end while our events are handled (we may be the clipboard's owner it
// reads from); its standard output.
QString waylandToolOutput(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(int(test::hangGuard.count())))
        return QStringLiteral("<%1 did not start>").arg(program);
    tool.closeWriteChannel();
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; })) {
        tool.kill();
        tool.waitForFinished();
        return QStringLiteral("<%1 did not finish>").arg(program);
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The user's copy in another Wayland client: wl-copy serves it until something else is copied.
void copyInAnotherClient(const QString& text)
{
    QProcess::execute(QStringLiteral("wl-copy"), {text});
}

QString pasteInAnotherClient()
{
    return waylandToolOutput(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
}

// This binary again as a window with a focused field, a native Wayland client or an X client under XWayland;
// the compositor gives a new window the keyboard.
struct WaylandTextField {
    QProcess process;
    QString text;

    bool start(const QString& platform)
    {
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({QStringLiteral("--text-field-fixture=editable")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(int(test::hangGuard.count())))
            return false;
        return waitUntil([this] { return process.canReadLine() || process.waitForReadyRead(50); })
            && process.readLine().trimmed() == "ready";
    }
    bool waitForText(const QString& expected)
    {
        return waitUntil([&] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("text ")))
                    text = line.mid(5);
            }
            process.waitForReadyRead(20);
            return text == expected;
        });
    }
    ~WaylandTextField()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
};

// The user's own keyboard as the compositor sees it: a virtual keyboard of the test's with a keymap of the named
// layouts and `group` locked, made the seat's keyboard by a press of Shift (which types nothing), so that the
// focused window reads its keys by that keymap and group, as a user's who switched to the group does.
struct WaylandUserKeyboard {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    WaylandConnection& connection;

    WaylandUserKeyboard(WaylandConnection& on, const QString& layouts, quint32 group) : connection(on)
    {
        const std::shared_ptr<const XkbTypingLayout> layout = XkbTypingLayout::fromNames(layouts, {}, group);
        const QByteArray keymap = layout ? layout->keymapText() : QByteArray();
        const int file = memfd_create("user-keyboard-keymap", MFD_CLOEXEC);
        if (keymap.isEmpty() || file < 0
            || ::write(file, keymap.constData(), size_t(keymap.size()) + 1) != keymap.size() + 1)
            return;
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
            connection.virtualKeyboardManager(), connection.seat());
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file, uint32_t(keymap.size() + 1));
        ::close(file);
        constexpr uint32_t leftShift = 42;
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, group);
        zwp_virtual_keyboard_v1_key(keyboard, 10, leftShift, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 1, 0, 0, group);
        zwp_virtual_keyboard_v1_key(keyboard, 20, leftShift, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, group);
        connection.roundTrip();
    }
    // A key pressed and released, as the user types it.
    void tap(uint32_t evdevCode)
    {
        zwp_virtual_keyboard_v1_key(keyboard, 30, evdevCode, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, 40, evdevCode, WL_KEYBOARD_KEY_STATE_RELEASED);
        connection.roundTrip();
    }
    ~WaylandUserKeyboard()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        connection.roundTrip();
    }
};

} // namespace

TEST(DesktopSessionTest, TheSessionTypeDecidesAndTheCompositorsNameOnlyWhereItSaysNothing)
{
    const struct {
        const char* type;
        const char* waylandDisplay;
        DesktopSession expected;
    } cases[] = {
        {"wayland", "wayland-0", DesktopSession::wayland},
        // The session manager's word, though libwayland would find wayland-0 on its own.
        {"wayland", "", DesktopSession::wayland},
        {"x11", "", DesktopSession::x11},
        // A compositor nested in an X11 session is not the user's session.
        {"x11", "wayland-1", DesktopSession::x11},
        {"", "wayland-1", DesktopSession::wayland},
        {"tty", "", DesktopSession::x11},
        {"", "", DesktopSession::x11},
        {" Wayland\n", "", DesktopSession::wayland},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.waylandDisplay);
        QProcessEnvironment environment;
        if (*c.type)
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromUtf8(c.type));
        if (*c.waylandDisplay)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(c.waylandDisplay));
        EXPECT_EQ(desktopSessionOf(environment), c.expected);
    }
}

TEST(WaylandDesktopTest, NoCompositorLeavesTheSeamsUnavailableAndRefusing)
{
    WaylandConnection connection(QStringLiteral("orvix-no-such-compositor"));
    EXPECT_FALSE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    EXPECT_FALSE(pasteboard.isAvailable());
    EXPECT_FALSE(pasteboard.writeText(QStringLiteral("dictated")));
    EXPECT_FALSE(pasteboard.plainText());
    WaylandKeySynthesizer keys(connection);
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(keys.send(KeySynthesizer::Combination::paste));
}

TEST(WaylandDesktopTest, AnotherClientsCopyIsReadOursIsFetchedWithoutTheFocusAndTheUsersIsGivenBack)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    copyInAnotherClient(QStringLiteral("the user's clipboard"));
    WaylandConnection connection;
    ASSERT_TRUE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable()) << "the compositor offers no data control";
    // Held before we started: read, and no change.
    ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("the user's clipboard"); }));
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_FALSE(pasteboard.ownsContent());

    // A copy while we run moves the count once its content is here, every format with it.
    copyInAnotherClient(QStringLiteral("copied later"));
    ASSERT_TRUE(waitUntil([&] { return pasteboard.changeCount() > 0; }));
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("copied later"));
    const QList<Pasteboard::Item> saved = pasteboard.items();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_GE(saved[0].representations.size(), 1);

    // The dictation's text, which no window of ours has the focus for, is fetched by another client; the fetch is
    // told. (XWayland takes it over for X clients only while one of theirs has the keyboard: the paste key's test.)
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("dictated words")));
    EXPECT_TRUE(pasteboard.ownsContent());
    EXPECT_FALSE(pasteboard.lastWriteFetched());
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("dictated words"));
    EXPECT_EQ(pasteInAnotherClient(), QStringLiteral("dictated words"));
    EXPECT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }));

    // Given back, as the dictation does once its paste was read: the user's copy is what others paste again.
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.writeItems(saved));
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteInAnotherClient(), QStringLiteral("copied later"));

    // Another client's copy ends ours.
    copyInAnotherClient(QStringLiteral("the user's next copy"));
    EXPECT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("the user's next copy"); }));
    EXPECT_FALSE(pasteboard.ownsContent());
}

TEST(WaylandDesktopTest, ThePasteKeyReachesANativeWaylandFieldByTheVirtualKeyboardAndAnXClientByXTest)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    ASSERT_TRUE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    X11KeySynthesizer x11Keys;
    WaylandKeySynthesizer keys(connection, &x11Keys);
    ASSERT_TRUE(keys.isAvailable()) << "the compositor offers no virtual keyboard";
    // The application in front as the modes see it: the compositor's activated window, XWayland's fuller answer
    // for an X client.
    FakeInstalledApplications installed;
    X11ActiveApplicationMonitor xwayland(installed);
    ASSERT_TRUE(connection.offersForeignToplevels());
    ForeignToplevelFocus toplevels(true, [&] { return connection.activatedApplicationId(); });
    WaylandActiveApplicationMonitor applications(xwayland, installed, toplevels);

    const struct {
        const char* platform;
        WaylandKeySynthesizer::Path path;
    } targets[]
        = {{"wayland", WaylandKeySynthesizer::Path::virtualKeyboard}, {"xcb", WaylandKeySynthesizer::Path::x11}};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.platform);
        WaylandTextField field;
        ASSERT_TRUE(field.start(QString::fromLatin1(target.platform)));
        ASSERT_TRUE(waitUntil([&] { return keys.nextPath() == target.path; }));
        // The compositor names the window in front by its application id (an X client's by its class), which
        // tells a terminal's paste key.
        EXPECT_TRUE(waitUntil([&] {
            connection.flush();
            return connection.activatedApplicationId() == QLatin1String("orvix_platformTests");
        })) << connection.activatedApplicationId().toStdString();
        const std::optional<RunningApplication> front = applications.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->name.value_or(QString()).toLower(), "orvix_platformtests");
        // Only XWayland knows a process; the compositor names a native window by its id alone.
        EXPECT_EQ(front->processIdentifier != 0, target.path == WaylandKeySynthesizer::Path::x11);
        ASSERT_TRUE(pasteboard.writeText(QStringLiteral(" dictated")));
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
        EXPECT_TRUE(field.waitForText(QStringLiteral("fixture dictated"))) << field.text.toStdString();
        EXPECT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }));
        // Select all and a further paste: the field holds the paste alone.
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::selectAll));
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
        EXPECT_TRUE(field.waitForText(QStringLiteral(" dictated"))) << field.text.toStdString();
    }
}

// A user whose Russian group is active: the compositor's keymap, read as it gives it, holds both groups, and the
// paste keys still paste (Polish, Russian and typographic punctuation at once, which no group types) into a native
// field.
TEST(WaylandDesktopTest, UnderAUsRuLayoutWithRuActiveTheLayoutIsReadAndThePasteKeysPasteEverything)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    ASSERT_TRUE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    WaylandKeySynthesizer keys(connection);
    ASSERT_TRUE(keys.isAvailable()) << "the compositor offers no virtual keyboard";
    WaylandTextField field;
    ASSERT_TRUE(field.start(QStringLiteral("wayland")));
    ASSERT_TRUE(waitUntil([&] { return keys.nextPath() == WaylandKeySynthesizer::Path::virtualKeyboard; }));
    WaylandUserKeyboard user(connection, QStringLiteral("us,ru"), 1);
    ASSERT_TRUE(user.keyboard);
    // The field types by the Russian group: the A key gives "ф".
    user.tap(30);
    ASSERT_TRUE(field.waitForText(QString::fromUtf8("fixtureф"))) << field.text.toStdString();

    WaylandKeyboardLayout keyboard(connection);
    const std::shared_ptr<const XkbTypingLayout> layout = keyboard.layout();
    ASSERT_TRUE(layout) << "no keymap from the compositor";
    // Which group is active the compositor tells only the client with the focus: what both groups type counts.
    EXPECT_TRUE(layout->unreachable(XkbTypingLayout::keysymsOf(QStringLiteral("12 = 3"))).isEmpty());
    EXPECT_EQ(layout->unreachable(XkbTypingLayout::keysymsOf(QString::fromUtf8("Да"))).size(), 2);
    EXPECT_EQ(layout->unreachable(XkbTypingLayout::keysymsOf(QString::fromUtf8("ok"))).size(), 2);
    const std::shared_ptr<const XkbTypingLayout> russian = XkbTypingLayout::fromKeymap(layout->keymapText(), 1);
    ASSERT_TRUE(russian);
    EXPECT_TRUE(russian->unreachable(XkbTypingLayout::keysymsOf(QString::fromUtf8("Привет, мир"))).isEmpty());

    const QString text = QString::fromUtf8("Zażółć gęślą jaźń — «Привет» ’");
    ASSERT_TRUE(pasteboard.writeText(text));
    ASSERT_TRUE(keys.send(KeySynthesizer::Combination::selectAll));
    ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
    EXPECT_TRUE(field.waitForText(text)) << field.text.toStdString();
}

// Each native window the compositor activates is told as it comes, as the modes' application rules and the glue
// between two dictations need it: by its application and as a window of its own (two windows of one application are
// two paste targets); our own windows are XWayland's to name.
TEST(WaylandDesktopTest, TheActivatedNativeWindowIsFollowedAsItChangesAndTwoWindowsAreToldApart)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    ASSERT_TRUE(connection.offersForeignToplevels());
    FakeInstalledApplications installed;
    X11ActiveApplicationMonitor xwayland(installed);
    ForeignToplevelFocus toplevels(
        true, [&] { return connection.activatedApplicationId(); }, [&] { return connection.activatedWindow(); });
    QObject::connect(
        &connection, &WaylandConnection::activationChanged, &toplevels, &ForeignToplevelFocus::activationChanged);
    WaylandActiveApplicationMonitor applications(xwayland, installed, toplevels);
    QStringList activations;
    QObject::connect(&applications, &ActiveApplicationMonitor::applicationActivated,
        [&](const std::optional<RunningApplication>& application) {
            activations.append(application ? application->name.value_or(QString()).toLower() : QString());
        });

    WaylandTextField first;
    ASSERT_TRUE(first.start(QStringLiteral("wayland")));
    ASSERT_TRUE(waitUntil([&] { return activations.contains(QStringLiteral("orvix_platformtests")); }))
        << activations.join(QLatin1Char(',')).toStdString();
    const std::optional<quint64> firstWindow = applications.frontmostWindow();
    ASSERT_TRUE(firstWindow) << "a native window is a paste target of its own";
    const qsizetype told = activations.size();

    WaylandTextField second;
    ASSERT_TRUE(second.start(QStringLiteral("wayland")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<quint64> now = applications.frontmostWindow();
        return now && now != firstWindow;
    }));
    EXPECT_GT(activations.size(), told) << "the second window's activation is told";
    const std::optional<quint64> secondWindow = applications.frontmostWindow();
    // The first window back in front is the same target as before.
    second.process.kill();
    ASSERT_TRUE(waitUntil([&] { return applications.frontmostWindow() == firstWindow; }))
        << "second " << secondWindow.value_or(0) << ", now " << applications.frontmostWindow().value_or(0);

    // Our own windows name nothing here.
    ForeignToplevelFocus ours(
        true, [&] { return connection.activatedApplicationId(); }, [&] { return connection.activatedWindow(); },
        {QStringLiteral("ORVIX_platformTests")});
    EXPECT_TRUE(toplevels.focused());
    EXPECT_FALSE(ours.focused());
}
