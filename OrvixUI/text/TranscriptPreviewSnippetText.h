#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// A transcript excerpt for a list row, taken around the first match of the search, with every occurrence of the
// search terms in it highlighted.
namespace TranscriptPreviewSnippetText {

struct HighlightRange {
    int start = 0; // UTF-16 offsets into the excerpt
    int length = 0;
    bool operator==(const HighlightRange&) const = default;
};

// Where the terms of the query occur in the excerpt: case- and diacritic-insensitively in the current locale,
// each term at non-overlapping places, sorted, with touching and overlapping matches merged into one.
QList<HighlightRange> highlightRanges(const QString& excerpt, const QString& searchText);

// Where the search text, trimmed, occurs in the text as one phrase, with the same rules: a meeting row's title
// and summary highlight the whole query, not its words one by one.
QList<HighlightRange> phraseHighlightRanges(const QString& text, const QString& searchText);

// The excerpt as Qt's rich text: every piece escaped (so "<b>" in a transcript shows as typed), the
// highlighted runs on the highlight colour in the highlight's text colour.
QString highlightedSnippet(
    const QString& excerpt, const QString& searchText, const QColor& highlightBackground, const QColor& highlightText);

// The text as Qt's rich text with the phrase's occurrences highlighted, escaped as above.
QString highlightedPhrase(
    const QString& text, const QString& searchText, const QColor& highlightBackground, const QColor& highlightText);

} // namespace TranscriptPreviewSnippetText

// The snippet's text for QML: a `Text` with `textFormat: Text.RichText` shows what this returns.
class SnippetTextFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // An empty context string counts as none.
    Q_INVOKABLE QString styledSnippet(const QString& sourceText, const QString& searchText,
        const QString& preferredSearchContext, int snippetLength, const QColor& highlightBackground,
        const QColor& highlightText) const;
    // The same excerpt as plain text (what a screen reader reads).
    Q_INVOKABLE QString plainSnippet(const QString& sourceText, const QString& searchText,
        const QString& preferredSearchContext, int snippetLength) const;
};

} // namespace orvix
