/*
 * Carries a chat request from the caller's settings to its JSON keys: the input, the sampling
 * values, the limits, the tools and the wanted answer form. The caller sets the members it needs,
 * and codingFields pairs each member with its snake_case key. Nested records such as messages and
 * tools bring their own types. No member is checked against another here, so a contradictory mix
 * can be built and is the caller's to avoid.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsMessage.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsPrediction.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseFormat.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTool.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// A chat request as the backend's provider proxies take it. Every field is optional; the caller fills
// what it needs and the backend passes it on to the provider.
struct GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest {
    // An empty optional says nothing about a setting, while a set zero is a real choice:
    // temperature = 0.0 differs from a temperature left out.
    std::optional<double> frequencyPenalty = {};
    // Maps a token id to its bias. The id is text because JSON object keys are strings, as in
    // {"1234": -5.0}.
    std::optional<QHash<QString, double>> logitBias = {};
    std::optional<qint64> maxTokens = {};
    // The input can go in here as a conversation or in prompt as one text; the type allows both at
    // once.
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsMessage>> messages = {};
    std::optional<double> minP = {};
    std::optional<QString> model = {};
    std::optional<QList<QString>> models = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsPrediction> prediction = {};
    std::optional<double> presencePenalty = {};
    std::optional<QString> prompt = {};
    std::optional<double> repetitionPenalty = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> responseFormat = {};
    std::optional<QString> route = {};
    std::optional<qint64> seed = {};
    // A raw JSON value because chat APIs accept either one string or an array of strings here.
    std::optional<QJsonValue> stop = {};
    // With true, a chat provider answers in a series of chunks instead of one body, so the caller
    // must read the answer accordingly.
    std::optional<bool> stream = {};
    std::optional<double> temperature = {};
    // Raw JSON for the same reason as stop: it may be a word such as "auto" or an object that
    // names one function.
    std::optional<QJsonValue> toolChoice = {};
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsTool>> tools = {};
    std::optional<double> topA = {};
    std::optional<qint64> topK = {};
    std::optional<qint64> topLogprobs = {};
    std::optional<double> topP = {};
    std::optional<QList<QString>> transforms = {};
    std::optional<QString> user = {};

    // Doubles are compared exactly, so a NaN in a field such as temperature makes a request
    // unequal even to itself.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest&) const = default;
    // Many members share a type, so pairing "top_a" with topP would still compile; check key and
    // member together when editing.
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest;
        return std::tuple{
            field("frequency_penalty", &R::frequencyPenalty),
            field("logit_bias", &R::logitBias),
            field("max_tokens", &R::maxTokens),
            field("messages", &R::messages),
            field("min_p", &R::minP),
            field("model", &R::model),
            field("models", &R::models),
            field("prediction", &R::prediction),
            field("presence_penalty", &R::presencePenalty),
            field("prompt", &R::prompt),
            field("repetition_penalty", &R::repetitionPenalty),
            field("response_format", &R::responseFormat),
            field("route", &R::route),
            field("seed", &R::seed),
            field("stop", &R::stop),
            field("stream", &R::stream),
            field("temperature", &R::temperature),
            field("tool_choice", &R::toolChoice),
            field("tools", &R::tools),
            field("top_a", &R::topA),
            field("top_k", &R::topK),
            field("top_logprobs", &R::topLogprobs),
            field("top_p", &R::topP),
            field("transforms", &R::transforms),
            field("user", &R::user),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
