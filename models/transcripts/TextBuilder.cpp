/*
 * Builds text from recognised words in one pass, asking `needsSpace` about each neighbouring pair
 * of tokens. The tokens "Hello" "," "(" "world" ")" become "Hello, (world)".
 */
#include "transcripts/TextBuilder.h"

namespace orvix::TextBuilder {

namespace {

// True when `token` is exactly one of the characters in `set`.
bool isOneOf(QStringView token, QStringView set)
{
    // Longer tokens never match, so "?!" is spaced like a word.
    return token.size() == 1 && set.contains(token.front());
}

QStringView tokenOf(const UnifiedWord& word, bool preservePunctuation)
{
    if (preservePunctuation && word.punctuatedText)
        return *word.punctuatedText;
    return word.text;
}

} // namespace

bool needsSpace(QStringView previous, QStringView next)
{
    if (isOneOf(next, u".,!?;:"))
        return false;
    if (isOneOf(previous, u"([{\"'"))
        return false;
    if (isOneOf(next, u")]}\"'"))
        return false;
    return true;
}

QString buildText(const QList<UnifiedWord>& from, bool preservePunctuation)
{
    QString text;
    // A view into the strings of `from`, which must stay unchanged while the loop runs.
    QStringView previous;
    for (qsizetype i = 0; i < from.size(); ++i) {
        const QStringView token = tokenOf(from[i], preservePunctuation);
        if (i > 0 && needsSpace(previous, token))
            text += QLatin1Char(' ');
        text += token;
        previous = token;
    }
    return text;
}

} // namespace orvix::TextBuilder
