/*
 * Cuts a long text down to a one-line snippet around the earliest search hit. makeCompactPreview
 * first flattens the source and the optional context, splits the search text into terms and picks
 * which text to show. If that text is over the limit, it is split into graphemes, the terms are
 * looked up in a folded copy, and a window is placed around the hit, then widened to whole words.
 * Positions and lengths count graphemes, not UTF-16 units.
 */
#include "TranscriptPreviewTextFormatter.h"

#include "MarkdownPlainTextExtractor.h"
#include "UnicodeText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orvix {

namespace {

using namespace orvix::unicode;

// A range of character indexes with an exclusive end; a start of -1 means nothing was found.
struct Match {
    int start = -1;
    int end = -1;
};

// Graphemes with their case- and diacritic-folded forms laid end to end, so a
// folded term can be found and mapped back to character positions.
class FoldedText {
public:
    explicit FoldedText(const QStringList& characters)
    {
        for (const QString& c : characters) {
            m_starts.append(m_folded.size());
            m_folded += folded(c);
        }
        // The closing entry lets a hit that runs to the end of the text map to an end index.
        m_starts.append(m_folded.size());
    }

    // The earliest occurrence of the folded term that begins on a character.
    Match find(const QString& term) const
    {
        const QString key = folded(term);
        if (key.isEmpty())
            return {};
        // A hit that starts inside a character's folded form is skipped: "ßa" folds to "ssa" with
        // starts 0, 2, 3, so "sa", found at 1, is no match. The end is rounded up to a whole
        // character: "s" in "ß" gives 0 to 1.
        for (qsizetype from = 0; (from = m_folded.indexOf(key, from)) >= 0; ++from) {
            const auto startIt = std::lower_bound(m_starts.begin(), m_starts.end(), from);
            if (startIt == m_starts.end() || *startIt != from)
                continue;
            const auto endIt = std::lower_bound(m_starts.begin(), m_starts.end(), from + key.size());
            return {int(startIt - m_starts.begin()), int(endIt - m_starts.begin())};
        }
        return {};
    }

private:
    QString m_folded;
    QList<qsizetype> m_starts;
};

Match earliestMatch(const QStringList& characters, const QStringList& terms)
{
    const FoldedText text(characters);
    Match best;
    for (const QString& term : terms) {
        const Match m = text.find(term);
        // The strict comparison keeps the earlier term when two begin at the same character.
        if (m.start >= 0 && (best.start < 0 || m.start < best.start))
            best = m;
    }
    return best;
}

bool containsAnyTerm(const QString& text, const QStringList& terms)
{
    return earliestMatch(graphemes(text), terms).start >= 0;
}

} // namespace

QStringList TranscriptPreviewTextFormatter::normalizedSearchTerms(const QString& searchText)
{
    const QString trimmedText = trimmed(searchText);
    if (trimmedText.isEmpty())
        return {};
    QStringList pieces;
    QString current;
    for (const QString& c : graphemes(trimmedText)) {
        if (isLetter(c) || isNumber(c)) {
            current += c;
        } else if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    if (pieces.isEmpty())
        return {trimmedText};
    QStringList terms;
    QSet<QString> seen;
    for (const QString& piece : pieces) {
        // Duplicates are judged by the folded key but kept as typed: "Café, cafe 24" gives "Café"
        // and "24".
        const QString key = folded(piece).toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            terms.append(piece);
        }
    }
    return terms;
}

QString TranscriptPreviewTextFormatter::normalizedPreviewText(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmedText = trimmed(text);
    if (trimmedText.isEmpty())
        return {};
    QString plain = MarkdownPlainTextExtractor::strip(trimmedText);
    // Text that was nothing but markup would vanish, so it is shown as written instead.
    if (plain.isEmpty())
        plain = trimmedText;
    plain.replace(whiteSpace, QStringLiteral(" "));
    return trimmed(plain);
}

TranscriptPreviewPresentation TranscriptPreviewTextFormatter::makeCompactPreview(const QString& sourceText,
    const QString& searchText, const std::optional<QString>& preferredSearchContext, int snippetLength)
{
    const QString source = normalizedPreviewText(sourceText);
    const std::optional<QString> context
        = preferredSearchContext ? std::optional(normalizedPreviewText(*preferredSearchContext)) : std::nullopt;
    const QStringList terms = normalizedSearchTerms(searchText);

    QString base;
    // The context wins only if it holds a term or the source is empty; without terms the source is
    // shown whenever it has text.
    if (context && !context->isEmpty())
        base = (source.isEmpty() || containsAnyTerm(*context, terms)) ? *context : source;
    else
        base = source;

    const int limit = std::max(snippetLength, 80);
    const QStringList characters = graphemes(base);
    const int length = int(characters.size());
    if (length == 0 || length <= limit)
        return {base, false, false};

    int start = 0, end = limit;
    if (const Match match = earliestMatch(characters, terms); match.start >= 0) {
        // About a third of the window goes before the hit. With a limit of 80, a hit at 100 to 105
        // in 300 characters gives 74 to 154.
        start = match.start - std::min(match.start, limit / 3);
        end = start + limit;
        // A long hit would run past the window, so the window moves to finish with it: a hit at
        // 100 to 170 gives 90 to 170.
        if (end < match.end) {
            start = std::max(0, match.end - limit);
            end = start + limit;
        }
        // Near the end of the text the window slides back to stay full: with 120 characters, 74 to
        // 154 becomes 40 to 120.
        if (end > length) {
            start = std::max(0, length - limit);
            end = start + limit;
        }
    }
    end = std::min(end, length);

    // Widen to whole words.
    if (start > 0 && !isWhitespaceOrLineBreak(characters[start - 1]) && !isWhitespaceOrLineBreak(characters[start])) {
        while (start > 0 && !isWhitespaceOrLineBreak(characters[start - 1]))
            --start;
    }
    if (end < length && !isWhitespaceOrLineBreak(characters[end - 1]) && !isWhitespaceOrLineBreak(characters[end])) {
        while (end < length && !isWhitespaceOrLineBreak(characters[end]))
            ++end;
    }

    TranscriptPreviewPresentation result;
    result.text = trimmed(characters.mid(start, end - start).join(QString()));
    if (start > 0) {
        result.text.prepend(QStringLiteral("... "));
        result.isTrimmedLeading = true;
    }
    if (end < length) {
        result.text.append(QStringLiteral(" ..."));
        result.isTrimmedTrailing = true;
    }
    return result;
}

} // namespace orvix
