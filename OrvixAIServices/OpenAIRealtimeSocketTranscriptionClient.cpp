/*
 * Streams PCM audio to OpenAI's realtime transcription socket and turns the server's JSON messages
 * into transcript events. Starting a connection drops the previous one, opens a socket, sends the
 * session settings and then launches a receive loop that runs until it is cancelled or a receive
 * fails. Audio and commit messages go out through one send path, and their failures come back as
 * events, not exceptions. Traffic in both directions is also described to an optional debug
 * handler. The loop shares a small cancel flag with the client, which lets stopping or destroying
 * the client end it.
 */
#include "OpenAIRealtimeSocketTranscriptionClient.h"

#include "RealtimeSocket.h"
#include "providers/TranscriptionModelCapabilities.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace orvix {

namespace openAIRealtimeEvent = DirectRealtimeTranscriptionEvent;

// The cancel flag of one connection. Client and receive loop each hold a shared pointer to it, so
// the loop can still read it after the client has let go of it or been destroyed. Each start makes
// a new one, so an old loop can't be revived by a new connection.
struct OpenAIRealtimeSocketTranscriptionClient::LoopState {
    bool cancelled = false;
};

namespace {

// Voice detection values used when the matching environment variable is unset or unusable.
constexpr double openAIRealtimeDefaultThreshold = 0.45;
constexpr qint64 openAIRealtimeDefaultPrefixPaddingMs = 350;
constexpr qint64 openAIRealtimeDefaultSilenceMs = 900;

// An integer setting: unset, blank or not a decimal integer gives the default; 0 or below gives 0.
qint64 openAIRealtimeEnvironmentMs(const QProcessEnvironment& environment, const QString& name, qint64 fallback)
{
    const QString text = environment.value(name).trimmed();
    bool ok = false;
    // A number too large for qint64 also clears ok and so gives the default. With a default of
    // 350, " 250 " gives 250, "-5" gives 0 and "2.5" gives 350.
    const qint64 value = text.toLongLong(&ok, 10);
    if (text.isEmpty() || !ok)
        return fallback;
    return std::max<qint64>(value, 0);
}

// The threshold as written: JSON writes a number in the fewest digits that read back the same, so a decimal
// such as 0.45 goes out as "0.45".
double openAIRealtimeThreshold(const QProcessEnvironment& environment)
{
    const QString text = environment.value(QStringLiteral("ORVIX_REALTIME_VAD_THRESHOLD")).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Qt parses "inf" and "nan" as numbers, but JSON has no way to write them, so they fall back
    // to the default. Any finite value passes through unchanged, with no range applied.
    if (text.isEmpty() || !ok || !std::isfinite(value))
        return openAIRealtimeDefaultThreshold;
    return value;
}

// The value only when it is a JSON string; a missing key, null or a number gives nothing. An empty
// string is returned as such, so callers that need text must test for it.
std::optional<QString> openAIRealtimeString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A non-empty top-level "message" wins. Otherwise the nested "error" object is read, with its code
// in front when there is one: {"error":{"code":"bad_audio","message":"Too short"}} gives
// "bad_audio: Too short". A code without a message gives nothing, and the caller supplies its own
// text.
std::optional<QString> openAIRealtimeErrorMessage(const QJsonObject& object)
{
    if (const std::optional<QString> message = openAIRealtimeString(object, u"message"); message && !message->isEmpty())
        return message;
    const QJsonObject error = object.value(QStringLiteral("error")).toObject();
    const std::optional<QString> message = openAIRealtimeString(error, u"message");
    if (!message || message->isEmpty())
        return std::nullopt;
    if (const std::optional<QString> code = openAIRealtimeString(error, u"code"); code && !code->isEmpty())
        return *code + QStringLiteral(": ") + *message;
    return message;
}

} // namespace

QString OpenAIRealtimeSocketTranscriptionClientError::errorDescription() const
{
    switch (kind) {
    case invalidURL:
        return QStringLiteral("The operation couldn't be completed. (invalid URL)");
    case missingSocket:
        return QStringLiteral("The operation couldn't be completed. (no connection)");
    case invalidPayload:
        return QStringLiteral("The operation couldn't be completed. (invalid payload)");
    }
    return {};
}

QUrl OpenAIRealtimeSocketTranscriptionClient::defaultRealtimeURL()
{
    return QUrl(QStringLiteral("wss://api.openai.com/v1/realtime?intent=transcription"));
}

OpenAIRealtimeSocketTranscriptionClient::OpenAIRealtimeSocketTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler)
    : OpenAIRealtimeSocketTranscriptionClient(std::move(debugFrameHandler), Configuration())
{
}

OpenAIRealtimeSocketTranscriptionClient::OpenAIRealtimeSocketTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler, Configuration configuration)
    : m_debugFrameHandler(std::move(debugFrameHandler))
    , m_configuration(std::move(configuration))
{
}

// Sets the cancel flag so that a receive loop still waiting on the socket returns when it wakes
// and does not touch the destroyed client through its raw pointer.
OpenAIRealtimeSocketTranscriptionClient::~OpenAIRealtimeSocketTranscriptionClient()
{
    m_isStopping = true;
    endConnection();
}

// Replaces a diarizing model with its plain counterpart, also when a suffix follows: a normalised
// id of "gpt-4o-transcribe-diarize-x" gives "gpt-4o-transcribe". The hyphen in the prefix test
// keeps ids that merely begin with the same letters from matching. Other ids are returned
// normalised.
QString OpenAIRealtimeSocketTranscriptionClient::realtimeTranscriptionModel(const QString& model)
{
    const QString id = TranscriptionModelCapabilities::normalizedModelId(model);
    for (const auto& [diarizing, plain] :
        {std::pair{QStringLiteral("gpt-4o-transcribe-diarize"), QStringLiteral("gpt-4o-transcribe")},
            std::pair{QStringLiteral("gpt-4o-mini-transcribe-diarize"), QStringLiteral("gpt-4o-mini-transcribe")}}) {
        if (id == diarizing || id.startsWith(diarizing + u'-'))
            return plain;
    }
    return id;
}

// Builds the first message of a connection. The language key is left out when it is unset or
// empty. The voice detection numbers are read from the configured environment on each call, so
// they are fixed for a connection once this message is sent.
QJsonObject OpenAIRealtimeSocketTranscriptionClient::sessionUpdate(
    const QString& model, const std::optional<QString>& language) const
{
    const QProcessEnvironment& environment = m_configuration.environment;
    QJsonObject transcription{{QStringLiteral("model"), realtimeTranscriptionModel(model)}};
    if (language && !language->isEmpty())
        transcription.insert(QStringLiteral("language"), *language);
    const QJsonObject turnDetection{
        {QStringLiteral("type"), QStringLiteral("server_vad")},
        {QStringLiteral("threshold"), openAIRealtimeThreshold(environment)},
        {QStringLiteral("prefix_padding_ms"),
            openAIRealtimeEnvironmentMs(environment, QStringLiteral("ORVIX_REALTIME_VAD_PREFIX_PADDING_MS"),
                openAIRealtimeDefaultPrefixPaddingMs)},
        {QStringLiteral("silence_duration_ms"),
            openAIRealtimeEnvironmentMs(
                environment, QStringLiteral("ORVIX_REALTIME_VAD_SILENCE_DURATION_MS"), openAIRealtimeDefaultSilenceMs)},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("transcription_session.update")},
        {QStringLiteral("session"),
            QJsonObject{
                {QStringLiteral("input_audio_format"), QStringLiteral("pcm16")},
                {QStringLiteral("input_audio_transcription"), transcription},
                {QStringLiteral("turn_detection"), turnDetection},
                {QStringLiteral("input_audio_noise_reduction"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("near_field")}}},
            }},
    };
}

// The sample rate and the speaker label flag are ignored here. A bad address or a failed send of
// the settings is thrown to the caller, and m_started then stays false, so later audio is dropped
// silently.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int, bool, DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // This must come before the fields below are set: stop() clears the event handler and sets
    // m_isStopping, which would otherwise undo the new connection's state.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);

    m_eventHandler = std::move(eventHandler);
    m_isStopping = false;
    m_hasEmittedSocketClosedEvent = false;

    const QUrl address = m_configuration.realtimeURL;
    if (!address.isValid() || address.host().isEmpty())
        throw OpenAIRealtimeSocketTranscriptionClientError(OpenAIRealtimeSocketTranscriptionClientError::invalidURL);
    QNetworkRequest request(address);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("OpenAI-Beta", "realtime=v1");
    m_socket = std::make_shared<RealtimeSocket>(request);

    const QByteArray configuration = QJsonDocument(sessionUpdate(model, language)).toJson(QJsonDocument::Compact);
    QCoro::Task<> describing = deliverFrame(OpenAIRealtimeDebugFrame{.timestamp = QDateTime::currentDateTimeUtc(),
        .direction = OpenAIRealtimeDebugFrame::Direction::outbound,
        .type = QStringLiteral("transcription_session.update"),
        .rawText = QString::fromUtf8(configuration)});
    co_await std::move(describing);
    QCoro::Task<> configuring = sendJSON(configuration);
    co_await std::move(configuring);

    // Set only after the settings have been sent. Until then appendAudioChunk() and
    // commitAudioBuffer() return at once, so no audio can go out ahead of the session settings.
    m_started = true;
    m_loop = std::make_shared<LoopState>();
    // The task is not awaited: a QCoro task starts running at once and goes on after its task
    // object is dropped. The loop therefore takes its own shared pointers to the flag and the
    // socket.
    receiveLoop(this, m_loop, m_socket);
}

// The client is a raw pointer and may be gone after any suspension. The flag is therefore checked
// after each await before the client is used again.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::receiveLoop(OpenAIRealtimeSocketTranscriptionClient* client,
    std::shared_ptr<LoopState> loop, std::shared_ptr<RealtimeSocket> socket)
{
    while (!loop->cancelled) {
        RealtimeSocket::Message message;
        std::exception_ptr error;
        try {
            QCoro::Task<RealtimeSocket::Message> receiving = socket->receive();
            message = co_await std::move(receiving);
        } catch (...) {
            // Kept for later because C++ does not allow co_await inside a catch block, and
            // reporting the error has to await the event handler.
            error = std::current_exception();
        }
        // A receive that ends because of stop() or the destructor leaves here, so a deliberate
        // close is not reported as an error.
        if (loop->cancelled)
            co_return;
        if (error) {
            // Read before the notice is emitted. A receive error on a socket with a close
            // description gives at most the closed notice; without a description an error event
            // follows, unless the handler cancelled the loop in the meantime.
            const std::optional<QString> description = socket->closeDescription();
            if (std::optional<openAIRealtimeEvent::Event> notice = client->socketClosedNotice()) {
                QCoro::Task<> emitting = client->emitEvent(std::move(*notice));
                co_await std::move(emitting);
            }
            if (!description && !loop->cancelled) {
                QCoro::Task<> emitting = client->emitEvent(openAIRealtimeEvent::Error{
                    QStringLiteral("Realtime websocket receive failed: ") + describeError(error)});
                co_await std::move(emitting);
            }
            co_return;
        }
        QByteArray text = message.data;
        if (message.binary) {
            // A binary message is treated as UTF-8 text. One that does not decode is skipped
            // without a debug frame or an event, and the loop waits for the next message.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = decoder(message.data);
            if (decoder.hasError())
                continue;
            text = decoded.toUtf8();
        }
        auto [frame, event] = mapInbound(text, QDateTime::currentDateTimeUtc());
        if (frame) {
            QCoro::Task<> describing = client->deliverFrame(std::move(*frame));
            co_await std::move(describing);
            if (loop->cancelled)
                co_return;
        }
        if (event) {
            QCoro::Task<> emitting = client->emitEvent(std::move(*event));
            co_await std::move(emitting);
        }
    }
}

// Maps one message without using client state; the time is passed in. A frame is returned for
// every input, while an event is returned only for the types handled below. For example, a delta
// message with item_id "a" and delta "Hi" gives a frame and Delta{"a", "Hi"}, but with an empty
// delta it gives the frame alone.
std::pair<std::optional<OpenAIRealtimeDebugFrame>, std::optional<DirectRealtimeTranscriptionEvent::Event>>
OpenAIRealtimeSocketTranscriptionClient::mapInbound(const QByteArray& text, const QDateTime& now)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    OpenAIRealtimeDebugFrame frame{.timestamp = now,
        .direction = OpenAIRealtimeDebugFrame::Direction::inbound,
        .type = QStringLiteral("unparsed"),
        .rawText = QString::fromUtf8(text)};
    const std::optional<QString> type = openAIRealtimeString(object, u"type");
    // Text that is not a JSON object, or has no string "type", keeps the type "unparsed" and its
    // raw text, so it is still visible to the debug handler.
    if (!document.isObject() || !type)
        return {frame, std::nullopt};

    const QJsonObject item = object.value(QStringLiteral("item")).toObject();
    const std::optional<QString> itemID = openAIRealtimeString(object, u"item_id");
    const std::optional<QString> previousItemID = openAIRealtimeString(object, u"previous_item_id");
    const std::optional<QString> transcript = openAIRealtimeString(object, u"transcript");
    const std::optional<QString> plainText = openAIRealtimeString(object, u"text");
    const std::optional<QString> delta = openAIRealtimeString(object, u"delta");
    frame.type = *type;
    frame.itemID = itemID;
    // This message type carries its id inside "item", so the nested id is used when there is no
    // top-level one.
    if (!itemID && *type == u"conversation.item.created")
        frame.itemID = openAIRealtimeString(item, u"id");
    frame.previousItemID = previousItemID;
    frame.transcript = transcript ? transcript : plainText;
    frame.delta = delta;

    std::optional<openAIRealtimeEvent::Event> event;
    if (*type == u"conversation.item.input_audio_transcription.delta") {
        if (itemID && delta && !delta->isEmpty())
            event = openAIRealtimeEvent::Delta{*itemID, *delta};
    } else if (*type == u"input_audio_buffer.committed") {
        // Sent on even when both ids are missing; the delta, created and completed events each
        // require an id.
        event = openAIRealtimeEvent::Committed{itemID, previousItemID};
    } else if (*type == u"conversation.item.created") {
        if (const std::optional<QString> id = openAIRealtimeString(item, u"id"))
            event = openAIRealtimeEvent::ItemCreated{*id, previousItemID};
    } else if (*type == u"conversation.item.input_audio_transcription.completed") {
        if (itemID)
            event = openAIRealtimeEvent::Completed{*itemID, transcript ? transcript : plainText};
    } else if (*type == u"error") {
        event = openAIRealtimeEvent::Error{
            openAIRealtimeErrorMessage(object).value_or(QStringLiteral("Unknown realtime transcription error"))};
    }
    return {frame, event};
}

// Works on a copy of the handler and does nothing when none was given. Callers await it, so a slow
// handler delays the send or the next receive.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::deliverFrame(OpenAIRealtimeDebugFrame frame)
{
    const OpenAIRealtimeDebugFrameHandler handler = m_debugFrameHandler;
    if (!handler)
        co_return;
    QCoro::Task<> handling = handler(std::move(frame));
    co_await std::move(handling);
}

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::emitEvent(openAIRealtimeEvent::Event event)
{
    // A copy: stop() may forget the handler while this call is under way.
    const DirectRealtimeTranscriptionEventHandler handler = m_eventHandler;
    if (!handler)
        co_return;
    QCoro::Task<> handling = handler(std::move(event));
    co_await std::move(handling);
}

// Gives the close notice at most once per connection, since the send path and the receive loop may
// both discover the same close. A close code of 0 counts as not closed, and nothing is given while
// stopping.
std::optional<openAIRealtimeEvent::Event> OpenAIRealtimeSocketTranscriptionClient::socketClosedNotice()
{
    if (m_isStopping || m_hasEmittedSocketClosedEvent || !m_socket || m_socket->closeCode() == 0)
        return std::nullopt;
    m_hasEmittedSocketClosedEvent = true;
    return openAIRealtimeEvent::SocketClosed{m_socket->closeCode(), m_socket->closeReason()};
}

// Emits the closed notice first, if one is due, and then the error. With a close description the
// text reads like "Failed sending audio chunk: reason (description)".
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::reportFailure(QString prefix, std::exception_ptr error)
{
    // Taken before any event goes out, because a handler that calls stop() would clear m_socket
    // and the description with it.
    const std::optional<QString> description = m_socket ? m_socket->closeDescription() : std::nullopt;
    if (std::optional<openAIRealtimeEvent::Event> notice = socketClosedNotice()) {
        QCoro::Task<> emitting = emitEvent(std::move(*notice));
        co_await std::move(emitting);
    }
    QString message = prefix + describeError(error);
    if (description)
        message += QStringLiteral(" (") + *description + u')';
    QCoro::Task<> emitting = emitEvent(openAIRealtimeEvent::Error{message});
    co_await std::move(emitting);
}

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::sendJSON(QByteArray text)
{
    if (!m_socket)
        throw OpenAIRealtimeSocketTranscriptionClientError(OpenAIRealtimeSocketTranscriptionClientError::missingSocket);
    // A local share keeps the socket alive until the send ends, even if stop() clears the member
    // meanwhile.
    const std::shared_ptr<RealtimeSocket> socket = m_socket;
    QCoro::Task<> sending = socket->sendText(std::move(text));
    co_await std::move(sending);
}

QByteArray OpenAIRealtimeSocketTranscriptionClient::audioAppendMessage(const QByteArray& audio)
{
    // Written by hand: the audio is most of the message, and Base64 needs no escaping.
    return "{\"type\":\"input_audio_buffer.append\",\"audio\":\"" + audio.toBase64() + "\"}";
}

// Does nothing before start() has finished, after stop(), or for empty audio. The sample rate is
// ignored, and the debug frame carries only the byte count, not the audio. If the debug handler
// calls stop(), the send throws missingSocket, but the event handler is cleared by then, so no
// error event goes out.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::appendAudioChunk(QByteArray audio, int)
{
    if (!m_started || audio.isEmpty())
        co_return;
    const QByteArray message = audioAppendMessage(audio);
    QCoro::Task<> describing = deliverFrame(OpenAIRealtimeDebugFrame{.timestamp = QDateTime::currentDateTimeUtc(),
        .direction = OpenAIRealtimeDebugFrame::Direction::outbound,
        .type = QStringLiteral("input_audio_buffer.append"),
        .audioByteCount = audio.size()});
    co_await std::move(describing);
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = sendJSON(message);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed sending audio chunk: "), failure);
    co_await std::move(reporting);
}

// Follows the same path as an audio chunk: describe, send, and report a failure as an event. Await
// earlier chunks first if they must belong to this commit.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::commitAudioBuffer()
{
    if (!m_started)
        co_return;
    QCoro::Task<> describing = deliverFrame(OpenAIRealtimeDebugFrame{.timestamp = QDateTime::currentDateTimeUtc(),
        .direction = OpenAIRealtimeDebugFrame::Direction::outbound,
        .type = QStringLiteral("input_audio_buffer.commit")});
    co_await std::move(describing);
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = sendJSON(QByteArrayLiteral("{\"type\":\"input_audio_buffer.commit\"}"));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed committing audio buffer: "), failure);
    co_await std::move(reporting);
}

// Setting the flag must come before the reset, as the loop sees only the shared object. Calling it
// again without a connection does nothing.
void OpenAIRealtimeSocketTranscriptionClient::endConnection()
{
    if (m_loop) {
        m_loop->cancelled = true;
        m_loop.reset();
    }
}

// May be called at any time, also twice or before the first start. The loop is cancelled before
// the socket is closed, so a receive woken by the close finds the flag set and reports nothing.
// m_isStopping stays true until the next start().
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::stop()
{
    m_started = false;
    m_isStopping = true;
    endConnection();
    if (const std::shared_ptr<RealtimeSocket> socket = std::exchange(m_socket, nullptr))
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    m_eventHandler = nullptr;
    m_hasEmittedSocketClosedEvent = false;
    co_return;
}

} // namespace orvix
