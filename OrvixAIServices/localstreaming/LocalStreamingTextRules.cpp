/*
 * Cleans, cases and joins recognised text for display, and matches two versions of a text word by
 * word. Both jobs rest on one split at white space, so text that is rebuilt comes out with single
 * spaces. Matching compares word keys, which ignore case and outer punctuation, while the output
 * keeps the spelling of the side it was taken from. In the clean-up, casing comes last, because
 * the first letter can only be judged once the fillers before it are gone. The only shared state
 * is constant: word lists and patterns built on first use.
 */
#include "localstreaming/LocalStreamingTextRules.h"

#include "IcuRegex.h"
#include "UnicodeText.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace orvix::LocalStreamingText {

namespace {

const QString& wordPunctuation()
{
    static const QString set = QStringLiteral(".,!?;:'\"-()[]{}");
    return set;
}

const QString& openingMarks()
{
    static const QString set = QStringLiteral("\"'([{\u201C\u2018");
    return set;
}

const QSet<QString>& sentenceContinuationWords()
{
    static const QSet<QString> words{"and", "or", "but", "so", "because", "if", "when", "while", "that", "than", "then",
        "though", "although", "since", "unless", "until", "to", "of", "in", "on", "at", "by", "for", "from", "with",
        "into", "onto", "about", "over", "under", "through", "across", "after", "before", "as"};
    return words;
}

// "but", "so" and "when" stand in both lists: as the last word of a stretch they hold its sentence
// open, as the first word of the next they may begin a new one.
const QSet<QString>& sentenceOpeningWords()
{
    static const QSet<QString> words{"a", "an", "the", "i", "we", "you", "he", "she", "they", "it", "this", "these",
        "those", "there", "here", "what", "why", "how", "when", "where", "who", "actually", "anyway", "basically",
        "but", "so", "well", "yes", "no", "thank"};
    return words;
}

// Strips characters of `set` from both ends and leaves inner ones: with the word punctuation,
// "(don't)" gives "don't". A text made of such characters alone gives an empty string, as `start`
// stops at `end`.
QString trimmedOf(const QString& text, const QString& set)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && set.contains(text[start]))
        ++start;
    while (end > start && set.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Compiled once; a pattern that does not compile leaves its step out.
struct StreamingTextPattern {
    std::optional<IcuRegex> regex;
    QString replacement;
};

// Order matters. Asides between asterisks go first, then fillers with the comma next to them, then
// marks left standing alone; only after that is punctuation pulled back to the word before it, or
// a stray mark would attach itself there. The last pattern drops a comma between a letter and a
// lower-case word. "so, um, we left" becomes "so, we left" at the second step and "so we left" at
// the last.
const std::vector<StreamingTextPattern>& cleanUpPatterns()
{
    static const std::vector<StreamingTextPattern> patterns{
        {IcuRegex::compile(QStringLiteral("\\*[^*]+\\*"), true), QStringLiteral(" ")},
        {IcuRegex::compile(QStringLiteral("(?i)(?:^|(?<=\\s)|(?<=[,;:]))\\s*[,;:]?\\s*\\b(?:um+|uh+|ah+|er+|m{2,}|hmm+|"
                                          "m+h+m+)\\b\\s*[,;:]?\\s*(?=$|[\\w*])")),
            QStringLiteral(" ")},
        {IcuRegex::compile(QStringLiteral("(?:(?<=^)|(?<=\\s))[,:;]+(?=\\s|$)")), QStringLiteral(" ")},
        {IcuRegex::compile(QStringLiteral("\\s+([,.!?;:])")), QStringLiteral("$1")},
        {IcuRegex::compile(QStringLiteral(",\\s*,")), QStringLiteral(", ")},
        {IcuRegex::compile(QStringLiteral("(?<=[A-Za-z]),\\s+(?=[a-z])")), QStringLiteral(" ")},
    };
    return patterns;
}

QString replacedWith(const std::optional<IcuRegex>& regex, const QString& text, const QString& replacement)
{
    return regex ? regex->replaceAll(text, replacement) : text;
}

// Two words of punctuation alone agree as well, since both keys are empty.
bool wordsAgree(const QString& a, const QString& b)
{
    return wordKey(a) == wordKey(b);
}

// Counts agreeing words from the start and stops at the first difference, so the result lies
// between 0 and the length of the shorter list.
qsizetype agreeingPrefixLength(const QStringList& a, const QStringList& b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype k = 0;
    while (k < limit && wordsAgree(a[k], b[k]))
        ++k;
    return k;
}

} // namespace

QString normalizedWhitespace(const QString& text)
{
    return words(text).join(u' ');
}

QStringList normalizedWhitespaceEach(const QStringList& texts)
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts)
        result.append(normalizedWhitespace(text));
    return result;
}

QStringList words(const QString& text)
{
    QStringList result;
    // Where the current word began, or -1 between words. The check after the loop adds a word that
    // runs to the end of the text.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Surrogate pairs are never white space, so a code unit test is enough here.
        const bool space = text[i].isSpace() || text[i] == QChar(0x85);
        if (space) {
            if (start >= 0)
                result.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0)
        result.append(text.mid(start));
    return result;
}

QString wordKey(const QString& word)
{
    return unicode::lowercased(trimmedOf(word, wordPunctuation()));
}

QString joinNonEmpty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        // Normalized before the test, so a part of white space alone is dropped and leaves no
        // double space in the result.
        const QString normalized = normalizedWhitespace(part);
        if (!normalized.isEmpty())
            kept.append(normalized);
    }
    return kept.join(u' ');
}

QString capitalizePronounI(const QString& text)
{
    if (text.isEmpty())
        return text;
    static const std::optional<IcuRegex> contraction
        = IcuRegex::compile(QStringLiteral("(?i)\\bi(['\u2019](?:m|d|ll|ve|re|s))\\b"));
    static const std::optional<IcuRegex> pronoun = IcuRegex::compile(QStringLiteral("(?i)\\bi\\b"));
    return replacedWith(pronoun, replacedWith(contraction, text, QStringLiteral("I$1")), QStringLiteral("I"));
}

// True for an upper-case letter followed by lower-case ones only; digits and marks are ignored.
// "Don't" passes, "NASA" and "McDonald" do not, and a single letter such as "A" does. This keeps
// acronyms and mixed-case words from being lowered.
bool isPlainCapitalizedWord(const QString& word)
{
    const QString core = trimmedOf(word, openingMarks());
    if (core.isEmpty() || core == u"I")
        return false;
    QStringList letters;
    for (const QString& character : unicode::graphemes(core)) {
        if (unicode::isLetter(character))
            letters.append(character);
    }
    if (letters.isEmpty() || !unicode::isUppercase(letters.first()))
        return false;
    return std::all_of(letters.begin() + 1, letters.end(), [](const QString& c) { return unicode::isLowercase(c); });
}

// Changes at most the first letter, looking past quotes, digits and spaces before it. Raising
// needs a lower-case letter; lowering needs a plain capitalised word, so "The end" becomes "the
// end" while "NASA said" stays. A text without letters comes back as it was.
QString adjustLeadingCase(const QString& text, bool capitalize)
{
    const QStringList characters = unicode::graphemes(text);
    // Counted in code units, as left() and mid() expect, while `i` counts user-perceived
    // characters; the two drift apart once a character takes more than one unit.
    qsizetype offset = 0;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& character = characters[i];
        if (!unicode::isLetter(character)) {
            offset += character.size();
            continue;
        }
        if (capitalize) {
            if (!unicode::isLowercase(character))
                return text;
            return text.left(offset) + unicode::uppercased(character) + text.mid(offset + character.size());
        }
        qsizetype wordEnd = offset;
        for (qsizetype j = i; j < characters.size() && !unicode::isWhitespaceOrLineBreak(characters[j]); ++j)
            wordEnd += characters[j].size();
        if (!unicode::isUppercase(character) || !isPlainCapitalizedWord(text.mid(offset, wordEnd - offset)))
            return text;
        return text.left(offset) + unicode::lowercased(character) + text.mid(offset + character.size());
    }
    return text;
}

// Without a sentence start the first word is actively lowered, not just left alone: "Went home"
// after the context "then we" gives "went home". An empty context counts as a sentence start.
QString displayCased(const QString& text, const QString& context, bool forceSentenceStart)
{
    const QString cased = capitalizePronounI(normalizedWhitespace(text));
    if (cased.isEmpty())
        return cased;
    const bool capitalize = forceSentenceStart || normalizedWhitespace(context).isEmpty()
        || DirectSpeakerSegmentMerger::endsWithSentenceTerminator(context);
    return adjustLeadingCase(cased, capitalize);
}

bool startsNewSentence(const QString& previous, const QString& next)
{
    const QStringList before = words(previous);
    const QStringList after = words(next);
    if (before.isEmpty() || after.isEmpty())
        return false;
    if (DirectSpeakerSegmentMerger::endsWithSentenceTerminator(before.join(u' ')) || before.size() < 3)
        return false;
    if (sentenceContinuationWords().contains(unicode::lowercased(before.last())))
        return false;
    const QString key = wordKey(after.first());
    return !key.isEmpty() && sentenceOpeningWords().contains(key);
}

QString joinSegmentTexts(const QList<std::pair<QString, SegmentBoundaryHint>>& items)
{
    QStringList output;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The last text kept, since empty items add nothing to the output. The boundary hint below
        // is instead that of the item directly before, even if it was empty.
        const QString previous = output.isEmpty() ? QString() : output.last();
        const bool previousEnds = DirectSpeakerSegmentMerger::endsWithSentenceTerminator(previous);
        const bool sentenceStart = i > 0 && items[i - 1].second == SegmentBoundaryHint::soft && !previousEnds
            && startsNewSentence(previous, items[i].first);
        QString text = capitalizePronounI(normalizedWhitespace(items[i].first));
        if (text.isEmpty())
            continue;
        const bool capitalize = sentenceStart || normalizedWhitespace(previous).isEmpty() || previousEnds;
        text = adjustLeadingCase(text, capitalize);
        if (!text.isEmpty())
            output.append(text);
    }
    return joinNonEmpty(output);
}

// The head keeps the wording of `text`, not of the reference. With no agreeing word the text is
// returned with its own spacing; otherwise both parts are rejoined with single spaces.
std::pair<QString, QString> splitMatchingWordPrefix(const QString& text, const QString& reference)
{
    const QStringList referenceWords = words(reference);
    if (referenceWords.isEmpty())
        return {QString(), text};
    const QStringList textWords = words(text);
    const qsizetype k = agreeingPrefixLength(textWords, referenceWords);
    if (k == 0)
        return {QString(), text};
    return {textWords.mid(0, k).join(u' '), textWords.mid(k).join(u' ')};
}

QString removeRepeatedLeadingWords(const QString& text, const QString& previous)
{
    const QStringList textWords = words(text);
    const QStringList previousWords = words(previous);
    if (textWords.isEmpty() || previousWords.isEmpty())
        return textWords.join(u' ');
    // Longest overlap first: after "no no", the text "no no way" loses two words and gives "way",
    // where starting from one word would leave "no way". A text that is repeated whole gives an
    // empty string.
    for (qsizetype n = std::min(textWords.size(), previousWords.size()); n >= 1; --n) {
        const qsizetype offset = previousWords.size() - n;
        bool agree = true;
        for (qsizetype i = 0; i < n && agree; ++i)
            agree = wordsAgree(previousWords[offset + i], textWords[i]);
        if (agree)
            return textWords.mid(n).join(u' ');
    }
    return textWords.join(u' ');
}

std::optional<QString> mergePreparedRefinement(const QString& prepared, const QString& pending)
{
    const QString p = normalizedWhitespace(prepared);
    const QString q = normalizedWhitespace(pending);
    if (p.isEmpty() || q.isEmpty())
        return std::nullopt;
    const auto [head, rest] = splitMatchingWordPrefix(q, p);
    // An exact comparison, although the prefix was matched by key. "We went" against "we went
    // home" therefore falls through to the count below, which also yields "We went home".
    if (normalizedWhitespace(head) == p)
        return joinNonEmpty({p, rest});
    const QStringList preparedWords = words(p);
    const QStringList pendingWords = words(q);
    const qsizetype k = agreeingPrefixLength(preparedWords, pendingWords);
    const qsizetype n = preparedWords.size();
    // At least one word must agree, and at most the last two prepared words may lie beyond the
    // agreement. With four prepared words two must match: "we went to town" over "We went" gives
    // "we went to town".
    if (k < 1 || k < n - 2)
        return std::nullopt;
    QStringList merged = preparedWords;
    merged.append(pendingWords.mid(k));
    return joinNonEmpty({merged.join(u' ')});
}

QString cleanDisplayText(const QString& text, const QString& context)
{
    QString cleaned = normalizedWhitespace(text);
    if (cleaned.isEmpty())
        return cleaned;
    for (const StreamingTextPattern& pattern : cleanUpPatterns())
        cleaned = replacedWith(pattern.regex, cleaned, pattern.replacement);
    // The replacements leave double spaces, so white space is collapsed again. Text made of
    // fillers alone ends up empty here and stays so.
    cleaned = capitalizeSentenceStarts(normalizedWhitespace(cleaned));
    return displayCased(cleaned, context, false);
}

// Handles only a to z after a terminator, optional closing quotes or brackets, and white space:
// "done. next" gives "done. Next". The first letter of the text has no terminator before it and is
// left to displayCased().
QString capitalizeSentenceStarts(const QString& text)
{
    static const std::optional<IcuRegex> sentenceStart
        = IcuRegex::compile(QStringLiteral("([.!?][\"')\\]}\u201D\u2019]*\\s+)([a-z])"));
    if (text.isEmpty() || !sentenceStart)
        return text;
    QString result = text;
    const QList<IcuRegex::Match> matches = sentenceStart->matches(text);
    // From the last match to the first, so a replacement cannot shift the offsets of the matches
    // still to come.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->groups.size() < 2 || !it->groups[1])
            continue;
        const auto [start, end] = *it->groups[1];
        result.replace(start, end - start, result.mid(start, end - start).toUpper());
    }
    return result;
}

} // namespace orvix::LocalStreamingText
