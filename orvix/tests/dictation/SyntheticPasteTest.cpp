// Pastes into another application's Qt text field, with the user's clipboard kept. The other application
// is the platform tests' text-field fixture. These run in a desktop session of their own (see the test
// "SyntheticPasteTest.InAPrivateDesktop"): on the shared display another test's window could take the
// keyboard focus.
#include "ClipboardReadByAnotherXClient.h"
#include "Pasteboard.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11KeySynthesizer.h"
#include "X11TestKeys.h"
#include "dictation/DelayScheduler.h"
#include "dictation/KeyboardSimulatorService.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

struct PasteFixture {
    QtPasteboard pasteboard;
    X11KeySynthesizer keys;
    ManualDelayScheduler scheduler;
    KeyboardSimulatorService service{pasteboard, keys, nullptr, scheduler};
    test::TextFieldFixtureProcess target;

    bool paste(const QString& text, ClipboardPreservation preservation)
    {
        QCoro::Task<bool> task = service.pasteText(text, preservation);
        return test::await(std::move(task));
    }
};

// Another program copies something while this one handles no X events (the call blocks without the event loop):
// xclip serves one read, the one that checks its copy, and exits. True once it has. A check that reached this
// process instead, which answers nothing while it waits here, would wait for ever (seen once in a loaded run): each
// check gives up after three seconds and the copy is made again, whose take sends the one before away.
bool copyElsewhereUnheard()
{
    return QProcess::execute(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                   QStringLiteral("for attempt in 1 2 3 4 5 6 7 8 9 10; do "
                                  "printf 'copied elsewhere' | xclip -selection clipboard -loops 1; "
                                  "[ \"$(timeout 3 xclip -o -selection clipboard)\" = 'copied elsewhere' ] && exit 0; "
                                  "done; exit 1")})
        == 0;
}

// The synthesizer's keys, and after each paste key a clipboard manager's read from an X client of its own (`xclip`).
// Started once the key has gone, the read is answered when this process's event loop next turns, after the
// pasteboard was told of the key: a manager slower than the key.
class KeysThenAManagersRead final : public KeySynthesizer {
public:
    explicit KeysThenAManagersRead(KeySynthesizer& keys) : m_keys(keys) { }
    QProcess manager;

    bool isAvailable() override { return m_keys.isAvailable(); }
    bool modifiersHeld() override { return m_keys.modifiersHeld(); }
    bool send(Combination combination) override
    {
        const bool sent = m_keys.send(combination);
        if (combination == Combination::paste)
            manager.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        return sent;
    }
    // What the manager read, once it has.
    QByteArray managersRead()
    {
        EXPECT_TRUE(waitUntil([&] { return manager.state() == QProcess::NotRunning; }));
        return manager.readAllStandardOutput();
    }

private:
    KeySynthesizer& m_keys;
};

// The pasteboard as on a server that names each X client's process (this one), or names none (clients on another
// machine, a server without X-Resource); the case's name, for the trace.
const char* asAServerNamingProcesses(bool processesNamed, QtPasteboard& pasteboard)
{
    if (processesNamed)
        return "the server names the processes";
    pasteboard.setClientProcess([](quint32) { return std::optional<qint64>(); });
    return "the server names none";
}

// The target's read of the paste was taken for its fetch, and the user's clipboard comes back after the restore's
// delay.
void expectTheUsersClipboardBackOnceFetched(QtPasteboard& pasteboard, ManualDelayScheduler& scheduler)
{
    ASSERT_TRUE(waitUntil([&] { return pasteboard.lastWriteFetched(); }))
        << "the target's read was not taken for its fetch";
    scheduler.advance(KeyboardSimulatorService::restoreDelay);
    test::handlePostedEvents();
    EXPECT_EQ(pasteboard.plainText().value_or(QString()).toStdString(), "the user's clipboard");
}

struct ManagedPasteFixture {
    QtPasteboard pasteboard;
    X11KeySynthesizer x11Keys;
    KeysThenAManagersRead keys{x11Keys};
    ManualDelayScheduler scheduler;
    KeyboardSimulatorService service{pasteboard, keys, nullptr, scheduler};
    test::TextFieldFixtureProcess target;

    bool paste(const QString& text)
    {
        pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});
        QCoro::Task<bool> task = service.pasteText(text, ClipboardPreservation::full());
        return test::await(std::move(task));
    }
};

} // namespace

TEST(SyntheticPasteTest, PasteIntoAnotherApplicationKeepsTheUsersClipboard)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    // The paste needs synthetic keys only: the service knows nothing of the desktop's accessibility.
    PasteFixture f;
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    ASSERT_TRUE(f.service.canSendKeys());
    ASSERT_TRUE(f.target.start());
    f.pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});

    // The text arrives; the restore waits until the target has fetched it, then the clipboard is back.
    EXPECT_TRUE(f.paste("Dictated words", ClipboardPreservation::full()));
    ASSERT_TRUE(f.target.waitForText("fixtureDictated words"));
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.lastWriteFetched(); }));
    f.scheduler.advance(500ms);
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.plainText(), "the user's clipboard");

    // A copy by the user within the 500 ms stays.
    f.paste(" again", ClipboardPreservation::full());
    ASSERT_TRUE(f.target.waitForText("fixtureDictated words again"));
    f.target.copy("copied in the other application");
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "copied in the other application"; }));
    f.scheduler.advance(3000ms);
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.plainText(), "copied in the other application");

    // Without preservation the text stays on the clipboard.
    f.paste(" kept", ClipboardPreservation::none());
    ASSERT_TRUE(f.target.waitForText("fixtureDictated words again kept"));
    f.scheduler.advance(3000ms);
    EXPECT_EQ(f.pasteboard.plainText(), " kept");

    // A held Alt would make Ctrl+Alt+V: the paste waits until it is up.
    ASSERT_TRUE(x11SetKeyDown("Alt_L", true));
    ASSERT_TRUE(waitUntil([&] { return f.keys.modifiersHeld(); }));
    QCoro::Task<bool> waiting = f.service.pasteText("!", ClipboardPreservation::none());
    f.scheduler.advance(50ms);
    ASSERT_TRUE(x11SetKeyDown("Alt_L", false));
    ASSERT_TRUE(waitUntil([&] { return !f.keys.modifiersHeld(); }));
    f.scheduler.advance(10ms);
    EXPECT_TRUE(test::await(std::move(waiting)));
    EXPECT_TRUE(f.target.waitForText("fixtureDictated words again kept!"));
}

// A clipboard manager reads each new selection at once: that read comes before the paste key and is not the target's,
// which would let the restore come before the target has read, and a window without a text field go without the paste
// panel. No client's window has the keyboard here (none is left, and the session has no window manager): then any read
// after the key is the target's, as the window pasted into is not known.
TEST(SyntheticPasteTest, AReadBeforeThePasteKeyIsNotTheTargetsFetch)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    QtPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("Dictated words")));
    EXPECT_EQ(test::clipboardReadByAnotherXClient(), "Dictated words");
    EXPECT_FALSE(pasteboard.lastWriteFetched()) << "a read before the paste key was taken for the target's";
    pasteboard.notePasteKeySent();
    EXPECT_EQ(test::clipboardReadByAnotherXClient(), "Dictated words");
    EXPECT_TRUE(pasteboard.lastWriteFetched());
}

// A clipboard manager slower than the paste key reads after it, from a process of its own, here one never seen before:
// only a read of the program whose window had the keyboard is the target's. Here that window (another application's,
// with no text field) never reads, so the user's clipboard must not come back before the fetch's limit: the target
// could still read.
TEST(SyntheticPasteTest, AClipboardManagersReadAfterThePasteKeyIsNotTheTargetsFetch)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    ManagedPasteFixture f;
    ASSERT_TRUE(f.target.start(QStringLiteral("no-field")));
    ASSERT_TRUE(f.paste(QStringLiteral("Dictated words")));
    EXPECT_EQ(f.keys.managersRead(), "Dictated words");
    EXPECT_FALSE(f.pasteboard.lastWriteFetched()) << "a manager's read after the paste key was taken for the target's";
    f.scheduler.advance(KeyboardSimulatorService::restoreDelay);
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.plainText().value_or(QString()).toStdString(), "Dictated words")
        << "the restore came before the target had read";
    f.scheduler.advance(KeyboardSimulatorService::fetchLimit);
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.plainText().value_or(QString()).toStdString(), "the user's clipboard");
}

// Beside the manager's read, the target's own counts: Qt reads the clipboard through a hidden window of its own,
// which belongs to the application all the same. The user's clipboard comes back after the field has its text.
TEST(SyntheticPasteTest, TheTargetsReadThroughItsHiddenWindowCountsBesideAManagersRead)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    ManagedPasteFixture f;
    ASSERT_TRUE(f.target.start());
    ASSERT_TRUE(f.paste(QStringLiteral("Dictated words")));
    ASSERT_TRUE(f.target.waitForText("fixtureDictated words"));
    EXPECT_EQ(f.keys.managersRead(), "Dictated words");
    expectTheUsersClipboardBackOnceFetched(f.pasteboard, f.scheduler);
}

// Some programs read the clipboard on an X connection of their own (one per thread, or one for the clipboard alone): an
// X client apart from their window's, in the same process. Their read of the paste is the target's, whether the
// server names the clients' processes or not (then it is no client seen reading our selections at once), and the
// user's clipboard comes back once the field has the text.
TEST(SyntheticPasteTest, ATargetReadingOnAConnectionOfItsOwnFetchesThePaste)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    for (const bool processesNamed : {true, false}) {
        PasteFixture f;
        SCOPED_TRACE(asAServerNamingProcesses(processesNamed, f.pasteboard));
        ASSERT_TRUE(f.target.start(QStringLiteral("own-connection")));
        f.pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});
        EXPECT_TRUE(f.paste(QStringLiteral("Dictated words"), ClipboardPreservation::full()));
        ASSERT_TRUE(f.target.waitForText("fixtureDictated words"));
        expectTheUsersClipboardBackOnceFetched(f.pasteboard, f.scheduler);
    }
}

// A clipboard manager that keeps one X connection, slower than the paste key, beside a window with the keyboard that
// never reads: its read after the key is not the target's. Told by its process where the server names it, even the
// first time it reads; where the server names none, by its read of an earlier text at once, before that one's key.
TEST(SyntheticPasteTest, AClipboardManagerOfItsOwnProcessIsNotTheTargetAfterThePasteKey)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    for (const bool processesNamed : {true, false}) {
        QtPasteboard pasteboard;
        SCOPED_TRACE(asAServerNamingProcesses(processesNamed, pasteboard));
        test::TextFieldFixtureProcess manager;
        ASSERT_TRUE(manager.start(QStringLiteral("own-connection")));
        // Started last, it has the keyboard.
        test::TextFieldFixtureProcess target;
        ASSERT_TRUE(target.start(QStringLiteral("no-field")));
        QString managersText = manager.text;
        const auto managerReads = [&](const QString& text) {
            manager.process.write("paste\n");
            managersText += text;
            return manager.waitForText(managersText);
        };
        if (!processesNamed) {
            ASSERT_TRUE(pasteboard.writeText(QStringLiteral("Earlier words")));
            ASSERT_TRUE(managerReads(QStringLiteral("Earlier words")));
            pasteboard.notePasteKeySent();
        }
        ASSERT_TRUE(pasteboard.writeText(QStringLiteral("Dictated words")));
        pasteboard.notePasteKeySent();
        ASSERT_TRUE(managerReads(QStringLiteral("Dictated words")));
        EXPECT_FALSE(pasteboard.lastWriteFetched())
            << "a manager's read after the paste key was taken for the target's";
    }
}

// A keyboard map without a key for "v" (this session's own X server) has no paste key to press: the paste
// fails, and the field stays as it was, instead of counting as pasted.
TEST(SyntheticPasteTest, AKeyboardMapWithoutTheKeyFailsThePaste)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    test::TextFieldFixtureProcess target;
    ASSERT_TRUE(target.start());
    QtPasteboard pasteboard;
    ManualDelayScheduler scheduler;
    {
        const X11KeyUnmapped withoutV(QStringLiteral("v"));
        ASSERT_TRUE(withoutV.isUnmapped());
        // Made after the change, as a synthesizer that reads the map anew.
        X11KeySynthesizer keys;
        KeyboardSimulatorService service{pasteboard, keys, nullptr, scheduler};
        ASSERT_TRUE(service.canSendKeys());
        QCoro::Task<bool> pasting = service.pasteText("Never typed", ClipboardPreservation::none());
        EXPECT_FALSE(test::await(std::move(pasting)));
        EXPECT_FALSE(keys.send(KeySynthesizer::Combination::paste));
    }
    // With the key back, a paste arrives: the field had not taken anything meanwhile.
    X11KeySynthesizer keys;
    KeyboardSimulatorService service{pasteboard, keys, nullptr, scheduler};
    QCoro::Task<bool> pasting = service.pasteText(" typed", ClipboardPreservation::none());
    EXPECT_TRUE(test::await(std::move(pasting)));
    EXPECT_TRUE(target.waitForText("fixture typed")) << target.text.toStdString();
}

// What a pasteboard wrote stays on the clipboard after the pasteboard has gone, and a read of it then (by another
// application, or a later pasteboard's restore) reaches the text, not the pasteboard that is no more.
TEST(SyntheticPasteTest, TextWrittenByAPasteboardThatHasGoneCanStillBeRead)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    {
        QtPasteboard pasteboard;
        ASSERT_TRUE(pasteboard.writeText(QStringLiteral("left behind")));
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("left behind"));
    QtPasteboard later;
    EXPECT_EQ(later.plainText(), QStringLiteral("left behind"));
    EXPECT_FALSE(later.lastWriteFetched());
}

// Another program copies something while this one handles no X events (a busy turn of its event loop; a user
// who copies in a text editor and dictates at once), and exits. The next write still takes the clipboard: a
// third program reads the text, not an empty clipboard that nobody owns.
TEST(SyntheticPasteTest, AWriteAfterAnotherProgramHasCopiedTakesTheClipboard)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    QtPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.writeText(QStringLiteral("written before")));
    ASSERT_TRUE(copyElsewhereUnheard());

    EXPECT_TRUE(pasteboard.writeText(QStringLiteral("written after")));
    EXPECT_EQ(test::clipboardReadByAnotherXClient().value_or(QString()).toStdString(), "written after");
}

// Qt counts the clipboard as its own once it has asked for it, even when the X server ignored the take: one stamped
// before the selection's last change, as Qt's own clock stamps it when the server's time cannot be read and another
// program has copied since. The write then says it failed, no paste key is pressed (the dictation offers its text
// for copying instead of pasting nothing), and the next write taken at the server's time works again.
TEST(SyntheticPasteTest, AWriteTheXServerIgnoredIsAFailureAndNoPasteIsSent)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PASTE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (SyntheticPasteTest.InAPrivateDesktop)";
    PasteFixture f;
    ASSERT_TRUE(f.pasteboard.writeText(QStringLiteral("written before")));
    // A clock that cannot be read: the takes are stamped with Qt's own time, from before the copy below, which
    // leaves the clipboard with no owner and a last change later than anything Qt has heard of.
    f.pasteboard.setServerTime([] { return std::optional<quint32>(); });
    ASSERT_TRUE(copyElsewhereUnheard());

    EXPECT_FALSE(f.pasteboard.writeText(QStringLiteral("ignored")));
    EXPECT_FALSE(f.pasteboard.ownsContent()) << "Qt no longer takes the clipboard for its own";
    EXPECT_NE(f.pasteboard.plainText(), QStringLiteral("ignored"));
    // The failed write may have heard of that copy since (the X events it waited through carry its time), and a take
    // at that time would work: another copy unheard, for the paste to meet the same refusal.
    ASSERT_TRUE(copyElsewhereUnheard());
    EXPECT_FALSE(f.paste(QStringLiteral("ignored again"), ClipboardPreservation::none()))
        << "a paste key would insert nothing, or what someone else copied";
    EXPECT_NE(test::clipboardReadByAnotherXClient().value_or(QString()).toStdString(), "ignored again");

    f.pasteboard.setServerTime(nullptr);
    EXPECT_TRUE(f.pasteboard.writeText(QStringLiteral("taken")));
    EXPECT_EQ(test::clipboardReadByAnotherXClient().value_or(QString()).toStdString(), "taken");
}
