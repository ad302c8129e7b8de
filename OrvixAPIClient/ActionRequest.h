#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseFormat.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One post-processing action the backend runs on a transcript during a server-side transcription: the
// model and prompt, the tool it stands for, the answer's form, and the context captured at the start.
// A list of them travels as the "actions" form field of the synchronous transcription upload.
struct ActionRequest {
    QString model;
    QString prompt;
    std::optional<QString> toolId = {};
    std::optional<QString> toolKind = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> responseFormat = {};
    std::optional<QString> selectedText = {};
    std::optional<QString> focusedInputAreaText = {};
    std::optional<QString> applicationName = {};
    std::optional<QString> precedingText = {};
    std::optional<QString> followingText = {};
    std::optional<QString> clipboardText = {};

    bool operator==(const ActionRequest&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("model", &ActionRequest::model), field("prompt", &ActionRequest::prompt),
            field("tool_id", &ActionRequest::toolId), field("tool_kind", &ActionRequest::toolKind),
            field("response_format", &ActionRequest::responseFormat),
            field("selected_text", &ActionRequest::selectedText),
            field("focused_input_area_text", &ActionRequest::focusedInputAreaText),
            field("application_name", &ActionRequest::applicationName),
            field("preceding_text", &ActionRequest::precedingText),
            field("following_text", &ActionRequest::followingText),
            field("clipboard_text", &ActionRequest::clipboardText)};
    }
    friend size_t qHash(const ActionRequest& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

} // namespace orvix
