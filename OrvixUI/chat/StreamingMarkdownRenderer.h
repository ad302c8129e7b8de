#pragma once

#include <QString>

namespace orvix {

// Splits a growing Markdown text into a stable prefix, which leaves no construct open (code fence, inline code,
// emphasis, link, tag) and can be rendered as finished Markdown, and a tail shown as plain text until a later
// update moves the boundary past it. Lengths count user-perceived characters. Each update rescans the text from
// its start; an unchanged text is ignored before any scan.
struct StreamingMarkdownRenderer {
    QString stableMarkdown;
    QString unstableTail;
    bool needsParagraphSpacing = false;
    qsizetype stableLength = 0; // in characters
    QString lastText;

    // `text` is the whole text so far; a final text becomes stable as a whole.
    void update(const QString& text, bool isFinal);

    // The next point after `start` characters where the text can be split safely (or the best inline one).
    static qsizetype findStableBoundary(const QString& text, qsizetype start);

    bool operator==(const StreamingMarkdownRenderer&) const = default;
};

} // namespace orvix
