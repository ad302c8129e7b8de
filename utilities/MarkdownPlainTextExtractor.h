#pragma once

#include <QString>

namespace orvix {

// Markdown (with the GitHub extensions) reduced to readable plain text: link and
// image targets, emphasis and list markers, heading marks, table pipes and raw
// HTML disappear; blocks end in line feeds; runs of spaces and tabs become one
// space and runs of three or more line feeds become two.
namespace MarkdownPlainTextExtractor {
QString strip(const QString& markdown);
}

} // namespace orvix
