#pragma once

// Dictations in a row into another program's window, a GTK text view (zenity) or a terminal (xterm as installed,
// whose keys paste only the primary selection and which types Ctrl+Shift+V as a Ctrl+V): the provider hears them as
// they come, and the test reads back what the window was given.
#include "app/DictationEndToEndFixture.h"
#include "modes/TranscriptionMode.h"
#include "shell/AppState.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvix::test {

// The provider hears dictations in pairs, pasted as they come: the words as spoken, no sentence made of them.
inline const QString consecutiveFirst = QStringLiteral("first words here");
inline const QString consecutiveSecond = QStringLiteral("second words here");
// What a window holds after a pair.
inline QString consecutivePair()
{
    return consecutiveFirst + u' ' + consecutiveSecond;
}

inline void answerDictationsInPairs(EndToEndFixture& f)
{
    f.provider.setHandler([calls = 0](const LoopbackHttpServer::Request&) mutable {
        return LoopbackHttpServer::Response{
            200, ++calls % 2 == 1 ? R"({"text": "first words here"})" : R"({"text": "second words here"})"};
    });
}

// The user's OpenAI key, and a mode whose speech goes to OpenAI and whose text is pasted as transcribed, active.
inline void chooseAsSpokenMode(EndToEndFixture& f)
{
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.activateMode(TranscriptionMode::make(
        {.name = QStringLiteral("As Spoken"), .sttModelConfig = EndToEndFixture::openAIWhisper()}));
}

// Two dictations by link into whatever has the keyboard focus; neither offers its text in a fallback panel (one
// offered before them, a meeting's, may stay).
inline void dictateTwice(EndToEndFixture& f)
{
    const auto offered = [&]() -> std::optional<QUuid> {
        const auto fallback = f.app->appState()->transcriptionPasteFallback();
        return fallback ? std::optional<QUuid>(fallback->id) : std::nullopt;
    };
    const std::optional<QUuid> before = offered();
    for (int number = 1; number <= 2; ++number) {
        SCOPED_TRACE(number);
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(f.speech);
        ASSERT_TRUE(transcript);
        const std::optional<QUuid> after = offered();
        EXPECT_TRUE(!after || after == before) << "no fallback panel";
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }))
            << "the clipboard is given back once the window has read it";
    }
}

// zenity's editable text view, empty at first, focused.
inline bool startTextView(EndToEndFixture& f, ForeignWindowProcess& view)
{
    const QString empty = f.dir.filePath(QStringLiteral("empty.txt"));
    QFile(empty).open(QIODevice::WriteOnly);
    return view.start(QStringLiteral("zenity"),
        {QStringLiteral("--text-info"), QStringLiteral("--editable"), QStringLiteral("--filename=") + empty,
            QStringLiteral("--width=600"), QStringLiteral("--height=300")});
}

// A GTK text view's whole text, as a user would copy it (Ctrl+A, Ctrl+C), read by another X client. Until the view
// has handled the keys, the clipboard is still the user's, given back by Orvix in this process.
inline QString copiedText(ForeignWindowProcess& view)
{
    ForeignWindowProcess::xdotool({QStringLiteral("key"), QStringLiteral("--window"), view.window,
        QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    QString text;
    waitUntil([&] {
        text = clipboardReadByAnotherXClient().value_or(QString());
        return !text.isEmpty() && text != "the user's clipboard";
    });
    return text;
}

// The text view holds the pair joined with a space. With the field's text read, each dictation is fitted to it (a
// capital at a sentence's start, a closing full stop at the field's end); without it, the second is joined with a
// space. Whether GTK answers the read within the dictation's wait is the moment's on a loaded machine, with the
// desktop's accessibility on or off (GTK answers on the bus either way), so the fitting is left to the formatter's
// own tests: here the second dictation follows the first with a space, whichever way it came.
inline void expectPairInTextView(ForeignWindowProcess& view)
{
    const QString text = copiedText(view);
    QString words = text.toLower();
    words.remove(QLatin1Char('.'));
    EXPECT_EQ(words.toStdString(), consecutivePair().toStdString()) << text.toStdString();
}

// xterm with its own keys, running a program that writes what it is given, unchanged, to `received`, focused. A
// terminal's program receives what is pasted as typed input (a stray Ctrl+V as its byte, 0x16: the line discipline
// is not canonical), so the test reads exactly what the terminal was given.
inline bool startTerminal(ForeignWindowProcess& terminal, const QString& received)
{
    return terminal.start(QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > \"$0\""), received});
}

// A terminal's input as a shell shows it, control keys as ^V.
inline std::string withControlKeysShown(const QString& text)
{
    QString shown;
    for (const QChar c : text)
        shown += c.unicode() < 0x20 ? QStringLiteral("^") + QChar(c.unicode() + 0x40) : QString(c);
    return shown.toStdString();
}

// The terminal's program was given the pair joined with a space, and nothing else.
inline void expectPairInTerminal(const QString& received)
{
    QString text;
    EXPECT_TRUE(waitUntil([&] {
        QFile file(received);
        text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return text == consecutivePair();
    })) << withControlKeysShown(text);
}

// The programs of Debian packages the dictations go into.
inline bool hasConsecutiveTargets()
{
    return !QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

} // namespace orvix::test
