/*
 * Compares a transcript with its reference, both by words and by formatting. Texts are first cut
 * into user-perceived characters with ICU, and the word lists and formatting tokens are built from
 * these. Word comparison replaces words by integers and runs edit-distance or common-subsequence
 * tables over them. Formatting comparison aligns the tokens of both texts on equal words, then
 * checks punctuation and capitals on the aligned pairs. The functions keep no state between calls.
 */
#include "localbenchmark/TranscriptAccuracy.h"

#include "UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvix {

namespace {

// One user-perceived character of a text, classified once by its first code point.
struct AccuracyCharacter {
    // Offset and length count UTF-16 units of the text that was split, so they may only be used to
    // slice that same string.
    qsizetype start = 0;
    qsizetype length = 0;
    bool letter = false;
    bool number = false;
    bool whitespace = false;
    bool alphanumeric = false; // general category L, M or N
    // Set for the straight and for the typographic apostrophe; both hold a word together without
    // being able to start one.
    bool apostrophe = false;
    bool punctuationMark = false;
    bool sentenceEnd = false;

    bool isLetterOrNumber() const { return letter || number; }
    bool isWordCharacter() const { return letter || number || apostrophe; }
};

// An empty list stands for an empty text and also for a break iterator that could not be opened,
// so callers then see a text without words.
QList<AccuracyCharacter> accuracyCharacters(const QString& text)
{
    QList<AccuracyCharacter> characters;
    if (text.isEmpty())
        return characters;
    // There is at most one character per UTF-16 unit, so the list does not have to grow.
    characters.reserve(text.size());
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> clusters(
        ubrk_open(UBRK_CHARACTER, "", units, length, &status), &ubrk_close);
    if (U_FAILURE(status))
        return characters;
    int32_t start = ubrk_first(clusters.get());
    for (int32_t end = ubrk_next(clusters.get()); end != UBRK_DONE; start = end, end = ubrk_next(clusters.get())) {
        UChar32 first;
        int32_t at = start;
        // Reads a whole code point, joining a surrogate pair, and moves its index on, which is why
        // it works on a copy of start. An "e" followed by a combining accent is one character,
        // classified by the "e".
        U16_NEXT(units, at, length, first);
        AccuracyCharacter c;
        c.start = start;
        c.length = end - start;
        c.letter = u_hasBinaryProperty(first, UCHAR_ALPHABETIC);
        c.number = u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        c.whitespace = u_hasBinaryProperty(first, UCHAR_WHITE_SPACE);
        c.alphanumeric = (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        c.apostrophe = first == U'\'' || first == U'\u2019';
        c.sentenceEnd = first == U'.' || first == U'!' || first == U'?';
        c.punctuationMark = c.sentenceEnd || first == U',' || first == U';' || first == U':';
        characters.append(c);
    }
    return characters;
}

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Lower-cased, canonical, and split into runs of alphanumeric characters.
QStringList alphanumericRuns(const QString& text)
{
    // Composed again after lower-casing, which may leave text that is no longer in composed form;
    // equal words could then differ as strings.
    const QString lowered = canonical(unicode::lowercased(canonical(text)));
    QStringList words;
    QString current;
    for (const AccuracyCharacter& c : accuracyCharacters(lowered)) {
        // An apostrophe is not alphanumeric and splits a word here: "don't" gives "don" and "t".
        // formattingTokens keeps it together as "dont".
        if (c.alphanumeric) {
            current.append(QStringView(lowered).mid(c.start, c.length));
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    // A word that reaches the end of the text has no separator after it to close it.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// The words of both lists as small integers, equal exactly when the words are, so that the tables compare
// numbers rather than strings.
std::pair<std::vector<int>, std::vector<int>> internedWords(const QStringList& a, const QStringList& b)
{
    // One table serves both lists: "a b a" becomes 0 1 0, and "b c" after it becomes 1 2. Numbers
    // from separate calls cannot be compared.
    QHash<QString, int> ids;
    const auto intern = [&ids](const QStringList& words) {
        std::vector<int> result;
        result.reserve(size_t(words.size()));
        for (const QString& word : words) {
            auto found = ids.constFind(word);
            if (found == ids.constEnd())
                found = ids.insert(word, int(ids.size()));
            result.push_back(*found);
        }
        return result;
    };
    std::vector<int> first = intern(a);
    std::vector<int> second = intern(b);
    return {std::move(first), std::move(second)};
}

// The longest-common-subsequence table of (m + 1) × (k + 1) lengths, row by row.
std::vector<int> lcsTable(const std::vector<int>& a, const std::vector<int>& b)
{
    // The entry for the first i and j words is at i * columns + j. Row 0 and column 0 stand for an
    // empty prefix and stay 0. Memory grows with the product of both lengths, about a million
    // entries for two texts of 1000 words.
    const size_t columns = b.size() + 1;
    std::vector<int> table((a.size() + 1) * columns, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        int* row = table.data() + i * columns;
        const int* above = row - columns;
        for (size_t j = 1; j <= b.size(); ++j)
            row[j] = a[i - 1] == b[j - 1] ? above[j - 1] + 1 : std::max(above[j], row[j - 1]);
    }
    return table;
}

} // namespace

namespace TranscriptAccuracy {

QStringList normalizedWords(const QString& text)
{
    return alphanumericRuns(text);
}

// Cuts the original text after the given number of words, keeping case and the punctuation that
// follows: 2 words of "Hello, world. Bye" give "Hello, world.". A text with fewer words comes back
// whole, and a count of zero or less gives an empty string.
QString referencePrefix(const QString& text, qint64 wordCount)
{
    if (wordCount <= 0)
        return {};
    const QList<AccuracyCharacter> characters = accuracyCharacters(text);
    const qsizetype count = characters.size();
    qsizetype i = 0;
    while (i < count && !characters[i].isLetterOrNumber())
        ++i;
    if (i == count)
        return {};
    qint64 counted = 0;
    while (true) {
        while (i < count && characters[i].isWordCharacter())
            ++i;
        if (i == count)
            return unicode::trimmed(text);
        // Skips to the next letter or number, so an apostrophe standing alone does not count as a
        // word.
        while (i < count && !characters[i].isLetterOrNumber())
            ++i;
        ++counted;
        if (counted == wordCount || i == count)
            break;
    }
    // If only punctuation followed the last word, i is at the end and there is no next character
    // to take the offset from.
    const qsizetype end = i == count ? text.size() : characters[i].start;
    return unicode::trimmed(text.left(end));
}

// Yields one token per word with its case, its trailing marks and whether it opens a sentence. "Hi
// there. ok" gives "hi" capitalized at a sentence start, "there" with the mark ".", and "ok" at a
// sentence start without a capital.
QList<FormattingWordToken> formattingTokens(const QString& input)
{
    const QString text = canonical(input);
    const QList<AccuracyCharacter> characters = accuracyCharacters(text);
    const qsizetype count = characters.size();
    QList<FormattingWordToken> tokens;
    bool sentenceStart = true;
    qsizetype i = 0;
    while (true) {
        while (i < count && characters[i].whitespace)
            ++i;
        if (i == count)
            break;
        // Marks set off by a space from the word before end up here: in "Hello . world" the point
        // makes "world" a sentence start but is not added to the marks of "Hello".
        while (i < count && !characters[i].isLetterOrNumber()) {
            if (characters[i].sentenceEnd)
                sentenceStart = true;
            ++i;
        }
        if (i == count)
            break;

        const qsizetype wordStart = i;
        while (i < count && characters[i].isWordCharacter())
            ++i;
        const qsizetype wordEnd = i;
        QString kept;
        for (qsizetype at = wordStart; at < wordEnd; ++at) {
            if (characters[at].alphanumeric)
                kept.append(QStringView(text).mid(characters[at].start, characters[at].length));
        }
        // Possible because the character classes differ: a circled letter is alphabetic but not in
        // category L, M or N. The loop still advances, as i is already past the word, and
        // sentenceStart is kept for the next one.
        if (kept.isEmpty())
            continue;
        const QString normalized = canonical(unicode::lowercased(kept));

        QString trailing;
        // Collects marks up to the next space or word. Quotes and dashes are stepped over without
        // being kept, so a point followed by a closing quote is stored as the point alone.
        while (i < count && !characters[i].isLetterOrNumber() && !characters[i].whitespace) {
            if (characters[i].punctuationMark)
                trailing.append(QStringView(text).mid(characters[i].start, characters[i].length));
            ++i;
        }

        // The first letter decides and digits before it are passed over, so "3D" is capitalized;
        // "42" has no letter and is not.
        bool capitalized = false;
        for (qsizetype at = wordStart; at < wordEnd; ++at) {
            if (characters[at].letter) {
                capitalized = unicode::isUppercase(QStringView(text).mid(characters[at].start, characters[at].length));
                break;
            }
        }
        const bool endsSentence = std::any_of(
            trailing.begin(), trailing.end(), [](QChar c) { return c == u'.' || c == u'!' || c == u'?'; });
        // The token takes the flag as it stood before this word; the word's own marks then set it
        // for the next one.
        tokens.append({normalized, capitalized, trailing, sentenceStart});
        sentenceStart = endsSentence;
    }
    return tokens;
}

// Pairs tokens whose words are equal, keeping the order of both texts. For "a b c" against "a c"
// the walk from the end pairs "c", passes over "b" and pairs "a". Words without a partner appear
// in no pair.
QList<AlignedFormattingTokens> alignFormattingTokens(
    const QList<FormattingWordToken>& hypothesis, const QList<FormattingWordToken>& reference)
{
    if (hypothesis.isEmpty() || reference.isEmpty())
        return {};
    QStringList h;
    QStringList r;
    for (const FormattingWordToken& token : hypothesis)
        h.append(token.normalizedWord);
    for (const FormattingWordToken& token : reference)
        r.append(token.normalizedWord);
    const auto [a, b] = internedWords(h, r);
    const std::vector<int> table = lcsTable(a, b);
    const size_t columns = b.size() + 1;
    const auto at = [&](size_t i, size_t j) { return table[i * columns + j]; };

    QList<AlignedFormattingTokens> pairs;
    size_t i = a.size();
    size_t j = b.size();
    while (i > 0 && j > 0) {
        if (a[i - 1] == b[j - 1]) {
            pairs.append({hypothesis[qsizetype(i - 1)], reference[qsizetype(j - 1)]});
            --i;
            --j;
        } else if (at(i - 1, j) >= at(i, j - 1)) {
            --i; // on a tie the hypothesis's token is passed over
        } else {
            --j;
        }
    }
    // The walk ran from the last words to the first, so the pairs are turned round into text
    // order.
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

FormattingAccuracies formattingAccuracies(const QString& hypothesis, const QString& reference)
{
    const QList<FormattingWordToken> h = formattingTokens(hypothesis);
    const QList<FormattingWordToken> r = formattingTokens(reference);
    // Two texts without words agree fully; words against an empty reference score 0.
    if (r.isEmpty())
        return h.isEmpty() ? FormattingAccuracies{1, 1, 1} : FormattingAccuracies{0, 0, 0};
    const QList<AlignedFormattingTokens> pairs = alignFormattingTokens(h, r);
    // Texts with no word in common score 0, and returning here keeps the divisions below from
    // dividing by zero.
    if (pairs.isEmpty())
        return {0, 0, 0};
    qsizetype samePunctuation = 0;
    qsizetype sameCase = 0;
    qsizetype sentenceStarts = 0;
    qsizetype sameSentenceStartCase = 0;
    // The shares are taken over aligned pairs, so missing or extra words do not lower them: 3
    // equal marks in 4 pairs give 0.75.
    for (const AlignedFormattingTokens& pair : pairs) {
        samePunctuation += pair.hypothesis.trailingPunctuation == pair.reference.trailingPunctuation;
        const bool caseMatches = pair.hypothesis.isCapitalized == pair.reference.isCapitalized;
        sameCase += caseMatches;
        // The reference alone decides where a sentence starts; if no aligned word is at such a
        // place, the score is 1.
        if (pair.reference.isSentenceStart) {
            ++sentenceStarts;
            sameSentenceStartCase += caseMatches;
        }
    }
    const double n = double(pairs.size());
    return {double(samePunctuation) / n, double(sameCase) / n,
        sentenceStarts == 0 ? 1.0 : double(sameSentenceStartCase) / double(sentenceStarts)};
}

// Counts the fewest substitutions, insertions and deletions that turn one list into the other,
// each costing 1. For "a b" against "a c" the row goes from 0 1 2 over 1 0 1 to 2 1 1, so the
// distance is 1.
qint64 wordEditDistance(const QStringList& first, const QStringList& second)
{
    if (first.isEmpty())
        return second.size();
    if (second.isEmpty())
        return first.size();
    const auto [a, b] = internedWords(first, second);
    // One row of the table, updated in place; the cell to the upper left is carried along.
    std::vector<int> row(b.size() + 1);
    // Row 0 is the cost of building the first j words from nothing.
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    const int* bWords = b.data();
    int* cells = row.data();
    const size_t columns = b.size();
    for (size_t i = 1; i <= a.size(); ++i) {
        const int word = a[i - 1];
        int diagonal = cells[0];
        cells[0] = int(i);
        for (size_t j = 1; j <= columns; ++j) {
            // Still the previous row's value, saved before the cell is overwritten because the
            // next column needs it as its diagonal.
            const int above = cells[j];
            int best = diagonal + (word == bWords[j - 1] ? 0 : 1);
            if (above + 1 < best)
                best = above + 1;
            if (cells[j - 1] + 1 < best)
                best = cells[j - 1] + 1;
            cells[j] = best;
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The rate can exceed 1, since extra words count as errors: "a b c" against "a" gives 2. Against
// an empty reference it is 1 for any words at all and 0 for none.
double wordErrorRate(const QStringList& hypothesisWords, const QStringList& referenceWords)
{
    if (referenceWords.isEmpty())
        return hypothesisWords.isEmpty() ? 0.0 : 1.0;
    return double(wordEditDistance(hypothesisWords, referenceWords)) / double(referenceWords.size());
}

double wordErrorRate(const QString& hypothesis, const QString& reference)
{
    return wordErrorRate(normalizedWords(hypothesis), normalizedWords(reference));
}

// Scores an unfinished transcript against the start of the reference: "hello word" against "Hello
// world, how are you?" is compared with "Hello world," and gives 0.5. An empty hypothesis gets an
// empty prefix and so scores 0.
double prefixWordErrorRate(const QString& hypothesis, const QString& reference)
{
    const QStringList words = normalizedWords(hypothesis);
    return wordErrorRate(words, normalizedWords(referencePrefix(reference, words.size())));
}

qint64 longestCommonSubsequenceLength(const QStringList& first, const QStringList& second)
{
    if (first.isEmpty() || second.isEmpty())
        return 0;
    const auto [a, b] = internedWords(first, second);
    // Only the last row's value is wanted: two rows suffice.
    std::vector<int> previous(b.size() + 1, 0);
    std::vector<int> current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        // After the swap the finished row is in previous, which is why the result is read from
        // there. The old values left in current are overwritten in the next round, and cell 0
        // stays 0 in both rows.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Counts words equal to the one before them, so "the the the cat" gives 2. Case and punctuation
// are gone by then: "No. No" counts as 1.
qint64 adjacentDuplicateWordCount(const QString& text)
{
    const QStringList words = normalizedWords(text);
    qint64 duplicates = 0;
    for (qsizetype i = 1; i < words.size(); ++i)
        duplicates += words[i] == words[i - 1];
    return duplicates;
}

} // namespace TranscriptAccuracy

} // namespace orvix
