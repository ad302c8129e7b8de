/*
 * Forms one flat request body from chat settings, captured application text and a provider choice.
 * Apart from the provider, every member starts out absent, so a caller sets just what it needs.
 * codingFields then gives the wire key for each member, and nested messages, tools and formats
 * bring their own key lists.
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

// The body of the backend's own language-model proxy: the chat request's fields, the application context
// captured when the action started, and the upstream provider the backend is to use (the one required
// field).
struct GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest {
    // Members run alphabetically, so the captured context is scattered among the chat settings.
    // Designated initialisers must follow this order: model before provider, provider before
    // temperature.
    std::optional<QString> applicationName = {};
    std::optional<QString> clipboardText = {};
    std::optional<QString> focusedInputAreaText = {};
    std::optional<QString> followingText = {};
    std::optional<double> frequencyPenalty = {};
    // Keyed by text, with one number per key. Equality ignores the order of insertion.
    std::optional<QHash<QString, double>> logitBias = {};
    std::optional<qint64> maxTokens = {};
    // Independent of prompt as far as the type goes: both, either or neither can be set.
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsMessage>> messages = {};
    std::optional<double> minP = {};
    std::optional<QString> model = {};
    // A list beside the single model above; setting one leaves the other untouched.
    std::optional<QList<QString>> models = {};
    std::optional<QString> precedingText = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsPrediction> prediction = {};
    std::optional<double> presencePenalty = {};
    std::optional<QString> prompt = {};
    // Has no optional wrapper, so leaving it out of an initialiser yields a null string rather
    // than an absent field.
    QString provider;
    std::optional<double> repetitionPenalty = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> responseFormat = {};
    std::optional<QString> route = {};
    std::optional<qint64> seed = {};
    std::optional<QString> selectedText = {};
    // A JSON value can hold differing shapes, such as one string or an array of strings. The
    // optional adds a further state: absent is not the same as a present JSON null.
    std::optional<QJsonValue> stop = {};
    // Absent, false and true are distinct, and testing the optional itself reports presence, not
    // the flag.
    std::optional<bool> stream = {};
    std::optional<double> temperature = {};
    std::optional<QJsonValue> toolChoice = {};
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsTool>> tools = {};
    std::optional<double> topA = {};
    std::optional<qint64> topK = {};
    std::optional<qint64> topLogprobs = {};
    std::optional<double> topP = {};
    std::optional<QList<QString>> transforms = {};
    std::optional<QString> user = {};

    bool operator==(
        const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest;
        // The 32 pairs match the 32 members. Equality takes in a new member by itself, but this
        // list does not, so add the pair by hand.
        return std::tuple{
            field("application_name", &R::applicationName),
            field("clipboard_text", &R::clipboardText),
            field("focused_input_area_text", &R::focusedInputAreaText),
            field("following_text", &R::followingText),
            field("frequency_penalty", &R::frequencyPenalty),
            field("logit_bias", &R::logitBias),
            field("max_tokens", &R::maxTokens),
            field("messages", &R::messages),
            field("min_p", &R::minP),
            field("model", &R::model),
            field("models", &R::models),
            field("preceding_text", &R::precedingText),
            field("prediction", &R::prediction),
            field("presence_penalty", &R::presencePenalty),
            field("prompt", &R::prompt),
            field("provider", &R::provider),
            field("repetition_penalty", &R::repetitionPenalty),
            field("response_format", &R::responseFormat),
            field("route", &R::route),
            field("seed", &R::seed),
            field("selected_text", &R::selectedText),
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
    // The parameter seed is the hash seed. The request's own seed member is reached only through
    // value, since a friend is not a member function.
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
