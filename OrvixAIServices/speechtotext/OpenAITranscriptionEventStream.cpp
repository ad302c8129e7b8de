/*
 * Reads OpenAI's transcription answers, which arrive as server-sent event lines each holding a
 * JSON object. One function opens the stream and turns a refusal into an error; two readers then
 * consume the lines, one passing growing speaker-labelled transcripts to a callback, the other
 * returning a single final text. Both pull events through the same helper, which skips lines
 * without an event and stops at the end marker or the last line. Callers supply the errors for a
 * non-HTTP answer and for missing text, so each keeps its own error types.
 */
#include "speechtotext/OpenAITranscriptionEventStream.h"

#include "Coding.h"
#include "languagemodels/DirectProviderError.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace orvix::OpenAITranscriptionEventStream {

namespace {

// Strips spaces and tabs only; any other character at the ends stays in the payload.
QByteArray trimmedOfSpacesAndTabs(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

// A missing key, a value of another type and an empty text all come back empty, so callers need a
// single test.
QString openAIEventString(const QJsonObject& event, const QString& key)
{
    const QJsonValue value = event.value(key);
    return value.isString() ? value.toString() : QString();
}

// A number, or a text holding one; anything else is 0.
double openAIEventSeconds(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double seconds = value.toString().trimmed().toDouble(&ok);
        return ok ? seconds : 0;
    }
    return 0;
}

// An "error" event: its message at the top level or one level down.
DirectProviderError streamedTranscriptionFailure(const QJsonObject& event, int statusCode)
{
    QString message = openAIEventString(event, QStringLiteral("message"));
    if (message.isEmpty())
        message = openAIEventString(event.value(QStringLiteral("error")).toObject(), QStringLiteral("message"));
    if (message.isEmpty())
        message = QStringLiteral("Unknown streamed transcription error");
    return DirectProviderError::apiError(statusCode, message);
}

// Turns an empty list into none, so a transcript without speakers carries no list at all.
std::optional<QList<DirectSpeakerSegment>> openAISegmentList(const QList<DirectSpeakerSegment>& segments)
{
    if (segments.isEmpty())
        return std::nullopt;
    return segments;
}

// The next event object of the stream, or none at its end (the sentinel or the last line).
QCoro::Task<std::optional<QJsonObject>> nextOpenAIEvent(AsyncStream<QByteArray>& lines)
{
    while (true) {
        QCoro::Task<std::optional<QByteArray>> arriving = lines.next();
        const std::optional<QByteArray> line = co_await std::move(arriving);
        if (!line)
            co_return std::nullopt;
        const std::optional<QByteArray> payload = eventPayload(*line);
        if (!payload)
            continue;
        // Tested before parsing because the marker is not valid JSON and would be thrown as a
        // decoding error.
        if (isEndOfStream(*payload))
            co_return std::nullopt;
        // Valid JSON that is not an object is passed over and the loop reads on, while malformed
        // JSON throws and ends the reading.
        if (std::optional<QJsonObject> event = eventObject(*payload))
            co_return event;
    }
}

} // namespace

// "data: [DONE]" gives "[DONE]"; "event: x", a blank line and a bare "data:" give none.
std::optional<QByteArray> eventPayload(const QByteArray& line)
{
    if (!line.startsWith("data:"))
        return std::nullopt;
    QByteArray payload = trimmedOfSpacesAndTabs(QByteArrayView(line).sliced(5));
    if (payload.isEmpty())
        return std::nullopt;
    return payload;
}

bool isEndOfStream(const QByteArray& payload)
{
    return payload == "[DONE]";
}

std::optional<QJsonObject> eventObject(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
            QStringLiteral("The given data was not valid JSON. (%1)").arg(error.errorString()));
    }
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Trims both sides and puts exactly one space between them: "Hi " and " there" give "Hi there". An
// empty side adds no space.
QString joinedTranscriptText(const QString& existing, const QString& addition)
{
    const QString before = existing.trimmed();
    const QString added = addition.trimmed();
    if (added.isEmpty())
        return before;
    if (before.isEmpty())
        return added;
    return before + u' ' + added;
}

// Without a usable label, or when the mapper gives no number, there is no segment, though the
// caller still keeps the text.
std::optional<DirectSpeakerSegment> makeSpeakerSegment(
    const QJsonObject& event, const QString& text, DirectSpeakerIdentityMapper& mapper)
{
    const QString label = openAIEventString(event, QStringLiteral("speaker")).trimmed();
    if (label.isEmpty())
        return std::nullopt;
    const std::optional<qint64> number = mapper.speakerId(label);
    if (!number)
        return std::nullopt;
    // The ID is the mapper's number and the displayed name one higher, so number 0 becomes ID "0"
    // and "Speaker 1". The confidence is a fixed value, not read from the event.
    return DirectSpeakerSegment{.speakerId = QString::number(*number),
        .speakerName = QStringLiteral("Speaker %1").arg(*number + 1),
        .text = text,
        .startTime = openAIEventSeconds(event.value(QStringLiteral("start"))),
        .endTime = openAIEventSeconds(event.value(QStringLiteral("end"))),
        .confidence = 0.95};
}

QCoro::Task<HttpStreamingResponse> openTranscriptionStream(QNetworkAccessManager& session, QNetworkRequest request,
    QByteArray body, std::chrono::milliseconds timeout, std::function<std::exception_ptr()> invalidResponse)
{
    std::optional<HttpStreamingResponse> response;
    try {
        QCoro::Task<HttpStreamingResponse> opening = openHttpStream(
            session, std::move(request), "POST", std::move(body), {.timeout = timeout, .carriesCredential = true});
        response.emplace(co_await std::move(opening));
    } catch (const NotHttpResponseError&) {
        // Only this error is replaced; whatever else opening throws passes through unchanged.
        std::rethrow_exception(invalidResponse());
    }
    if (response->statusCode != 200) {
        // An error answer is read to its end, because its body becomes the message of the API
        // error.
        QCoro::Task<QByteArray> reading = readAll(response->body);
        const QByteArray text = co_await std::move(reading);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoding takes place on assignment to the QString, so hasError() means something
        // only after this line.
        QString message = decoder(text);
        if (decoder.hasError())
            message = QStringLiteral("unknown error");
        throw DirectProviderError::apiError(response->statusCode, message);
    }
    co_return std::move(*response);
}

// Delivers an interim transcript after each segment, holding all text so far rather than the new
// part. Segments "Hi" and "there" give "Hi" and then "Hi there", both not final; a done event with
// no text then repeats "Hi there" as final. The callback is awaited each time, so no further event
// is read until it has finished.
QCoro::Task<> readCommittedChunk(AsyncStream<QByteArray> lines, QString itemID, std::optional<QString> previousItemID,
    std::shared_ptr<DirectSpeakerIdentityMapper> mapper,
    std::function<QCoro::Task<>(DirectRealtimeTranscriptionEvent::Event)> deliver)
{
    QString text;
    QList<DirectSpeakerSegment> segments;
    bool finalEmitted = false;
    while (true) {
        QCoro::Task<std::optional<QJsonObject>> reading = nextOpenAIEvent(lines);
        const std::optional<QJsonObject> event = co_await std::move(reading);
        if (!event)
            break;
        const QString type = openAIEventString(*event, QStringLiteral("type")).trimmed();
        if (type == u"transcript.text.segment") {
            const QString segmentText = openAIEventString(*event, QStringLiteral("text")).trimmed();
            if (segmentText.isEmpty())
                continue;
            text = joinedTranscriptText(text, segmentText);
            // Text without a speaker still counts towards the transcript but adds no segment, so
            // the segments may cover less than the whole text.
            if (std::optional<DirectSpeakerSegment> segment = makeSpeakerSegment(*event, segmentText, *mapper))
                segments.append(std::move(*segment));
            QCoro::Task<> delivering = deliver(DirectRealtimeTranscriptionEvent::Transcript{
                itemID, previousItemID, text, false, openAISegmentList(segments)});
            co_await std::move(delivering);
        } else if (type == u"transcript.text.done") {
            QString done = openAIEventString(*event, QStringLiteral("text")).trimmed();
            if (done.isEmpty())
                done = text;
            // Reading goes on after the final transcript, so an error event that follows it still
            // fails the commit.
            finalEmitted = true;
            QCoro::Task<> delivering = deliver(DirectRealtimeTranscriptionEvent::Transcript{
                itemID, previousItemID, done, true, openAISegmentList(segments)});
            co_await std::move(delivering);
        } else if (type == u"error") {
            // The commit failed even though its answer began well: its item is not committed.
            throw streamedTranscriptionFailure(*event, 200);
        }
    }
    // A stream that ends without a done event still yields a final transcript from the segments
    // gathered. With no text either, nothing is delivered and the reading counts as a success.
    const QString rest = text.trimmed();
    if (finalEmitted || rest.isEmpty())
        co_return;
    QCoro::Task<> delivering = deliver(
        DirectRealtimeTranscriptionEvent::Transcript{itemID, previousItemID, rest, true, openAISegmentList(segments)});
    co_await std::move(delivering);
}

// Prefers the text of the done event and returns at once when it has one. Otherwise the collected
// deltas are the answer, and a stream with neither raises the caller's error.
QCoro::Task<QString> readWholeFile(
    AsyncStream<QByteArray> lines, int statusCode, std::function<std::exception_ptr()> missingText)
{
    QString text;
    while (true) {
        QCoro::Task<std::optional<QJsonObject>> reading = nextOpenAIEvent(lines);
        const std::optional<QJsonObject> event = co_await std::move(reading);
        if (!event)
            break;
        const QString type = openAIEventString(*event, QStringLiteral("type"));
        if (type == u"transcript.text.delta") {
            // Joined without trimming or added spaces, since a delta may break within a word:
            // "Hel" and "lo all" must give "Hello all".
            text += openAIEventString(*event, QStringLiteral("delta"));
        } else if (type == u"transcript.text.done") {
            const QString done = openAIEventString(*event, QStringLiteral("text")).trimmed();
            if (!done.isEmpty())
                co_return done;
        } else if (type == u"error") {
            throw streamedTranscriptionFailure(*event, statusCode);
        }
    }
    const QString whole = text.trimmed();
    if (whole.isEmpty())
        std::rethrow_exception(missingText());
    co_return whole;
}

} // namespace orvix::OpenAITranscriptionEventStream
