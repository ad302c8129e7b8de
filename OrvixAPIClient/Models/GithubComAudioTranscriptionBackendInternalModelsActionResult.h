/*
 * Holds one action's result as a plain value that can be compared, hashed and matched to JSON keys
 * through the codingFields table.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The outcome of one post-processing action the backend ran on a transcript. "tool_id" is the text of
// the asking tool's UUID; "processed_at" stays the backend's text.
struct GithubComAudioTranscriptionBackendInternalModelsActionResult {
    // Neither content nor error is tied to success by this type, so a reader has to test each for
    // presence.
    std::optional<QString> content = {};
    std::optional<QString> error = {};
    // An empty count means the number was not given, which is not the same as a count of 0.
    std::optional<qint64> inputTokens = {};
    QString model;
    std::optional<qint64> outputTokens = {};
    QString processedAt;
    QString prompt;
    bool success;
    std::optional<qint64> tokensUsed = {};
    std::optional<QString> toolId = {};
    std::optional<QString> toolKind = {};

    // Compares member by member, with processedAt as text: one instant written in two ways makes
    // two unequal results.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsActionResult&) const = default;
    // The strings are the JSON names, so renaming a member leaves the format alone. A new member
    // takes part in equality by itself but needs its own entry here.
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsActionResult;
        return std::tuple{
            field("content", &R::content),
            field("error", &R::error),
            field("input_tokens", &R::inputTokens),
            field("model", &R::model),
            field("output_tokens", &R::outputTokens),
            field("processed_at", &R::processedAt),
            field("prompt", &R::prompt),
            field("success", &R::success),
            field("tokens_used", &R::tokensUsed),
            field("tool_id", &R::toolId),
            field("tool_kind", &R::toolKind),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsActionResult& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
