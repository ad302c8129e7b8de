#pragma once

#include "Coding.h"

#include <QString>

#include <optional>
#include <variant>

namespace orvix {

// What was around the user when a transcription started; it travels with the
// audio so a language model can use it.
struct TranscriptionContext {
    std::optional<QString> selectedText;
    std::optional<QString> focusedInputAreaText;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> applicationName;
    std::optional<QString> clipboardText;
    std::optional<QString> meetingTypeId;
    std::optional<QString> meetingScratchNotes;

    bool operator==(const TranscriptionContext&) const = default;

    // `focusedInputAreaText` wins when given (even empty); else the legacy name.
    static TranscriptionContext make(std::optional<QString> selectedText = std::nullopt,
                                     std::optional<QString> focusedInputAreaText = std::nullopt,
                                     std::optional<QString> focusedInputText = std::nullopt,
                                     std::optional<QString> bundleIdentifier = std::nullopt,
                                     std::optional<QString> applicationName = std::nullopt,
                                     std::optional<QString> clipboardText = std::nullopt,
                                     std::optional<QString> meetingTypeId = std::nullopt,
                                     std::optional<QString> meetingScratchNotes = std::nullopt);

    // The field under its former name.
    std::optional<QString>& focusedInputText() { return focusedInputAreaText; }
    const std::optional<QString>& focusedInputText() const { return focusedInputAreaText; }

    // Any of selection, focused text, clipboard or meeting data present and
    // non-empty; the application alone is no context.
    bool hasContext() const;

    // Written under the current and the legacy key; read from the current key
    // first, then the legacy one.
    static TranscriptionContext decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;
};

struct TranscriberStatus {
    std::optional<qint64> progress;
    std::optional<QString> filePath;
    bool isRetranscription = false;
    qint64 version = 1;

    bool operator==(const TranscriberStatus&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("progress", &TranscriberStatus::progress),
                          field("filePath", &TranscriberStatus::filePath),
                          field("isRetranscription", &TranscriberStatus::isRetranscription),
                          field("version", &TranscriberStatus::version)};
    }
};

// Progress reports of a running transcription.
struct TranscriberState {
    struct Transcribing {
        TranscriberStatus status;
        bool operator==(const Transcribing&) const = default;
    };
    struct Retranscribing {
        TranscriberStatus status;
        bool operator==(const Retranscribing&) const = default;
    };
    struct PostProcessing {
        TranscriberStatus status;
        bool operator==(const PostProcessing&) const = default;
    };
    struct Error {
        QString message;
        bool operator==(const Error&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    std::variant<Transcribing, Retranscribing, PostProcessing, Error, Ready> value = Ready{};

    static TranscriberState transcribing(TranscriberStatus status) { return {Transcribing{status}}; }
    static TranscriberState retranscribing(TranscriberStatus status) { return {Retranscribing{status}}; }
    static TranscriberState postProcessing(TranscriberStatus status) { return {PostProcessing{status}}; }
    static TranscriberState error(QString message) { return {Error{std::move(message)}}; }
    static TranscriberState ready() { return {Ready{}}; }

    bool operator==(const TranscriberState&) const = default;
};

} // namespace orvix
