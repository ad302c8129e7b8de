#pragma once

#include "languagemodels/LLMProviding.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace orvix {

// Reads one streamed Messages answer, a line at a time: "event:" and "data:" lines grouped into events
// (the data lines of one event joined by a line feed), each decoded and turned into at most one delta. A
// start delta opens the message, text deltas follow, an end-of-message delta carries the finish reason and
// the usage; "message_stop" ends it. Pings and other events are skipped. The provider's "error" event fails
// the answer with LLMError apiError and its message, so that a broken answer never ends as a success.
class AnthropicStreamParser {
public:
    // `requestedModel` names the deltas until "message_start" names the answering model; `statusCode` is
    // the answer's status, carried by an in-stream error.
    explicit AnthropicStreamParser(QString requestedModel, int statusCode = 200);

    // One line, without its line end. Gives the delta it completes, if any; throws the decoder's error for an
    // event that does not decode and LLMError for an error event.
    std::optional<ChatCompletionStreamDelta> feed(QByteArrayView line);
    // The body has ended: the last event, if one is pending.
    std::optional<ChatCompletionStreamDelta> finishBody();
    // "message_stop" has arrived: nothing that follows counts.
    bool isFinished() const { return m_finished; }

private:
    std::optional<ChatCompletionStreamDelta> dispatch();
    QString currentModel() const;

    QString m_requestedModel;
    int m_statusCode;
    std::optional<QByteArray> m_eventName;
    QByteArrayList m_pendingDataLines; // emptied, not replaced, at every dispatch
    qint64 m_inputTokens = 0;
    std::optional<QString> m_messageId;
    std::optional<QString> m_messageModel;
    bool m_finished = false;
};

} // namespace orvix
