#include "transcription/SmartTextInsertionFormatter.h"

#include "UnicodeText.h"

#include <QStringList>

namespace orvix {

namespace {

using namespace orvix::unicode;

bool isOneOf(const QString& character, QStringView set)
{
    return character.size() == 1 && set.contains(character[0]);
}

const QStringView sentenceTerminators = u".!?\u3002\uFF01\uFF1F";
const QStringView terminalPunctuation = u".!?,;:";
const QStringView noSpaceBefore = u".,!?:;)]}>";
const QStringView openingCharacters = u"([{<\"'`\u201C\u2018";

QString lastCharacter(const QString& text)
{
    const QStringList characters = graphemes(text);
    return characters.isEmpty() ? QString() : characters.last();
}

} // namespace

bool SmartTextInsertionFormatter::isCursorAtNewLine(const std::optional<QString>& textBeforeCursor)
{
    if (!textBeforeCursor || textBeforeCursor->isEmpty())
        return true;
    const QString last = lastCharacter(*textBeforeCursor);
    return last == u"\n" || last == u"\r";
}

bool SmartTextInsertionFormatter::needsLeadingSpace(const std::optional<QString>& textBeforeCursor)
{
    if (!textBeforeCursor || textBeforeCursor->isEmpty())
        return false;
    const QString last = lastCharacter(*textBeforeCursor);
    return !isWhitespaceOrLineBreak(last) && !isOneOf(last, openingCharacters);
}

bool SmartTextInsertionFormatter::isCursorAtNewSentence(const std::optional<QString>& textBeforeCursor)
{
    if (!textBeforeCursor || textBeforeCursor->isEmpty())
        return true;
    const QString trimmedText = trimmed(*textBeforeCursor);
    return trimmedText.isEmpty() || isOneOf(lastCharacter(trimmedText), sentenceTerminators);
}

bool SmartTextInsertionFormatter::isCursorAtNewSentenceWithTrailingWhitespace(
    const std::optional<QString>& textBeforeCursor)
{
    if (!textBeforeCursor || textBeforeCursor->isEmpty())
        return false;
    if (!isWhitespaceOrLineBreak(lastCharacter(*textBeforeCursor)))
        return false;
    const QString trimmedText = trimmed(*textBeforeCursor);
    return !trimmedText.isEmpty() && isOneOf(lastCharacter(trimmedText), sentenceTerminators);
}

bool SmartTextInsertionFormatter::beginsWithoutSpaceBefore(const QString& text)
{
    const QStringList characters = graphemes(text.left(32));
    return !characters.isEmpty()
        && (isWhitespaceOrLineBreak(characters.first()) || isOneOf(characters.first(), noSpaceBefore));
}

QString SmartTextInsertionFormatter::formatForInsertion(
    const QString& text, const SmartTextInsertionContext& context, int longTextNewlineThreshold)
{
    if (text.isEmpty())
        return text;
    QStringList characters = graphemes(text);

    // 1. Closing period after the last visible character of a multi-word phrase
    //    inserted at the end of the field.
    qsizetype lastVisible = characters.size() - 1;
    while (lastVisible >= 0 && isWhitespaceOrLineBreak(characters[lastVisible]))
        --lastVisible;
    const bool atEndOfField = !context.textAfterCursor || trimmed(*context.textAfterCursor).isEmpty();
    if (lastVisible >= 0 && atEndOfField) {
        const QString& last = characters[lastVisible];
        int words = 0;
        bool inWord = false;
        for (const QString& c : characters) {
            const bool space = isWhitespaceOrLineBreak(c);
            if (!space && !inWord)
                ++words;
            inWord = !space;
        }
        if (!isOneOf(last, terminalPunctuation) && (isLetter(last) || isNumber(last)) && words >= 2)
            characters.insert(lastVisible + 1, QStringLiteral("."));
    }
    // Long text off a fresh line goes on a line of its own (the case below changes no character count).
    const bool atNewLine = isCursorAtNewLine(context.textBeforeCursor);
    const bool onALineOfItsOwn = !atNewLine && characters.size() > longTextNewlineThreshold;

    // 2. Case of the first letter. Text that begins a line (the caret at a fresh line, or a line break put in
    //    front of it) does not go on with the sentence before it: its capital stays, as the recogniser wrote it.
    const bool newSentence = isCursorAtNewSentence(context.textBeforeCursor);
    const bool beginsALine = atNewLine || onALineOfItsOwn;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (!isLetter(characters[i]))
            continue;
        const QString& letter = characters[i];
        bool wordHasLowercase = false;
        for (qsizetype j = i; j < characters.size() && !isWhitespaceOrLineBreak(characters[j]); ++j)
            wordHasLowercase = wordHasLowercase || isLowercase(characters[j]);
        if (!newSentence && !beginsALine && isUppercase(letter) && wordHasLowercase)
            characters[i] = lowercased(letter);
        else if (newSentence && isLowercase(letter))
            characters[i] = uppercased(letter);
        break;
    }

    // 3. Prefix: a line break for long text off a fresh line, else a space.
    QString result = characters.join(QString());
    if (onALineOfItsOwn)
        return u'\n' + result;
    if (needsLeadingSpace(context.textBeforeCursor)) {
        for (const QString& c : characters) {
            if (isWhitespaceOrLineBreak(c))
                continue;
            if (!isOneOf(c, noSpaceBefore))
                result.prepend(u' ');
            break;
        }
    }
    return result;
}

} // namespace orvix
