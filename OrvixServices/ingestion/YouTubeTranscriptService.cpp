/*
 * Turns the bytes of a caption file into one paragraph of plain text. transcriptText() reads and
 * decodes the file, then hands the text to transcriptTextFromCaptions(), which walks it line by
 * line. Lines of speech gather in a current cue, and a blank line, a timing line or the end of the
 * text closes that cue and adds it to the output. Small helpers decide which lines are headers or
 * cue numbers. Apart from one compiled expression, nothing is kept between calls.
 */
#include "YouTubeTranscriptService.h"

#include "IcuRegex.h"
#include "capture/RecordingStemFiles.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace orvix {

namespace {

bool isCaptionKindWord(const QString& word)
{
    const QString lower = word.toLower();
    return lower == u"captions" || lower == u"subtitles";
}

bool isLanguageCode(const QString& word)
{
    // Accepts "en" or "pt-BR" (lowered first, as the pattern lists small letters only), but not
    // "english", whose seven letters exceed the two or three allowed before a separator.
    const std::optional<IcuRegex> pattern = IcuRegex::compile(QStringLiteral("^[a-z]{2,3}([_-][a-z0-9]{2,8})*$"));
    if (!pattern)
        return false;
    return pattern->firstMatch(word.toLower()).has_value();
}

bool isCaptionHeaderLine(const QString& line)
{
    // The value must be a known one too, so a spoken line such as "Kind: of odd" is kept as
    // speech.
    const QString lower = line.toLower();
    if (lower.startsWith(u"kind:"))
        return isCaptionKindWord(lower.mid(5).trimmed());
    if (lower.startsWith(u"language:"))
        return isLanguageCode(lower.mid(9).trimmed());
    return false;
}

// A line of decimal digits alone (any script's digits, as "\\d" reads them).
bool isCueNumber(const QString& line)
{
    return !line.isEmpty() && std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.isDigit(); });
}

QString collapseCaptionWhitespace(const QString& text)
{
    return text.simplified();
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == 0x0B || u == 0x0C || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList captionLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one break: counted as two, it would leave an empty line between two lines of a
        // cue, and an empty line ends the cue.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// "kind: captions" or "language: en" left at the very start, where a header ran into the first cue.
bool dropLeadingHeaderWord(QString& text)
{
    const QString lower = text.toLower();
    const bool kind = lower.startsWith(u"kind:");
    if (!kind && !lower.startsWith(u"language:"))
        return false;
    const qsizetype colon = text.indexOf(u':');
    qsizetype wordStart = colon + 1;
    while (wordStart < text.size() && text[wordStart].isSpace())
        ++wordStart;
    if (wordStart >= text.size())
        return false;
    qsizetype wordEnd = wordStart;
    while (wordEnd < text.size() && !text[wordEnd].isSpace())
        ++wordEnd;
    const QString word = text.mid(wordStart, wordEnd - wordStart);
    if (kind ? !isCaptionKindWord(word) : !isLanguageCode(word))
        return false;
    // The text changes only when true is returned, and then gets shorter, so the caller's loop
    // comes to an end.
    text = text.mid(wordEnd).trimmed();
    return true;
}

} // namespace

QString YouTubeTranscriptService::transcriptText(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(filePath, QStringLiteral("The caption file could not be read: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own, so the file's state tells a failed read from an
    // empty file.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(filePath, QStringLiteral("The caption file could not be read: ") + file.errorString());

    // UTF-8 first, then Latin-1, which accepts every byte and so ends the search.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs as the result is stored in a QString, so hasError() must be asked after
    // this. Being stateless, the decoder also counts a sequence cut off at the end as an error.
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder latin1(QStringDecoder::Latin1);
        text = latin1.decode(bytes);
    }
    return transcriptTextFromCaptions(text);
}

QString YouTubeTranscriptService::transcriptTextFromCaptions(const QString& text)
{
    static const std::optional<IcuRegex> markup = IcuRegex::compile(QStringLiteral("<[^>]+>"));

    QStringList output;
    QStringList currentCue;
    std::optional<QString> lastAppended;
    auto endCue = [&] {
        if (currentCue.isEmpty())
            return;
        const QString cue = collapseCaptionWhitespace(currentCue.join(u' '));
        // Only the cue appended last is compared: A, A, B, A gives A B A.
        if (!cue.isEmpty() && cue != lastAppended) {
            output.append(cue);
            lastAppended = cue;
        }
        currentCue.clear();
    };

    for (const QString& rawLine : captionLines(text)) {
        const QString trimmed = rawLine.trimmed();
        if (trimmed.isEmpty()) {
            endCue();
            continue;
        }
        const QString line = trimmed.startsWith(QChar(0xFEFF)) ? trimmed.mid(1) : trimmed;
        if (line.startsWith(u"WEBVTT") || line.startsWith(u"NOTE") || isCaptionHeaderLine(line))
            continue;
        // A timing line closes the cue before it even when no blank line separates the two.
        if (line.contains(u"-->")) {
            endCue();
            continue;
        }
        if (isCueNumber(line))
            continue;
        // The expression runs only where a tag can be: most cues have none, and a long file has many cues.
        const bool hasMarkup = markup && line.contains(u'<');
        // A line of tags alone becomes empty here and adds nothing to the cue.
        const QString cueText = (hasMarkup ? markup->replaceAll(line, QString()) : line).trimmed();
        if (!cueText.isEmpty() && (currentCue.isEmpty() || currentCue.last() != cueText))
            currentCue.append(cueText);
    }
    // The last cue may have no blank line after it, so it is closed here.
    endCue();

    QString result = collapseCaptionWhitespace(output.join(u' '));
    if (result.startsWith(QChar(0xFEFF)))
        result = result.mid(1);
    result = result.trimmed();
    // Each pass drops one header: "Kind: captions Language: en Hello" becomes "Language: en
    // Hello", then "Hello".
    while (dropLeadingHeaderWord(result)) { }
    return result;
}

} // namespace orvix
