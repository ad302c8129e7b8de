#pragma once

#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMProviding.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsMessage.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTool.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsToolCall.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

// The chat contract's values as the backend's language-model proxy takes them, and its answers and failures
// back as contract values. Pure functions: no state, no input or output.

namespace orvix {

// Same order; the role function goes as tool; metadata and thought signatures stay behind.
QList<GithubComAudioTranscriptionBackendInternalModelsMessage> makeBackendChatMessages(
    const QList<DirectChatMessage>& messages);

// Absent for no tools. Each tool's input schema is parsed and sent as its parameters; text that is no JSON
// throws the parser's DecodingError, and JSON that is no object LLMError::configurationError.
std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsTool>> makeBackendTools(
    const std::optional<QList<DirectChatTool>>& tools);

// "auto", "none", "required", or {"type": "function", "function": {"name": …}} for a named tool.
std::optional<QJsonValue> makeBackendToolChoice(const std::optional<ChatToolChoice>& choice);

// The calls that have an id, a function name and arguments; absent for an absent or empty list.
std::optional<QList<DirectToolCall>> makeDirectToolCalls(
    const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsToolCall>>& toolCalls);

// Qt's parsed JSON already keeps booleans as booleans and whole numbers as integers when it is written
// again, so a parsed value passes unchanged.
inline QJsonValue normalizedJSONValue(const QJsonValue& value)
{
    return value;
}

// For a failed backend call (ErrorResponse): its status and the message a user reads ("Invalid API key."
// for a refused key, the backend's parsed message, or the body's text). Absent for any other error, or
// when there is no message.
std::optional<std::pair<int, QString>> serverAPIErrorDetails(std::exception_ptr error);

} // namespace orvix
