/*
 * Plain value types that hold a decoded Gemini answer; they have no behaviour beyond comparison
 * and a table of their JSON fields. They nest from the response through candidates and content
 * down to single parts, with the token figures beside the candidates. GoogleService decodes a
 * whole body or one streamed event into the top type, then reads text, tool calls, finish reason
 * and usage from it. A member is filled through its entry in codingFields(), so a new member needs
 * an entry there as well.
 */
#pragma once

#include "Coding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What Gemini's content-generation API answers: one whole answer, or one event of a streamed answer. Keys
// are the provider's camel-case names; unlisted keys are ignored.

namespace orvix {

// A call the model asks for. GoogleService::toolCall() turns absent arguments into an empty
// object, so later code gets "{}" rather than nothing.
struct GeminiFunctionCall {
    QString name;
    std::optional<QJsonObject> args{}; // absent: no arguments
    bool operator==(const GeminiFunctionCall&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &GeminiFunctionCall::name), field("args", &GeminiFunctionCall::args)};
    }
};

// The answer conversion in GoogleService reads text and functionCall from a part, so a part that
// holds only this gives neither text nor a tool call.
struct GeminiFunctionResponse {
    std::optional<QString> name{};
    std::optional<QJsonObject> response{};
    bool operator==(const GeminiFunctionResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("name", &GeminiFunctionResponse::name), field("response", &GeminiFunctionResponse::response)};
    }
};

// Any combination of the four, none included.
struct GeminiPart {
    // An empty string is still a present text: GoogleService::answerText() joins it with the
    // others, while an absent one is skipped and adds no line break.
    std::optional<QString> text{};
    std::optional<GeminiFunctionCall> functionCall{};
    std::optional<GeminiFunctionResponse> functionResponse{};
    // Opaque; goes back unchanged with the function call it came with.
    std::optional<QString> thoughtSignature{};
    bool operator==(const GeminiPart&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &GeminiPart::text), field("functionCall", &GeminiPart::functionCall),
            field("functionResponse", &GeminiPart::functionResponse),
            field("thoughtSignature", &GeminiPart::thoughtSignature)};
    }
};

// Absent parts and an empty list can be told apart here, but the conversion treats them alike, as
// no text and no tool calls.
struct GeminiContent {
    std::optional<QList<GeminiPart>> parts{};
    std::optional<QString> role{};
    bool operator==(const GeminiContent&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("parts", &GeminiContent::parts), field("role", &GeminiContent::role)};
    }
};

struct GeminiSafetyRating {
    QString category;
    QString probability;
    bool operator==(const GeminiSafetyRating&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("category", &GeminiSafetyRating::category), field("probability", &GeminiSafetyRating::probability)};
    }
};

// One alternative answer. GoogleService uses the first of the list and drops the others, whatever
// their index.
struct GeminiCandidate {
    GeminiContent content;
    std::optional<QString> finishReason{}; // the provider's upper-case word
    std::optional<qint64> index{};
    std::optional<QList<GeminiSafetyRating>> safetyRatings{};
    bool operator==(const GeminiCandidate&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("content", &GeminiCandidate::content),
            field("finishReason", &GeminiCandidate::finishReason), field("index", &GeminiCandidate::index),
            field("safetyRatings", &GeminiCandidate::safetyRatings)};
    }
};

struct GeminiTokenDetails {
    std::optional<QString> modality{};
    qint64 tokenCount = 0;
    bool operator==(const GeminiTokenDetails&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("modality", &GeminiTokenDetails::modality), field("tokenCount", &GeminiTokenDetails::tokenCount)};
    }
};

// The counts are optional because a missing count and a zero differ for
// GoogleService::tokenUsage(): without promptTokenCount there is no usage at all, while a prompt
// count of 0 is passed on.
struct GeminiUsageMetadata {
    std::optional<qint64> promptTokenCount{};
    std::optional<qint64> candidatesTokenCount{};
    // Stands in when candidatesTokenCount is absent: the completion is then the total less the
    // prompt and the thoughts.
    std::optional<qint64> totalTokenCount{};
    std::optional<QList<GeminiTokenDetails>> promptTokensDetails{};
    // Counts as 0 when absent in that subtraction.
    std::optional<qint64> thoughtsTokenCount{};
    bool operator==(const GeminiUsageMetadata&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("promptTokenCount", &GeminiUsageMetadata::promptTokenCount),
            field("candidatesTokenCount", &GeminiUsageMetadata::candidatesTokenCount),
            field("totalTokenCount", &GeminiUsageMetadata::totalTokenCount),
            field("promptTokensDetails", &GeminiUsageMetadata::promptTokensDetails),
            field("thoughtsTokenCount", &GeminiUsageMetadata::thoughtsTokenCount)};
    }
};

// One whole answer or one streamed event; an empty candidate list decodes and is the caller's to refuse.
struct GeminiChatResponse {
    QList<GeminiCandidate> candidates;
    std::optional<GeminiUsageMetadata> usageMetadata{};
    std::optional<QString> modelVersion{};
    // Copied into the completion result, and into each delta built from a streamed event.
    std::optional<QString> responseId{};
    bool operator==(const GeminiChatResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("candidates", &GeminiChatResponse::candidates),
            field("usageMetadata", &GeminiChatResponse::usageMetadata),
            field("modelVersion", &GeminiChatResponse::modelVersion),
            field("responseId", &GeminiChatResponse::responseId)};
    }
};

} // namespace orvix
