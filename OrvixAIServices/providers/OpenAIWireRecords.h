/*
 * Plain value records that mirror JSON answers, with no checks on the values themselves. Each
 * record ties its JSON keys to its members in codingFields(), so a renamed key is changed there
 * and a new member needs an entry there. The member's type decides whether a key may be absent:
 * std::optional members can stay unset, and the initialisers of the others are not fallbacks for a
 * missing key. Records nest as the answers do, from a transcription through segments to words, and
 * from a chat answer through choices to a message and its tool calls.
 */
#pragma once

#include "Coding.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"

#include <QList>
#include <QString>

#include <optional>

// The answers of an OpenAI-style API as they come over the wire: the three shapes of a transcription, the chat
// completion and the model list. The same records read OpenAI's and Groq's answers. A required field that is
// missing, null or of another type fails the whole answer; unlisted keys are ignored.

namespace orvix {

// Response format "json".
struct OpenAITranscriptionResponse {
    QString text;
    bool operator==(const OpenAITranscriptionResponse&) const = default;
    // The smallest shape. It has neither duration nor language, so transcribe() leaves the
    // duration unset and stores the requested language.
    static constexpr auto codingFields() { return std::tuple{field("text", &OpenAITranscriptionResponse::text)}; }
};

// A word of a verbose answer; read only inside segments.
struct OpenAIWord {
    QString text;
    double start = 0; // seconds from the start of the audio
    double end = 0;
    bool operator==(const OpenAIWord&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("text", &OpenAIWord::text), field("start", &OpenAIWord::start), field("end", &OpenAIWord::end)};
    }
};

// verboseTranscriptionResult() uses just the words of a segment, yet the other members are
// required, so an answer whose segment lacks "seek" still fails.
struct OpenAISegment {
    qint64 id = 0;
    double seek = 0;
    double start = 0;
    double end = 0;
    QString text;
    // Unset when the service sends no word timings; the reader treats that as an empty list.
    std::optional<QList<OpenAIWord>> words{};
    bool operator==(const OpenAISegment&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &OpenAISegment::id), field("seek", &OpenAISegment::seek),
            field("start", &OpenAISegment::start), field("end", &OpenAISegment::end),
            field("text", &OpenAISegment::text), field("words", &OpenAISegment::words)};
    }
};

// Response format "verbose_json".
struct OpenAIVerboseTranscriptionResponse {
    QString text;
    // What the service detected or was told; this value, not the requested one, goes into the
    // result.
    std::optional<QString> language{};
    std::optional<double> duration{};
    // Unset and empty differ for the reader: unset gives a result without a word list, empty gives
    // one with an empty list.
    std::optional<QList<OpenAISegment>> segments{};
    bool operator==(const OpenAIVerboseTranscriptionResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &OpenAIVerboseTranscriptionResponse::text),
            field("language", &OpenAIVerboseTranscriptionResponse::language),
            field("duration", &OpenAIVerboseTranscriptionResponse::duration),
            field("segments", &OpenAIVerboseTranscriptionResponse::segments)};
    }
};

// Has no id or word list, unlike the verbose segment. Text and times are required, but the speaker
// may be missing, and such a segment is then left out of the speaker list.
struct OpenAIDiarizedSegment {
    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> speaker{}; // the service's label, such as "A" or "speaker_0"
    bool operator==(const OpenAIDiarizedSegment&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("start", &OpenAIDiarizedSegment::start), field("end", &OpenAIDiarizedSegment::end),
            field("text", &OpenAIDiarizedSegment::text), field("speaker", &OpenAIDiarizedSegment::speaker)};
    }
};

// Response format "diarized_json".
struct OpenAIDiarizedTranscriptionResponse {
    QString text;
    std::optional<double> duration{};
    // Missing and empty segments come to the same result here: no speaker segments, only the full
    // text.
    std::optional<QList<OpenAIDiarizedSegment>> segments{};
    bool operator==(const OpenAIDiarizedTranscriptionResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &OpenAIDiarizedTranscriptionResponse::text),
            field("duration", &OpenAIDiarizedTranscriptionResponse::duration),
            field("segments", &OpenAIDiarizedTranscriptionResponse::segments)};
    }
};

// Only the role is certain. A message that calls tools or refuses may have null content, so
// readers need a default for the text.
struct OpenAIChatMessage {
    QString role;
    std::optional<QString> content{};
    std::optional<QString> refusal{};
    std::optional<QList<OpenAICompatibleToolCall>> toolCalls{};
    bool operator==(const OpenAIChatMessage&) const = default;
    static constexpr auto codingFields()
    {
        // The key is "tool_calls" in snake case while the member is toolCalls; the string is what
        // must match the wire.
        return std::tuple{field("role", &OpenAIChatMessage::role), field("content", &OpenAIChatMessage::content),
            field("refusal", &OpenAIChatMessage::refusal), field("tool_calls", &OpenAIChatMessage::toolCalls)};
    }
};

struct OpenAIChoice {
    qint64 index = 0;
    // A choice without a message still decodes, so test this before dereferencing it.
    std::optional<OpenAIChatMessage> message{};
    std::optional<QString> finishReason{};
    bool operator==(const OpenAIChoice&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("index", &OpenAIChoice::index), field("message", &OpenAIChoice::message),
            field("finish_reason", &OpenAIChoice::finishReason)};
    }
};

// The whole object may be absent from an answer, but once it is there all three counts are
// required. The total is the service's own figure and is not compared with the sum of the other
// two.
struct OpenAIUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 totalTokens = 0;
    bool operator==(const OpenAIUsage&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("prompt_tokens", &OpenAIUsage::promptTokens),
            field("completion_tokens", &OpenAIUsage::completionTokens),
            field("total_tokens", &OpenAIUsage::totalTokens)};
    }
};

struct OpenAIChatResponse {
    QString id;
    QString object;
    qint64 created = 0; // seconds since 1970
    QString model;
    // The key itself is required even though the list may have no entries, so check before taking
    // the first choice.
    QList<OpenAIChoice> choices; // may be empty
    std::optional<OpenAIUsage> usage{};
    bool operator==(const OpenAIChatResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &OpenAIChatResponse::id), field("object", &OpenAIChatResponse::object),
            field("created", &OpenAIChatResponse::created), field("model", &OpenAIChatResponse::model),
            field("choices", &OpenAIChatResponse::choices), field("usage", &OpenAIChatResponse::usage)};
    }
};

// One entry of the model list; every field is required.
struct OpenAIModel {
    QString id;
    QString object;
    // Seconds since 1970, as in the chat answer.
    qint64 created = 0;
    QString ownedBy;
    bool operator==(const OpenAIModel&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &OpenAIModel::id), field("object", &OpenAIModel::object),
            field("created", &OpenAIModel::created), field("owned_by", &OpenAIModel::ownedBy)};
    }
};

// Both keys are required: an empty "data" list with an "object" text decodes to no models, while
// the same list without "object" fails.
struct OpenAIModelsResponse {
    QList<OpenAIModel> data;
    QString object;
    bool operator==(const OpenAIModelsResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("data", &OpenAIModelsResponse::data), field("object", &OpenAIModelsResponse::object)};
    }
};

} // namespace orvix
