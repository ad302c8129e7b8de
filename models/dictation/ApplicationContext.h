#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvix {

// A selection or a caret in a text, in UTF-16 code units (a caret has length 0).
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange&) const = default;
};

// The application the user last brought to the front. The bundle identifier is the application's desktop
// id, or the identifier another platform knows it by where there is one.
struct FrontmostApplicationInfo {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> applicationName;
    std::optional<qint32> processIdentifier;
    QDateTime timestamp;
    bool operator==(const FrontmostApplicationInfo&) const = default;
};

// What the user was looking at when a dictation or a writing tool started.
struct ApplicationContext {
    std::optional<QString> selectedText;
    std::optional<QString> focusedInputText;
    std::optional<TextRange> focusedInputSelectionRange;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> applicationName;
    QDateTime timestamp;
    bool operator==(const ApplicationContext&) const = default;

    bool hasContext() const
    {
        return (selectedText && !selectedText->isEmpty()) || (focusedInputText && !focusedInputText->isEmpty());
    }
};

// The editable text of the focused field and where its selection or caret is.
struct FocusedInputSnapshot {
    QString text;
    std::optional<TextRange> selectionRange;
    std::optional<QString> bundleIdentifier;
    bool operator==(const FocusedInputSnapshot&) const = default;
};

// Whether the focused element looks like a place where pasted text can land.
struct FocusedTextTargetProbe {
    enum class Classification { textTargetLike, notTextTargetLike, unknown };
    std::optional<QString> bundleIdentifier;
    std::optional<QString> role;
    std::optional<QString> subrole;
    bool hasFocusedElement = false;
    bool hasSelectedTextRangeAttribute = false;
    bool hasReadableStringValue = false;
    bool hasSettableValueAttribute = false;
    Classification classification = Classification::unknown;
    bool operator==(const FocusedTextTargetProbe&) const = default;
};

} // namespace orvix
