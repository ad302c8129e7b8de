#pragma once

#include <QString>

#include <optional>

namespace orvix {

struct SmartTextInsertionContext {
    std::optional<QString> textBeforeCursor;
    std::optional<QString> textAfterCursor;
    bool operator==(const SmartTextInsertionContext&) const = default;
};

// Fits dictated text to the text around the cursor: the first letter's case,
// a closing period, and a leading space or line break. Pure functions over
// user-perceived characters.
namespace SmartTextInsertionFormatter {

QString formatForInsertion(const QString& text, const SmartTextInsertionContext& context, int longTextNewlineThreshold);
bool isCursorAtNewLine(const std::optional<QString>& textBeforeCursor);
bool needsLeadingSpace(const std::optional<QString>& textBeforeCursor);
bool isCursorAtNewSentence(const std::optional<QString>& textBeforeCursor);
bool isCursorAtNewSentenceWithTrailingWhitespace(const std::optional<QString>& textBeforeCursor);
// Whether text put right after other text takes no space before it: it begins with a space or line break, or
// with punctuation that closes what came before (".", ",", ")"…).
bool beginsWithoutSpaceBefore(const QString& text);

} // namespace SmartTextInsertionFormatter

} // namespace orvix
