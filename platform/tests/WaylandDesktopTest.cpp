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

#include "PrivateWaylandCompositor.h"
#include "TestSupport.h"
#include "WaylandDataSourceFixture.h"
#include "WaylandPendingRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland-client.h"

using namespace orvix;
using orvix::test::waitForSignal;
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

    // A copy while we run moves the count, and its content is here once read.
    copyInAnotherClient(QStringLiteral("copied later"));
    ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("copied later"); }));
    EXPECT_GT(pasteboard.changeCount(), 0);
    const QList<Pasteboard::Item> saved = pasteboard.items();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_GE(saved[0].representations.size(), 1);

    // The dictation's text, which no window of ours has the focus for, is fetched by another client once the
    // paste key has gone; the fetch is told. (XWayland takes it over for X clients only while one of theirs has the
    // keyboard: the paste key's test.)
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("dictated words")));
    EXPECT_TRUE(pasteboard.ownsContent());
    EXPECT_FALSE(pasteboard.lastWriteFetched());
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("dictated words"));
    pasteboard.notePasteKeySent();
    ASSERT_TRUE(pasteboard.roundTrip());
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

// Our source's cancellation is read on the answering thread and the next selection on the main thread, so the
// main thread can meet another client's selection while our source still seems to stand: here the main queue is
// dispatched before anything the answering thread told is taken in.
TEST(WaylandDesktopTest, AnotherClientsCopyThatEndsOursIsReadThoughOurCancellationIsTakenInAfterIt)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    ASSERT_TRUE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable()) << "the compositor offers no data control";
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "a restored clipboard" : "the dictated text");
        const QString ours = restore ? QStringLiteral("given back") : QStringLiteral("dictated words");
        ASSERT_TRUE(restore ? pasteboard.writeItems(
                        {Pasteboard::Item{{Pasteboard::Representation{QStringLiteral("text/plain"), ours.toUtf8()}}}})
                            : pasteboard.writeText(ours));
        // Our own selection's offer, come back, is still ours.
        const qint64 written = pasteboard.changeCount();
        ASSERT_TRUE(pasteboard.roundTrip());
        EXPECT_TRUE(pasteboard.ownsContent());
        EXPECT_EQ(pasteboard.plainText(), ours);
        EXPECT_EQ(pasteboard.changeCount(), written);

        const QString theirs = QStringLiteral("their copy after ") + ours;
        test::WaylandDataSourceFixture other({{QStringLiteral("text/plain;charset=utf-8"), theirs.toUtf8()}});
        ASSERT_TRUE(other.copy());
        ASSERT_TRUE(connection.roundTrip());
        EXPECT_TRUE(waitUntil([&] { return pasteboard.plainText() == theirs; }))
            << pasteboard.plainText().value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_FALSE(pasteboard.ownsContent());
        EXPECT_GT(pasteboard.changeCount(), written);
    }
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
        // Told before the key goes, as the dictation tells it: a target quick to read would otherwise have its read
        // passed on before the mark.
        pasteboard.notePasteKeySent();
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
        EXPECT_TRUE(field.waitForText(QStringLiteral("fixture dictated"))) << field.text.toStdString();
        EXPECT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }));
        // Select all and a further paste: the field holds the paste alone.
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::selectAll));
        ASSERT_TRUE(keys.send(KeySynthesizer::Combination::paste));
        EXPECT_TRUE(field.waitForText(QStringLiteral(" dictated"))) << field.text.toStdString();
    }
}

namespace {

// A clipboard manager as wl-clipboard makes one: every new selection read at once, written to its output.
struct WatchingClipboardManager {
    QProcess process;
    QByteArray seen;
    bool start()
    {
        process.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("cat")});
        return process.waitForStarted(int(test::hangGuard.count()));
    }
    bool hasRead(const QByteArray& text)
    {
        return waitUntil([&] {
            seen += process.readAllStandardOutput();
            return seen.contains(text);
        });
    }
    ~WatchingClipboardManager()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
};

// The process's peak resident memory since the last reset, in bytes.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool waitForContent(WaylandPasteboard& pasteboard)
{
    return test::await(pasteboard.waitUntilContentRead(test::hangGuard));
}

QByteArray picture(char fill)
{
    return QByteArray(64 << 10, fill);
}

} // namespace

TEST(WaylandDesktopTest, AClipboardManagersReadIsNoFetchOnlyAReadAfterThePasteKeyIs)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WatchingClipboardManager manager;
    ASSERT_TRUE(manager.start());
    WaylandConnection connection;
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());

    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("dictated words")));
    ASSERT_TRUE(manager.hasRead("dictated words"));
    ASSERT_TRUE(pasteboard.roundTrip());
    EXPECT_FALSE(pasteboard.lastWriteFetched()) << "the manager's read was taken for the target's";
    // Klipper keeps no history of a selection marked so; reading the mark is no fetch either.
    EXPECT_EQ(
        waylandToolOutput(QStringLiteral("wl-paste"),
            {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("x-kde-passwordManagerHint")}),
        QStringLiteral("secret"));
    pasteboard.notePasteKeySent();
    ASSERT_TRUE(pasteboard.roundTrip());
    EXPECT_FALSE(pasteboard.lastWriteFetched());

    // The target's read, after the key.
    EXPECT_EQ(pasteInAnotherClient(), QStringLiteral("dictated words"));
    EXPECT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }));

    // A manager slower than the paste key: once a restore has shown that one reads every selection at once, its
    // read after the key is not the target's either.
    ASSERT_TRUE(pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}}));
    ASSERT_TRUE(manager.hasRead("the user's clipboard"));
    for (const char* dictated : {"dictated again", "and once more"}) {
        SCOPED_TRACE(dictated);
        ASSERT_TRUE(pasteboard.writeText(QString::fromUtf8(dictated)));
        EXPECT_TRUE(pasteboard.awaitsClipboardManagers());
        pasteboard.notePasteKeySent();
        ASSERT_TRUE(manager.hasRead(dictated));
        ASSERT_TRUE(pasteboard.roundTrip());
        EXPECT_FALSE(pasteboard.lastWriteFetched()) << "the manager's late read was taken for the target's";
        EXPECT_EQ(pasteInAnotherClient(), QString::fromUtf8(dictated));
        EXPECT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }));
    }
}

TEST(WaylandDesktopTest, QuickCopiesAndACopyDuringAReadLeaveTheNewestCopyNeverAnOlderOrEmptyOne)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());

    // Both selections come in one read of the socket while we handle no events.
    for (const char* last : {"second", "third copy"}) {
        SCOPED_TRACE(last);
        copyInAnotherClient(QStringLiteral("an earlier copy"));
        copyInAnotherClient(QString::fromUtf8(last));
        ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QString::fromUtf8(last); }))
            << pasteboard.plainText().value_or(QStringLiteral("<nothing>")).toStdString();
        EXPECT_TRUE(waitForContent(pasteboard));
        EXPECT_EQ(pasteboard.plainText(), QString::fromUtf8(last));
    }

    // A copy while another client is slow to answer our read: the count moves at once, the previous content
    // stays until the new one is in, and the slow one's late answer is not taken for it.
    copyInAnotherClient(QStringLiteral("previous"));
    ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("previous"); }));
    test::WaylandDataSourceFixture slow({{QStringLiteral("text/plain;charset=utf-8"), "older", 0, true}});
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(slow.copy());
    ASSERT_TRUE(waitUntil([&] { return slow.asked() > 0; }));
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("previous"));
    const qint64 beforeNewer = pasteboard.changeCount();
    copyInAnotherClient(QStringLiteral("newer"));
    // The compositor tells the slow one and us on two connections: the slow one's answer counts as late once we
    // have heard of the newer copy.
    ASSERT_TRUE(waitUntil([&] { return slow.isCancelled() && pasteboard.changeCount() > beforeNewer; }));
    slow.release();
    EXPECT_TRUE(waitForContent(pasteboard));
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("newer"));

    // A wait for the content that a newer copy's read overtakes waits for that read in turn (it used to end at
    // once, unread, when the read it began with was done).
    test::WaylandDataSourceFixture first({{QStringLiteral("text/plain;charset=utf-8"), "first", 0, true}});
    ASSERT_TRUE(first.copy());
    ASSERT_TRUE(waitUntil([&] { return first.asked() > 0; }));
    QCoro::Task<bool> waiting = pasteboard.waitUntilContentRead(test::hangGuard);
    test::WaylandDataSourceFixture second({{QStringLiteral("text/plain;charset=utf-8"), "second", 0, true}});
    const qint64 beforeSecond = pasteboard.changeCount();
    ASSERT_TRUE(second.copy());
    ASSERT_TRUE(waitUntil([&] { return pasteboard.changeCount() > beforeSecond && second.asked() > 0; }));
    first.closeHeld();
    second.release();
    EXPECT_TRUE(test::await(std::move(waiting)));
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("second"));

    // A paste that finds a read on its way waits for it.
    test::WaylandDataSourceFixture answering(
        {{QStringLiteral("text/plain;charset=utf-8"), "the user's copy", 0, true}});
    ASSERT_TRUE(answering.copy());
    ASSERT_TRUE(waitUntil([&] { return answering.asked() > 0; }));
    QTimer::singleShot(0, [&] { answering.release(); });
    EXPECT_TRUE(waitForContent(pasteboard));
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("the user's copy"));

    // A source that closes without a word (as one whose selection was replaced) leaves the content unknown, not
    // empty: nothing is given back for it.
    test::WaylandDataSourceFixture silent({{QStringLiteral("text/plain;charset=utf-8"), "never written", 0, true}});
    ASSERT_TRUE(silent.copy());
    ASSERT_TRUE(waitUntil([&] { return silent.asked() > 0; }));
    silent.closeHeld();
    EXPECT_FALSE(waitForContent(pasteboard));
    EXPECT_FALSE(pasteboard.plainText()) << pasteboard.plainText().value_or(QString()).toStdString();
    EXPECT_TRUE(pasteboard.items().isEmpty());
}

// A read another client asked of our copy before we copied again (a clipboard manager reading the clipboard we
// gave back as the user copies) gets that copy, not nothing, which a manager would keep as an empty copy; the new
// copy is what the clipboard holds.
TEST(WaylandDesktopTest, AReadAskedOfOurCopyBeforeWeCopyAgainGetsThatCopy)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    ASSERT_TRUE(pasteboard.writeItems({Pasteboard::Item{{{QStringLiteral("text/plain"), "the user's clipboard"}}}}));
    test::WaylandPendingRead read;
    ASSERT_TRUE(read.ask()) << "no selection to read";
    // Our events wait meanwhile: the request is still to be answered as we copy again.
    ASSERT_TRUE(pasteboard.writeItems({Pasteboard::Item{{{QStringLiteral("text/plain"), "the user's next copy"}}}}));
    EXPECT_EQ(read.answer(), QByteArray("the user's clipboard"));
    EXPECT_EQ(pasteInAnotherClient(), "the user's next copy");
}

TEST(WaylandDesktopTest, ALargePictureIsReadOnlyWhenARestoreNeedsItAndAnEndlessOneNeverWhole)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    constexpr qint64 mebibyte = 1 << 20;

    // A picture of 40 MiB, offered in two conversions beside its caption: only the caption is read at the copy.
    {
        resetPeakMemory();
        const qint64 start = peakMemory();
        test::WaylandDataSourceFixture large({{QStringLiteral("text/plain;charset=utf-8"), "a caption"},
            {QStringLiteral("image/png"), picture('p'), 40 * mebibyte},
            {QStringLiteral("image/bmp"), picture('b'), -1}});
        ASSERT_TRUE(large.copy());
        ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("a caption"); }));
        EXPECT_LT(peakMemory() - start, 8 * mebibyte);
        // Before a paste replaces it, all of it that a restore needs.
        ASSERT_TRUE(waitForContent(pasteboard));
        const QList<Pasteboard::Item> items = pasteboard.items();
        ASSERT_EQ(items.size(), 1);
        QStringList types;
        for (const Pasteboard::Representation& r : items[0].representations) {
            types.append(r.typeIdentifier);
            if (r.typeIdentifier == QLatin1String("image/png")) {
                EXPECT_EQ(r.data.size(), 40 * mebibyte);
            }
        }
        EXPECT_EQ(types, QStringList({"text/plain;charset=utf-8", "image/png"}));
    }

    // An endless picture: bounded memory, and the caption given back all the same.
    {
        resetPeakMemory();
        const qint64 start = peakMemory();
        test::WaylandDataSourceFixture endless({{QStringLiteral("text/plain;charset=utf-8"), "still here"},
            {QStringLiteral("image/png"), picture('e'), -1}});
        ASSERT_TRUE(endless.copy());
        ASSERT_TRUE(waitUntil([&] { return pasteboard.plainText() == QStringLiteral("still here"); }));
        ASSERT_TRUE(waitForContent(pasteboard));
        const QList<Pasteboard::Item> saved = pasteboard.items();
        ASSERT_EQ(saved.size(), 1);
        ASSERT_EQ(saved[0].representations.size(), 1);
        EXPECT_LT(peakMemory() - start, WaylandPasteboard::foreignFormatLimit * 3);
        ASSERT_TRUE(pasteboard.writeText(QStringLiteral("dictated")));
        ASSERT_TRUE(pasteboard.writeItems(saved));
        EXPECT_EQ(pasteInAnotherClient(), QStringLiteral("still here"));
    }
}

TEST(WaylandDesktopTest, AKilledCompositorLeavesTheSeamsUnavailableUntilAWriteFindsItBack)
{
    if (!inPrivateWaylandSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDesktopTest.InAPrivateWaylandSession)";
    test::PrivateWaylandCompositor compositor;
    ASSERT_TRUE(compositor.start());
    WaylandConnection connection(compositor.display);
    ASSERT_TRUE(connection.isConnected());
    WaylandPasteboard pasteboard(connection);
    WaylandKeySynthesizer keys(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("before the loss")));
    QSignalSpy lost(&connection, &WaylandConnection::lost);

    compositor.kill();
    ASSERT_TRUE(waitForSignal(lost));
    EXPECT_FALSE(pasteboard.isAvailable());
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_FALSE(pasteboard.ownsContent());
    // Refused, not sent into a connection that is gone: the dictation's text goes to the paste panel.
    EXPECT_FALSE(pasteboard.writeText(QStringLiteral("dictated")));
    EXPECT_FALSE(pasteboard.ownsContent());
    EXPECT_FALSE(keys.send(KeySynthesizer::Combination::paste));
    EXPECT_EQ(lost.size(), 1);

    // The compositor back under its name: the next write connects again, and the keyboard with it.
    const QString display = compositor.display;
    ASSERT_TRUE(compositor.start());
    ASSERT_EQ(compositor.display, display) << "the compositor came back under another name";
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("dictated again")));
    EXPECT_TRUE(pasteboard.ownsContent());
    EXPECT_TRUE(keys.isAvailable());
    EXPECT_TRUE(keys.send(KeySynthesizer::Combination::paste));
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
