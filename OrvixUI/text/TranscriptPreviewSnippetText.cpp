/*
 * Finds the places in a text that match a search and writes the text as rich text with those
 * places highlighted. The query serves either as separate normalized terms or as one trimmed
 * phrase; both ways share the ICU search, the merging into sorted, disjoint ranges and the
 * function that builds the markup. The QML-facing methods first cut a compact excerpt from the
 * source and then search that excerpt, so the ranges count from the excerpt's start.
 */
#include "text/TranscriptPreviewSnippetText.h"

#include "TranscriptPreviewTextFormatter.h"

#include <QLocale>

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <algorithm>
#include <memory>

namespace orvix::TranscriptPreviewSnippetText {

namespace {

// One primary-strength collator per thread for the locale in force: making one costs far more than a search.
UCollator* snippetCollator()
{
    struct Cached {
        QByteArray locale;
        std::unique_ptr<UCollator, void (*)(UCollator*)> collator{nullptr, ucol_close};
    };
    // The locale is stored beside its collator so that a changed default locale is noticed at the
    // next call. The cache owns the collator: a pointer handed out earlier dies when the same
    // thread asks under another locale.
    thread_local Cached cached;
    const QByteArray locale = QLocale().name().toUtf8();
    if (!cached.collator || cached.locale != locale) {
        UErrorCode status = U_ZERO_ERROR;
        cached.collator.reset(ucol_open(locale.constData(), &status));
        if (U_FAILURE(status)) {
            // The slot stays empty, so the next call tries again, and this one's caller goes
            // without highlights.
            cached.collator.reset();
            return nullptr;
        }
        // Primary strength compares base letters only, so in an English locale "resume" finds
        // "Résumé".
        ucol_setStrength(cached.collator.get(), UCOL_PRIMARY);
        cached.locale = locale;
    }
    return cached.collator.get();
}

void appendSnippetMatches(UCollator* collator, const QString& excerpt, const QString& term, QList<HighlightRange>& out)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UStringSearch, void (*)(UStringSearch*)> search(
        usearch_openFromCollator(reinterpret_cast<const UChar*>(term.utf16()), int32_t(term.size()),
            reinterpret_cast<const UChar*>(excerpt.utf16()), int32_t(excerpt.size()), collator, nullptr, &status),
        usearch_close);
    // ICU refuses an empty term with an error, which ends here with nothing appended.
    if (U_FAILURE(status))
        return;
    usearch_setAttribute(search.get(), USEARCH_OVERLAP, USEARCH_OFF, &status);
    // An error in the middle of the search ends the loop but keeps the matches already appended.
    for (int32_t at = usearch_first(search.get(), &status); U_SUCCESS(status) && at != USEARCH_DONE;
         at = usearch_next(search.get(), &status)) {
        // The length must come from ICU, since a match can differ in size from the term: a
        // one-unit "é" also matches "e" followed by a combining accent, which takes two units.
        const int32_t length = usearch_getMatchedLength(search.get());
        if (length > 0)
            out.append({int(at), int(length)});
    }
}

QList<HighlightRange> mergedSnippetRanges(QList<HighlightRange> matches)
{
    // With the matches in order of their start, each one can only touch or overlap the last merged
    // range, so a single pass is enough.
    std::sort(matches.begin(), matches.end(),
        [](const HighlightRange& a, const HighlightRange& b) { return a.start < b.start; });
    QList<HighlightRange> merged;
    for (const HighlightRange& match : matches) {
        if (!merged.isEmpty() && match.start <= merged.last().start + merged.last().length) {
            HighlightRange& last = merged.last();
            // The larger end wins because a match may lie wholly inside the range before it: {0,
            // 10} with {2, 3} stays {0, 10}, while {0, 4} with {4, 3} grows to {0, 7}.
            last.length = std::max(last.start + last.length, match.start + match.length) - last.start;
        } else {
            merged.append(match);
        }
    }
    return merged;
}

} // namespace

QList<HighlightRange> highlightRanges(const QString& excerpt, const QString& searchText)
{
    const QStringList terms = TranscriptPreviewTextFormatter::normalizedSearchTerms(searchText);
    if (terms.isEmpty() || excerpt.isEmpty())
        return {};
    UCollator* collator = snippetCollator();
    if (!collator)
        return {};
    QList<HighlightRange> matches;
    for (const QString& term : terms)
        appendSnippetMatches(collator, excerpt, term, matches);
    return mergedSnippetRanges(std::move(matches));
}

QList<HighlightRange> phraseHighlightRanges(const QString& text, const QString& searchText)
{
    const QString phrase = searchText.trimmed();
    if (phrase.isEmpty() || text.isEmpty())
        return {};
    UCollator* collator = snippetCollator();
    if (!collator)
        return {};
    QList<HighlightRange> matches;
    appendSnippetMatches(collator, text, phrase, matches);
    return mergedSnippetRanges(std::move(matches));
}

namespace {

QString highlightedRuns(const QString& excerpt, const QList<HighlightRange>& ranges, const QColor& highlightBackground,
    const QColor& highlightText)
{
    // Qt's rich text reads "#AARRGGBB", so the highlight keeps its opacity over whatever row it sits on.
    const QString open = QStringLiteral("<span style=\"background-color:%1;color:%2\">")
                             .arg(highlightBackground.name(QColor::HexArgb), highlightText.name(QColor::HexArgb));
    QString out;
    int at = 0;
    for (const HighlightRange& range : ranges) {
        // `at` is the first unit not yet written. A range that starts before it or runs past the
        // end is skipped, and its unwritten text comes out unhighlighted with the next plain
        // piece.
        if (range.start < at || range.start + range.length > excerpt.size())
            continue;
        // Escaping has to follow the cutting, because the ranges count unescaped units: "<" is one
        // unit in the excerpt but four as "&lt;", which would shift every later range.
        out += excerpt.mid(at, range.start - at).toHtmlEscaped();
        out += open + excerpt.mid(range.start, range.length).toHtmlEscaped() + QStringLiteral("</span>");
        at = range.start + range.length;
    }
    out += excerpt.mid(at).toHtmlEscaped();
    return out;
}

} // namespace

QString highlightedSnippet(
    const QString& excerpt, const QString& searchText, const QColor& highlightBackground, const QColor& highlightText)
{
    return highlightedRuns(excerpt, highlightRanges(excerpt, searchText), highlightBackground, highlightText);
}

QString highlightedPhrase(
    const QString& text, const QString& searchText, const QColor& highlightBackground, const QColor& highlightText)
{
    return highlightedRuns(text, phraseHighlightRanges(text, searchText), highlightBackground, highlightText);
}

} // namespace orvix::TranscriptPreviewSnippetText

namespace orvix {

QString SnippetTextFormatter::plainSnippet(const QString& sourceText, const QString& searchText,
    const QString& preferredSearchContext, int snippetLength) const
{
    const std::optional<QString> context
        = preferredSearchContext.isEmpty() ? std::nullopt : std::optional<QString>(preferredSearchContext);
    return TranscriptPreviewTextFormatter::makeCompactPreview(sourceText, searchText, context, snippetLength).text;
}

QString SnippetTextFormatter::styledSnippet(const QString& sourceText, const QString& searchText,
    const QString& preferredSearchContext, int snippetLength, const QColor& highlightBackground,
    const QColor& highlightText) const
{
    const QString excerpt = plainSnippet(sourceText, searchText, preferredSearchContext, snippetLength);
    return TranscriptPreviewSnippetText::highlightedSnippet(excerpt, searchText, highlightBackground, highlightText);
}

} // namespace orvix
