#pragma once

#include "AsyncStream.h"
#include "HttpRequest.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMProviding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <optional>

// The reader of a chat-completions answer streamed as server-sent events in the OpenAI form: every "data:" line
// is one event of its own, "[DONE]" ends the answer, and each event becomes one delta with only its own piece
// of the text. Joining the pieces is the consumer's business.

namespace orvix {

namespace ServerChatStream {

// What one line of the answer asks for.
struct LineOutcome {
    enum class Kind { skip, delta, done };
    Kind kind = Kind::skip;
    ChatCompletionStreamDelta delta{}; // for delta
};

// One line without its line feed. Blank lines, comments, other fields and events that carry nothing are
// skipped. An event that is not JSON of the expected shape throws the DecodingError; an event with an "error"
// object throws LLMError::apiError(200, its message or "Streaming error").
LineOutcome readLine(QByteArrayView line);

// The error a non-200 answer ends the stream with: "Invalid API key." for an authentication failure, the
// provider's parsed message, or the body's text as it is (none when it is not UTF-8).
LLMError apiError(int statusCode, const QByteArray& body);

} // namespace ServerChatStream

// Sends a prepared request whose answer streams chat events and feeds the continuation, the only writer of it,
// until "[DONE]", the body's end or the first error; returns at once. A non-200 answer ends it with
// ServerChatStream::apiError, an answer that is not HTTP with LLMError::invalidResponse, a failed exchange or
// an undecodable event with that error. options.timeout limits the wait for the answer's head and then the
// silence between two pieces of the body; a consumer that drops the stream aborts the request.
void readServerChatStream(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method, QByteArray body,
    HttpRequestOptions options, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);

} // namespace orvix
