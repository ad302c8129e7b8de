#pragma once

#include "AsyncStream.h"
#include "HttpRequest.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMProviding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <map>
#include <optional>

// The reader of a chat-completions answer streamed as server-sent events in the OpenAI form: every "data:" line
// is one event of its own, "[DONE]" ends the answer, and each event becomes one delta with only its own piece
// of the text. Joining the pieces is the consumer's business. Tool calls are the exception: their names and
// arguments arrive in fragments that only make sense joined, so the reader joins them and hands the whole calls
// over with the answer's finishing delta.

namespace orvix {

namespace ServerChatStream {

// A piece of one tool call of a streamed answer; the pieces of one call share its index.
struct ToolCallFragment {
    int index = 0;
    std::optional<QString> id{};
    std::optional<QString> name{};
    std::optional<QString> arguments{}; // a piece of the JSON text
    bool operator==(const ToolCallFragment&) const = default;
};

// What one line of the answer asks for.
struct LineOutcome {
    enum class Kind { skip, delta, done };
    Kind kind = Kind::skip;
    ChatCompletionStreamDelta delta{}; // for delta
    QList<ToolCallFragment> toolCallFragments{}; // for delta
};

// Joins the fragments of a streamed answer's tool calls, in the order of their indexes. A call whose id or
// name never came is left out.
class ToolCallAssembler {
public:
    void add(const QList<ToolCallFragment>& fragments);
    QList<DirectToolCall> calls() const;
    bool isEmpty() const { return m_calls.empty(); }

private:
    std::map<int, ToolCallFragment> m_calls;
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
// an undecodable event with that error. Tool calls ride on the first delta with a finish reason, or on a
// delta of their own (finish reason tool calls) when the answer ends without one. options.timeout limits the wait for
// the answer's head and then the silence between two pieces of the body; a consumer that drops the stream aborts the
// request.
void readServerChatStream(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method, QByteArray body,
    HttpRequestOptions options, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);

} // namespace orvix
