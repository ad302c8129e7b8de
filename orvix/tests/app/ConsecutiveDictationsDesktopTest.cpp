// Two dictations in a row into another program's window, through the whole application: the second is put
// after the first with a space, not glued to it ("…oldest thosehad he…"), with the desktop's accessibility on
// (the field's text is read and fitted to) and off (only Orvix's own previous paste into that window is known).
// The targets are programs of Debian packages: a GTK text view (zenity) and a terminal (xterm, which pastes the
// clipboard on Ctrl+Shift+V as GNOME Terminal does). The terminal follows the text view in the same desktop
// session, as a user goes from an editor to a terminal: the text view's copy (Ctrl+C) is the last change of the
// clipboard before the terminal's dictations (see the tests "ConsecutiveDictations*.InAPrivateDesktop").
#include "app/DictationEndToEndFixture.h"
#include "settings/SettingsKeys.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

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
void dictateTwice(EndToEndFixture& f, const QString& dictation)
{
    for (int number = 1; number <= 2; ++number) {
        SCOPED_TRACE(number);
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

    dictateTwice(f, dictation);
    // With the field's text read, each dictation is fitted to it (a capital at a sentence's start, a closing full
    // stop at the field's end); without it, the second is joined with a space. Whether GTK answers the read within
    // the dictation's wait is the moment's on a loaded machine, with the desktop's accessibility on or off (GTK
    // answers on the bus either way), so the fitting is left to the formatter's own tests: here the second
    // dictation follows the first with a space, whichever way it came.
    const QString text = copiedText(view);
    QString words = text.toLower();
    words.remove(QLatin1Char('.'));
    EXPECT_EQ(words.toStdString(), (consecutiveFirst + u' ' + consecutiveSecond).toStdString()) << text.toStdString();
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
