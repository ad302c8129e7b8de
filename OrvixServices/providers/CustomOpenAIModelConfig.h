#pragma once

#include "RawEnum.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

class Settings;

// How structured output is asked of an OpenAI-compatible endpoint.
class StructuredOutputMode {
public:
    enum Value { unsupported, jsonObjectOnly, openAIResponses, openAIChatCompletions };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {unsupported, u"unsupported"},
        {jsonObjectOnly, u"jsonObjectOnly"},
        {openAIResponses, u"openAIResponses"},
        {openAIChatCompletions, u"openAIChatCompletions"},
    };
    ORVIX_RAW_ENUM(StructuredOutputMode)
};

// One endpoint of the user's, as the custom-endpoint chat client reaches it.
struct CustomOpenAIModelConfig {
    QUrl baseURL;
    std::optional<QString> authHeaderName{};
    std::optional<QString> apiKey{};
    StructuredOutputMode structuredOutputMode;

    // Without a mode, the mode is inferred from the base URL's host.
    static CustomOpenAIModelConfig make(QUrl baseURL, std::optional<QString> authHeaderName,
        std::optional<QString> apiKey, std::optional<StructuredOutputMode> structuredOutputMode = std::nullopt);
    // Chat-completions hosts (Cerebras, Groq, Fireworks) first, then OpenAI's own, else chat completions.
    static StructuredOutputMode inferredMode(const QUrl& baseURL);

    bool operator==(const CustomOpenAIModelConfig&) const = default;

    // "<base>/v1/responses" and "<base>/v1/chat/completions", with "v1" added unless the path is just it.
    QUrl responsesEndpoint() const;
    QUrl chatCompletionsEndpoint() const;
    bool isCerebrasEndpoint() const;
    // The header that carries the key: the trimmed name given, else "Authorization"; absent without a
    // key, and absent for an address that may not receive one (plain http:// to another machine) or a
    // header name that is no HTTP token, so that the key never leaves over such a connection.
    std::optional<QString> authHeaderNameOrDefault() const;
    // "Bearer <key>" for the Authorization header, the bare key for any other.
    std::optional<QString> authHeaderValue() const;
};

size_t qHash(const CustomOpenAIModelConfig& config, size_t seed = 0);

// The structured-output mode that worked for each endpoint, kept in the settings key
// "customOpenAIEndpointProtocolPreferences" by the endpoint's normalised key. Each change is one
// read-modify-write of the whole dictionary that no other writer interleaves with.
namespace CustomOpenAIEndpointPreferenceStore {

// scheme (else "https") | host | port, when given | path without outer slashes, when not empty.
QString normalizedBaseURLKey(const QUrl& baseURL);
std::optional<StructuredOutputMode> preference(Settings& settings, const QUrl& baseURL);
void setPreference(Settings& settings, StructuredOutputMode mode, const QUrl& baseURL);
void clearPreference(Settings& settings, const QUrl& baseURL);

} // namespace CustomOpenAIEndpointPreferenceStore

} // namespace orvix
