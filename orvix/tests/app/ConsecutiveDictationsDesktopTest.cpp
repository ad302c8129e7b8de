// Two dictations in a row into another program's window, through the whole application: the second is put
// after the first with a space, not glued to it ("…oldest thosehad he…"), with the desktop's accessibility on
// (the field's text is read and fitted to) and off (only Orvix's own previous paste into that window is known).
// The targets are programs of Debian packages: a GTK text view (zenity) and a terminal (xterm, which pastes the
// clipboard on Ctrl+Shift+V as GNOME Terminal does). The terminal follows the text view in the same desktop
// session, as a user goes from an editor to a terminal: the text view's copy (Ctrl+C) is the last change of the
// clipboard before the terminal's dictations (see the tests "ConsecutiveDictations*.InAPrivateDesktop").
#include "AtSpiTestClient.h"
#include "app/DictationEndToEndFixture.h"
#include "settings/SettingsKeys.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::ForeignWindowProcess;
using orvix::test::inPrivateDictationDesktop;
using orvix::test::waitUntil;

namespace {

// The provider hears two dictations, pasted as they come: the words as spoken, no sentence made of them.
const QString consecutiveFirst = QStringLiteral("first words here");
const QString consecutiveSecond = QStringLiteral("second words here");

void answerTwoDictations(EndToEndFixture& f)
{
    f.provider.setHandler([calls = 0](const test::LoopbackHttpServer::Request&) mutable {
        return test::LoopbackHttpServer::Response{
            200, ++calls == 1 ? R"({"text": "first words here"})" : R"({"text": "second words here"})"};
    });
}

// A user past the first run (so that the field around the caret is read when it can be), with the OpenAI key, in
// a mode whose speech goes to OpenAI and whose text is pasted as transcribed.
void startForTwoDictations(EndToEndFixture& f)
{
    answerTwoDictations(f);
    f.makeApp(true);
    f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    ModelConfig whisper;
    whisper.modelId = QStringLiteral("whisper-1");
    whisper.providerId = QStringLiteral("openai");
    whisper.accessTypeRaw = QStringLiteral("direct");
    auto mode = TranscriptionMode::make({.name = QStringLiteral("As Spoken"), .sttModelConfig = whisper});
    f.storeFile.mainContext().insert(mode);
    f.storeFile.mainContext().save();
    f.orchestrator().setActiveTranscriptionMode(mode, true);
}

// Two dictations by link into whatever has the keyboard focus.
// `betweenDictations` runs after the first, as the pause a user makes before the next.
void dictateTwice(
    EndToEndFixture& f, const QString& dictation, const std::function<void()>& betweenDictations = nullptr)
{
    for (int number = 1; number <= 2; ++number) {
        SCOPED_TRACE(number);
        if (number == 2 && betweenDictations)
            betweenDictations();
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
        ASSERT_TRUE(transcript);
        EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "no fallback panel";
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }))
            << "the clipboard is given back once the window has read it";
    }
}

// A GTK text view's whole text, as a user would copy it (Ctrl+A, Ctrl+C), read by another X client.
QString copiedText(ForeignWindowProcess& view)
{
    ForeignWindowProcess::xdotool({QStringLiteral("key"), QStringLiteral("--window"), view.window,
        QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    QString text;
    waitUntil([&] {
        QProcess clip;
        clip.start(
            QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        clip.waitForFinished(int(test::hangGuard.count()));
        text = QString::fromUtf8(clip.readAllStandardOutput());
        return text != "the user's clipboard";
    });
    return text;
}

// zenity's editable text view, empty at first.
bool startTextView(EndToEndFixture& f, ForeignWindowProcess& view)
{
    const QString empty = f.dir.filePath(QStringLiteral("empty.txt"));
    QFile(empty).open(QIODevice::WriteOnly);
    return view.start(QStringLiteral("zenity"),
        {QStringLiteral("--text-info"), QStringLiteral("--editable"), QStringLiteral("--filename=") + empty,
            QStringLiteral("--width=600"), QStringLiteral("--height=300")});
}

void dictateTwiceIntoATextView(bool accessibilityOn)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty()) << "run scripts/setup";
    if (accessibilityOn)
        test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("the weather is nice today"));
    ASSERT_FALSE(dictation.isEmpty());
    startForTwoDictations(f);
    EXPECT_EQ(f.app->permissions()->hasAccessibilityPermission(), accessibilityOn);
    ForeignWindowProcess view;
    ASSERT_TRUE(startTextView(f, view)) << "zenity's window could not be focused";

    // With accessibility on, the text view first answers on the bus with the first dictation's text: right after
    // a paste, GTK can be busy with the paste's accessibility events for longer than the dictation's read of the
    // field may wait, on a loaded machine, and the second dictation would then be joined unread.
    const auto textViewAnswers = [&] {
        if (!accessibilityOn)
            return;
        test::AtSpiTestClient client(view.process.processId());
        EXPECT_TRUE(waitUntil([&] {
            for (const test::AccessibleNode& node : client.matching(QStringLiteral("text"), QString()))
                if (node.text.contains(QStringLiteral("irst words here")))
                    return true;
            return false;
        })) << client.tree().toStdString();
    };
    dictateTwice(f, dictation, textViewAnswers);
    // With the field's text read, each dictation is fitted to it: a capital at a sentence's start, a closing full
    // stop at the field's end, a space after the text before. Without it, the second is joined with a space.
    const QString text = copiedText(view);
    if (accessibilityOn) {
        EXPECT_EQ(text.toStdString(), "First words here. Second words here.");
    } else {
        // GTK answers on the accessibility bus even where the desktop says accessibility is off, and whether a
        // read of the field got through then is the moment's: the first dictation may have been fitted to the
        // empty field or not. The second follows it with a space either way.
        QString words = text.toLower();
        words.remove(QLatin1Char('.'));
        EXPECT_EQ(words.toStdString(), (consecutiveFirst + u' ' + consecutiveSecond).toStdString())
            << text.toStdString();
    }
    EXPECT_EQ(f.provider.requests().size(), 2);
}

} // namespace

TEST(ConsecutiveDictationsDesktopTest, TwoDictationsIntoAGtkTextViewAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_CONSECUTIVE_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (ConsecutiveDictationsDesktopTest.InAPrivateDesktop)";
    dictateTwiceIntoATextView(true);
}

TEST(ConsecutiveDictationsAccessibilityOffTest, TwoDictationsIntoAGtkTextViewAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ACCESSIBILITY_OFF_DESKTOP"))
        GTEST_SKIP()
            << "runs in a desktop session of its own (ConsecutiveDictationsAccessibilityOffTest.InAPrivateDesktop)";
    dictateTwiceIntoATextView(false);
}

// A terminal's program receives what is pasted as typed input: here one that writes it to a file unchanged, so
// that the test reads exactly what the terminal was given.
TEST(ConsecutiveDictationsTerminalTest, TwoDictationsIntoATerminalAreSeparatedByASpace)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ACCESSIBILITY_OFF_DESKTOP"))
        GTEST_SKIP()
            << "runs in a desktop session of its own (ConsecutiveDictationsAccessibilityOffTest.InAPrivateDesktop)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()) << "run scripts/setup";
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("the weather is nice today"));
    ASSERT_FALSE(dictation.isEmpty());
    startForTwoDictations(f);
    const QString received = f.dir.filePath(QStringLiteral("terminal-input.txt"));
    ForeignWindowProcess terminal;
    // Ctrl+Shift+V pastes the clipboard, as a user of GNOME Terminal's keys would set xterm up.
    ASSERT_TRUE(terminal.start(QStringLiteral("xterm"),
        {QStringLiteral("-xrm"),
            QStringLiteral("XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                           "insert-selection(CLIPBOARD)"),
            QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > \"$0\""), received}))
        << "xterm's window could not be focused";

    dictateTwice(f, dictation);
    const QString expected = consecutiveFirst + u' ' + consecutiveSecond;
    QString text;
    EXPECT_TRUE(waitUntil([&] {
        QFile file(received);
        text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return text == expected;
    })) << text.toStdString();
}
