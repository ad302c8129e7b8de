#pragma once

#include "AsyncStream.h"
#include "HttpStreamRequest.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// OpenAI's audio transcriptions answer a streamed upload with server-sent events. This reads them: the response
// check, the cutting of the body into event payloads, and the two readers, one for a committed chunk of live
// audio (its events become the item's transcripts) and one for a whole file (its text becomes one string).

namespace orvix {

class DirectSpeakerIdentityMapper;

namespace OpenAITranscriptionEventStream {

// The payload of a "data:" line, trimmed of spaces and tabs; none for other lines and empty payloads.
std::optional<QByteArray> eventPayload(const QByteArray& line);
// The payload that ends the stream.
bool isEndOfStream(const QByteArray& payload);
// The event object of a payload; none for a JSON array. Anything that is not a JSON object or array throws
// DecodingError (dataCorrupted) with the parser's description.
std::optional<QJsonObject> eventObject(const QByteArray& payload);

// Both texts trimmed, joined by one space when both have text.
QString joinedTranscriptText(const QString& existing, const QString& addition);
// The speaker segment of a "transcript.text.segment" event with its trimmed text; none without a speaker label
// the mapper can number.
std::optional<DirectSpeakerSegment> makeSpeakerSegment(
    const QJsonObject& event, const QString& text, DirectSpeakerIdentityMapper& mapper);

// Sends the upload and checks the answer: one that is not HTTP throws what `invalidResponse` makes; a status
// other than 200 throws DirectProviderError apiError with the body as text ("unknown error" when it is not
// UTF-8). `timeout` is the longest wait for the answer and then between two chunks of it.
QCoro::Task<HttpStreamingResponse> openTranscriptionStream(QNetworkAccessManager& session, QNetworkRequest request,
    QByteArray body, std::chrono::milliseconds timeout, std::function<std::exception_ptr()> invalidResponse);

// The committed-chunk reader: segment events grow the item's text and speaker segments and each gives a
// transcript that is not final; a done event gives the final one; at the end, a final transcript of the text so
// far unless one was given. An error event fails the reading as the whole-file reader's does. Each event is
// awaited through `deliver` before the next line is read.
QCoro::Task<> readCommittedChunk(AsyncStream<QByteArray> lines, QString itemID, std::optional<QString> previousItemID,
    std::shared_ptr<DirectSpeakerIdentityMapper> mapper,
    std::function<QCoro::Task<>(DirectRealtimeTranscriptionEvent::Event)> deliver);

// The whole-file reader: the deltas joined, or the first non-empty done text; an error event throws
// DirectProviderError apiError with `statusCode`; a stream without text throws what `missingText` makes.
QCoro::Task<QString> readWholeFile(
    AsyncStream<QByteArray> lines, int statusCode, std::function<std::exception_ptr()> missingText);

} // namespace OpenAITranscriptionEventStream

} // namespace orvix
