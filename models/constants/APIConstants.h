#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <optional>

// Names for talking to the maker's backend and three language-model
// providers: addresses, routes, headers, content types, time-outs, job
// states, request defaults and the names of a few stored values. The
// backend's address is the build setting ORVIX_API_BASE_URL (empty: no
// backend); the provider hosts are build settings too.

namespace orvix::APIConstants {

// The backend's address as built (ORVIX_API_BASE_URL): empty when the build names no backend.
QString productionBaseURL();
inline constexpr QLatin1StringView developmentBaseURL{"http://localhost:8080"};
// The built address, unless the environment variable API_BASE_URL overrides it; no stored setting
// switches it. Empty means there is no backend.
QString currentBaseURL();
// The current address followed directly by `path` (no "/" is inserted).
QString fullURL(const QString& path);

// Reads the backend API token from the credential store by account name.
using TokenLookup = std::function<std::optional<QString>(const QString& account)>;
// A token is stored under UserDefaultsKeys::apiAuthToken. An empty token counts as none.
bool hasValidAuth(const TokenLookup& lookup);
// "Bearer " and the token, for the Authorization header.
std::optional<QString> authorizationHeaderValue(const TokenLookup& lookup);

namespace Endpoints {
inline constexpr QLatin1StringView login{"/api/v1/auth/login"};
inline constexpr QLatin1StringView registerUser{"/api/v1/auth/register"}; // "register" is a reserved word
inline constexpr QLatin1StringView refresh{"/api/v1/auth/refresh"};
inline constexpr QLatin1StringView magicLink{"/api/v1/auth/magic-link"};
inline constexpr QLatin1StringView magicLinkVerify{"/api/v1/auth/magic-link/verify"};
inline constexpr QLatin1StringView transcribe{"/api/v1/transcribe"};
inline constexpr QLatin1StringView transcriptionJob{"/api/v1/jobs"};
inline constexpr QLatin1StringView providers{"/api/v1/providers"};
inline constexpr QLatin1StringView models{"/api/v1/models"};
inline constexpr QLatin1StringView chatCompletions{"/v1/chat/completions"};
inline constexpr QLatin1StringView openRouterChatCompletions{"/api/v1/openrouter/chat/completions"};
inline constexpr QLatin1StringView health{"/health"};
} // namespace Endpoints

namespace UserDefaultsKeys {
inline constexpr QLatin1StringView useProductionAPI{"useProductionAPI"};
inline constexpr QLatin1StringView apiAuthToken{"apiAuthToken"};
inline constexpr QLatin1StringView apiRefreshToken{"apiRefreshToken"};
inline constexpr QLatin1StringView deviceID{"deviceID"};
} // namespace UserDefaultsKeys

namespace Headers {
inline constexpr QLatin1StringView authorization{"Authorization"};
inline constexpr QLatin1StringView contentType{"Content-Type"};
inline constexpr QLatin1StringView accept{"Accept"};
inline constexpr QLatin1StringView userAgent{"User-Agent"};
inline constexpr QLatin1StringView transcriptionProvider{"X-Transcription-Provider"};
inline constexpr QLatin1StringView transcriptionModel{"X-Transcription-Model"};
inline constexpr QLatin1StringView transcriptionLanguage{"X-Transcription-Language"};
inline constexpr QLatin1StringView transcriptionDiarization{"X-Transcription-Diarization"};
inline constexpr QLatin1StringView transcriptionTimestamps{"X-Transcription-Timestamps"};
inline constexpr QLatin1StringView transcriptionSpeakers{"X-Transcription-Speakers"};
inline constexpr QLatin1StringView transcriptionAudioEvents{"X-Transcription-Audio-Events"};
inline constexpr QLatin1StringView transcriptionTemperature{"X-Transcription-Temperature"};
} // namespace Headers

namespace ContentTypes {
inline constexpr QLatin1StringView json{"application/json"};
inline constexpr QLatin1StringView multipartFormData{"multipart/form-data"};
inline constexpr QLatin1StringView octetStream{"application/octet-stream"};
} // namespace ContentTypes

// Seconds.
namespace Timeouts {
inline constexpr double defaultTimeout = 30;
inline constexpr double transcriptionTimeout = 300;
inline constexpr double uploadTimeout = 180;
inline constexpr double jobPollingInterval = 2;
inline constexpr double maxJobPollingDuration = 600;
} // namespace Timeouts

namespace JobStatus {
inline constexpr QLatin1StringView pending{"pending"};
inline constexpr QLatin1StringView processing{"processing"};
inline constexpr QLatin1StringView completed{"completed"};
inline constexpr QLatin1StringView failed{"failed"};
inline constexpr QLatin1StringView cancelled{"cancelled"};
} // namespace JobStatus

namespace Defaults {
inline constexpr QLatin1StringView transcriptionProvider{"openai"};
// The provider's own model name, without the "openai/" prefix of catalogue ids.
inline constexpr QLatin1StringView transcriptionModel{"whisper-1"};
inline constexpr QLatin1StringView transcriptionLanguage{"en"};
inline constexpr QLatin1StringView userAgent{"Zephrane/1.0 (macOS)"};
} // namespace Defaults

namespace LLMProviders {
QString openAIBaseURL();
QString openAIResponsesURL();
QString openAIModelsURL();
QString anthropicBaseURL();
QString anthropicMessagesURL();
QString anthropicModelsURL();
QString geminiBaseURL();
QString geminiModelsURL();
// The content-generation address of one model; the name is percent-encoded
// as one path segment, so it cannot change the path or add a query.
QString geminiContentURL(const QString& modelName);
} // namespace LLMProviders

} // namespace orvix::APIConstants
