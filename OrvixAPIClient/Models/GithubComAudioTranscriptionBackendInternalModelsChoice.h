/*
 * Holds one alternative of a chat answer as a record of optionals. Nothing here forces exactly one
 * of delta, message and text to be set, so a reader tests for the one it expects.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsMessage.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One choice of a chat answer: the whole reply message, or the delta of a streamed chunk, or plain text.
struct GithubComAudioTranscriptionBackendInternalModelsChoice {
    // Shares its type with message but holds only a piece of the reply; a reader joins the pieces
    // in the order they arrive.
    std::optional<GithubComAudioTranscriptionBackendInternalModelsMessage> delta = {};
    // A failure can sit inside a single choice even though the answer around it decoded, so look
    // here before using the text.
    std::optional<GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse> error = {};
    // OpenRouter gives a normalized reason here and the provider's own wording in
    // nativeFinishReason.
    std::optional<QString> finishReason = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsMessage> message = {};
    std::optional<QString> nativeFinishReason = {};
    std::optional<QString> text = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsChoice&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsChoice;
        return std::tuple{
            field("delta", &R::delta),
            field("error", &R::error),
            field("finish_reason", &R::finishReason),
            field("message", &R::message),
            field("native_finish_reason", &R::nativeFinishReason),
            field("text", &R::text),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsChoice& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
