#include "local/RecognisedTextFormatting.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

namespace orvix::recognisedtext {

namespace {

struct Word {
    qsizetype start = 0;
    qsizetype end = 0; // one past the last character
    QString lower;
};

// Runs of letters, marks and digits, an apostrophe inside ("don't"); a hyphen separates ("file-name" is two).
QList<Word> wordsOf(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}\\p{N}]+(?:['’][\\p{L}\\p{M}]+)*"));
    QList<Word> words;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        words.append({next.capturedStart(), next.capturedEnd(), next.captured().toLower()});
    }
    return words;
}

// What lies between two words, or before the first (`index` 0) and after the last (`index` == size).
QStringView gapBefore(const QString& text, const QList<Word>& words, qsizetype index)
{
    const qsizetype from = index == 0 ? 0 : words.at(index - 1).end;
    const qsizetype to = index == words.size() ? text.size() : words.at(index).start;
    return QStringView(text).mid(from, to - from);
}

bool joinsAsOne(QStringView gap)
{
    return gap == u" " || gap == u"-";
}

bool endsSentence(QStringView gap)
{
    for (const QChar c : gap)
        if (c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u'\n')
            return true;
    return false;
}

bool isNumeral(const QString& word)
{
    for (const QChar c : word)
        if (c < u'0' || c > u'9')
            return false;
    return !word.isEmpty();
}

// zero … nine, or -1.
int digitWord(const QString& lower)
{
    static const QHash<QString, int> digits{{QStringLiteral("zero"), 0}, {QStringLiteral("one"), 1},
        {QStringLiteral("two"), 2}, {QStringLiteral("three"), 3}, {QStringLiteral("four"), 4},
        {QStringLiteral("five"), 5}, {QStringLiteral("six"), 6}, {QStringLiteral("seven"), 7},
        {QStringLiteral("eight"), 8}, {QStringLiteral("nine"), 9}};
    return digits.value(lower, -1);
}

// Lower-cased words, separated by spaces.
QSet<QString> wordSet(QStringView spaced)
{
    QSet<QString> set;
    for (const QStringView word : spaced.split(u' ', Qt::SkipEmptyParts))
        set.insert(word.toString());
    return set;
}

QString withCapitalLike(const QString& written, QStringView like)
{
    if (written.isEmpty() || like.isEmpty() || !like.front().isUpper() || written != written.toLower())
        return written;
    return written.front().toUpper() + written.mid(1);
}

} // namespace

QString joinVocabularyCompounds(const QString& text, const QStringList& vocabulary)
{
    QHash<QString, QString> compounds; // lower-cased entry → the entry as written
    for (const QString& entry : vocabulary) {
        const QString trimmed = entry.trimmed();
        bool oneWord = trimmed.size() > 1;
        for (const QChar c : trimmed)
            oneWord = oneWord && (c.isLetterOrNumber() || c.isMark());
        if (oneWord)
            compounds.insert(trimmed.toLower(), trimmed);
    }
    if (compounds.isEmpty())
        return text;
    const QList<Word> words = wordsOf(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The longer reading first: "black list" inside "black list item" only when "blacklistitem" is no entry.
        for (qsizetype count = 3; count >= 2; --count) {
            if (i + count > words.size())
                continue;
            QString joined = words.at(i).lower;
            bool apart = true;
            for (qsizetype k = 1; k < count && apart; ++k) {
                apart = joinsAsOne(gapBefore(text, words, i + k));
                joined += words.at(i + k).lower;
            }
            const auto entry = compounds.constFind(joined);
            if (!apart || entry == compounds.cend())
                continue;
            const Word& first = words.at(i);
            out += QStringView(text).mid(copied, first.start - copied);
            out += withCapitalLike(*entry, QStringView(text).mid(first.start, first.end - first.start));
            copied = words.at(i + count - 1).end;
            i += count - 1;
            break;
        }
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString writtenSpokenDigits(const QString& text)
{
    // A key said by its digit: "Press one", "dial zero", "option two", "extension four five".
    static const QSet<QString> keyWords = wordSet(u"press pressing dial option extension button digit");
    // After the digit these make it a word again: "press one of the keys", "one by one", "one at a time".
    static const QSet<QString> wordAfter = wordSet(u"of by at more another else such");
    // "one" as a person, whose verb follows: "the best option one could take".
    static const QSet<QString> verbAfterOne
        = wordSet(u"could can would should might must will may has had does did needs wants gets");
    // The next choice of a list of keys ("…, two to cancel, or three to hear them again") is said with one of
    // these after its digit; "and two people" is not a key.
    static const QSet<QString> choiceAfter = wordSet(u"to for if when");
    // A "0" that names a quantity, a label or a measure stays in digits: "version 0", "0 degrees".
    static const QSet<QString> keptZeroBefore = wordSet(
        u"version level step page room number priority floor gate zone channel chapter section item index row "
        "column line slot port track round season episode phase tier stage grade type class");
    static const QSet<QString> units = wordSet(u"degrees degree percent kelvin celsius fahrenheit kg km cm mm mg ms hz "
                                               "khz mhz ghz kb mb gb tb px db mph am pm bpm volts");

    const QList<Word> words = wordsOf(text);
    QString out;
    qsizetype copied = 0;
    const auto replace = [&](qsizetype from, qsizetype to, const QString& written) {
        out += QStringView(text).mid(copied, from - copied);
        out += written;
        copied = to;
    };
    const auto wordAt
        = [&words](qsizetype index) { return index >= 0 && index < words.size() ? words.at(index).lower : QString(); };
    // The word beside `index` in the same sentence, or nothing.
    const auto before = [&](qsizetype index) {
        return index > 0 && !endsSentence(gapBefore(text, words, index)) ? words.at(index - 1).lower : QString();
    };
    const auto after = [&](qsizetype index) {
        return index + 1 < words.size() && !endsSentence(gapBefore(text, words, index + 1)) ? words.at(index + 1).lower
                                                                                            : QString();
    };
    // Whether this sentence has said a key by its digit already.
    bool keyed = false;
    for (qsizetype i = 0; i < words.size();) {
        const QStringView gap = gapBefore(text, words, i);
        if (i == 0 || endsSentence(gap))
            keyed = false;
        const QString& word = words.at(i).lower;
        if (digitWord(word) < 0 && !isNumeral(word)) {
            ++i;
            continue;
        }
        // The digits said one after another: "four two seven", "nine-one-one".
        qsizetype end = i + 1;
        bool saidInWords = digitWord(word) >= 0;
        while (end < words.size() && joinsAsOne(gapBefore(text, words, end))
            && (digitWord(words.at(end).lower) >= 0
                || (isNumeral(words.at(end).lower) && words.at(end).lower.size() == 1))) {
            saidInWords = saidInWords || digitWord(words.at(end).lower) >= 0;
            ++end;
        }
        const QString previous = before(i);
        const QString next = after(end - 1);
        const bool key = keyWords.contains(previous);
        const bool nextChoice = keyed
            && (previous == u"or" || previous == u"and" || previous == u"then" || gap.contains(u','))
            && (choiceAfter.contains(next) || next.isEmpty() || gapBefore(text, words, end).contains(u','));
        const bool aWord
            = end - i == 1 && (wordAfter.contains(next) || (word == u"one" && verbAfterOne.contains(next)));
        if (saidInWords && !aWord && (key || nextChoice || end - i >= 3)) {
            QString digits;
            for (qsizetype k = i; k < end; ++k)
                digits += digitWord(words.at(k).lower) >= 0 ? QString::number(digitWord(words.at(k).lower))
                                                            : words.at(k).lower;
            replace(words.at(i).start, words.at(end - 1).end, digits);
            keyed = keyed || key || nextChoice;
        } else if (!saidInWords && key) {
            keyed = true;
        } else if (word == u"0" && end - i == 1 && !keyed && !key && !keptZeroBefore.contains(previous)
            && !units.contains(next) && !isNumeral(wordAt(i - 1)) && !isNumeral(wordAt(i + 1))
            && !isNumeral(wordAt(i - 2)) && !isNumeral(wordAt(i + 2))) {
            // A lone "0" in a sentence, nothing but a space or its sentence's punctuation at either side.
            const qsizetype start = words.at(i).start;
            const qsizetype stop = words.at(i).end;
            const QChar left = start > 0 ? text.at(start - 1) : QChar(u' ');
            const QChar right = stop < text.size() ? text.at(stop) : QChar(u' ');
            const bool rightEndsHere = right.isSpace() || right == u',' || right == u'!' || right == u'?'
                || right == u';'
                || ((right == u'.' || right == u':') && (stop + 1 >= text.size() || !text.at(stop + 1).isDigit()));
            const bool leftIsSpace = left.isSpace() || left == u'(' || left == u'"' || left == u'“';
            if (leftIsSpace && rightEndsHere) {
                const bool opens = i == 0 || endsSentence(gap);
                replace(start, stop, opens ? QStringLiteral("Zero") : QStringLiteral("zero"));
            }
        }
        i = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString formattedRecognisedText(
    const QString& text, const QStringList& vocabulary, const std::optional<QString>& language)
{
    const QString joined = joinVocabularyCompounds(text, vocabulary);
    const bool english = language
        && (language->compare(u"en", Qt::CaseInsensitive) == 0 || language->startsWith(u"en-", Qt::CaseInsensitive)
            || language->startsWith(u"en_", Qt::CaseInsensitive));
    return english ? writtenSpokenDigits(joined) : joined;
}

} // namespace orvix::recognisedtext
