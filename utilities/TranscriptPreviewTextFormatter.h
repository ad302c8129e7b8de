#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvix {

struct TranscriptPreviewPresentation {
    QString text;
    bool isTrimmedLeading = false;
    bool isTrimmedTrailing = false;
    bool operator==(const TranscriptPreviewPresentation&) const = default;
};

// A short single-line preview of a transcript centred on the first place where
// the search terms occur. Lengths count user-perceived characters.
namespace TranscriptPreviewTextFormatter {

TranscriptPreviewPresentation makeCompactPreview(const QString& sourceText, const QString& searchText,
    const std::optional<QString>& preferredSearchContext, int snippetLength);

// The distinct runs of letters and digits of the search text (case- and
// diacritic-insensitively distinct, first spelling kept); the trimmed text
// itself when it has none.
QStringList normalizedSearchTerms(const QString& searchText);

// Trimmed, Markdown reduced to plain text, white-space runs collapsed: one line.
QString normalizedPreviewText(const QString& text);

} // namespace TranscriptPreviewTextFormatter

} // namespace orvix
