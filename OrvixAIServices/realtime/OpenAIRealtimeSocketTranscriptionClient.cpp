/*
 * Configures a transcription session over a websocket, sends audio to it and maps the answers to
 * events, showing frames in both directions to an optional debug handler. start opens the
 * connection and sends the session update ahead of any audio. An inbound message is handled in two
 * steps: inspect parses it, parks the event in m_inspectedEvent and awaits the debug handler, then
 * map hands that event over, so inspect must run before map for the same message. A failure while
 * configuring is thrown from start; later send failures go to reportFailure.
 */
#include "realtime/OpenAIRealtimeSocketTranscriptionClient.h"

#include "providers/ProviderEndpointOverrides.h"
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include <QJsonDocument>
#include <QNetworkRequest>

namespace orvix {

namespace openAIRealtimeEvent = DirectRealtimeTranscriptionEvent;

namespace {

// These three apply when the configured environment gives no usable value for the matching
// variable.
constexpr double openAIRealtimeDefaultThreshold = 0.45;
constexpr qint64 openAIRealtimeDefaultPrefixPaddingMs = 350;
constexpr qint64 openAIRealtimeDefaultSilenceMs = 900;

// The threshold as written: JSON writes a number in the fewest digits that read back the same, so a decimal
// such as 0.45 goes out as "0.45".
double openAIRealtimeThreshold(const QProcessEnvironment& environment)
{
    const QString text = environment.value(QStringLiteral("ORVIX_REALTIME_VAD_THRESHOLD")).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (text.isEmpty() || !ok || !std::isfinite(value))
        return openAIRealtimeDefaultThreshold;
    return value;
}

// Keeps "missing, null or another type" apart from an empty string, a difference mapInbound relies
// on when it chooses between two members.
std::optional<QString> openAIRealtimeString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A message at the top level wins and is returned without a code. Otherwise
// {"error":{"code":"bad_model","message":"Not found"}} gives "bad_model: Not found", and a null or
// empty code leaves just "Not found".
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

QUrl OpenAIRealtimeSocketTranscriptionClient::defaultRealtimeURL()
{
    return ProviderEndpointOverrides::current().resolve(AIProvider::Configurable::openai,
        QUrl(QStringLiteral("wss://api.openai.com/v1/realtime?intent=transcription")));
}

OpenAIRealtimeSocketTranscriptionClient::OpenAIRealtimeSocketTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler)
    : OpenAIRealtimeSocketTranscriptionClient(std::move(debugFrameHandler), Configuration())
{
}

// liveness is read for the base before configuration is moved into the member, since bases are
// initialised first.
OpenAIRealtimeSocketTranscriptionClient::OpenAIRealtimeSocketTranscriptionClient(
    OpenAIRealtimeDebugFrameHandler debugFrameHandler, Configuration configuration)
    : RealtimeSocketClient(configuration.liveness)
    , m_debugFrameHandler(std::move(debugFrameHandler))
    , m_configuration(std::move(configuration))
{
}

// Builds the first message of a session from the arguments and the configured environment, without
// sending anything. The sample rate given to start has no place in it, so the caller must supply
// PCM at the rate the service expects for pcm16.
QJsonObject OpenAIRealtimeSocketTranscriptionClient::sessionUpdate(
    const QString& model, const std::optional<QString>& language) const
{
    const QProcessEnvironment& environment = m_configuration.environment;
    QJsonObject transcription{{QStringLiteral("model"), realtimeTranscriptionModel(model)}};
    // With no language the member is left out altogether instead of being sent empty.
    if (language && !language->isEmpty())
        transcription.insert(QStringLiteral("language"), *language);
    const QJsonObject turnDetection{
        {QStringLiteral("type"), QStringLiteral("server_vad")},
        {QStringLiteral("threshold"), openAIRealtimeThreshold(environment)},
        {QStringLiteral("prefix_padding_ms"),
            realtimeEnvironmentMilliseconds(environment, QStringLiteral("ORVIX_REALTIME_VAD_PREFIX_PADDING_MS"),
                openAIRealtimeDefaultPrefixPaddingMs)},
        {QStringLiteral("silence_duration_ms"),
            realtimeEnvironmentMilliseconds(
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

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::start(QString apiKey, QString model,
    std::optional<QString> language, int, bool, DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // Ends the earlier session first, which also clears any event still parked from it.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    beginSession(std::move(eventHandler));

    const QUrl address = m_configuration.realtimeURL;
    // Checked before a request is built, so an unusable address fails as invalidURL and not as a
    // connection error.
    if (!address.isValid() || address.host().isEmpty())
        throw RealtimeSocketClientError(RealtimeSocketClientError::invalidURL);
    QNetworkRequest request(address);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("OpenAI-Beta", "realtime=v1");
    openConnection(request, QStringLiteral("Realtime websocket receive failed: "));

    const QByteArray configuration = QJsonDocument(sessionUpdate(model, language)).toJson(QJsonDocument::Compact);
    // Holds the exception until after the catch block, where the connection can be closed down in
    // one place before it is rethrown.
    std::exception_ptr failure;
    try {
        // The frame is shown before the send, so the handler sees the update even if sending
        // fails. Both stand in the try: an exception from the handler also makes the start fail.
        QCoro::Task<> describing = deliverFrame(OpenAIRealtimeDebugFrame{.timestamp = QDateTime::currentDateTimeUtc(),
            .direction = OpenAIRealtimeDebugFrame::Direction::outbound,
            .type = QStringLiteral("transcription_session.update"),
            .rawText = QString::fromUtf8(configuration)});
        co_await std::move(describing);
        QCoro::Task<> configuring = sendText(configuration);
        co_await std::move(configuring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Not started: nothing more is sent or reported on this connection.
        m_started = false;
        endReceiving();
        // The caller learns of this failure from the exception; no error event is reported here
        // for it.
        std::rethrow_exception(failure);
    }
}

// map returns its event directly and cannot await, so the debug handler is awaited here.
QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::inspect(const QByteArray& text)
{
    auto [frame, event] = mapInbound(text, QDateTime::currentDateTimeUtc());
    // Parked before the await. If stop runs while the handler is busy it clears the event, and map
    // then returns nothing for the ended session.
    m_inspectedEvent = std::move(event);
    if (!frame)
        co_return;
    QCoro::Task<> describing = deliverFrame(std::move(*frame));
    co_await std::move(describing);
}

std::optional<DirectRealtimeTranscriptionEvent::Event> OpenAIRealtimeSocketTranscriptionClient::map(const QByteArray&)
{
    // The argument is ignored because inspect has already parsed it. Taking the event leaves the
    // member empty, so it is handed out once at most.
    return std::exchange(m_inspectedEvent, std::nullopt);
}

// Depends on its arguments alone and touches no member; the time is passed in for the same reason.
// Both return paths give a frame, while an event comes only from the types handled below.
std::pair<std::optional<OpenAIRealtimeDebugFrame>, std::optional<DirectRealtimeTranscriptionEvent::Event>>
OpenAIRealtimeSocketTranscriptionClient::mapInbound(const QByteArray& text, const QDateTime& now)
{
    // Invalid JSON or an array gives an empty object, so the lookups that follow are harmless and
    // the type is simply absent.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject object = document.object();
    OpenAIRealtimeDebugFrame frame{.timestamp = now,
        .direction = OpenAIRealtimeDebugFrame::Direction::inbound,
        .type = QStringLiteral("unparsed"),
        .rawText = QString::fromUtf8(text)};
    const std::optional<QString> type = openAIRealtimeString(object, u"type");
    // Such a message still reaches the debug handler as "unparsed" with its raw text.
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
    // This type carries its ID inside "item". For
    // {"type":"conversation.item.created","previous_item_id":"a","item":{"id":"b"}} the frame gets
    // item b after a, and the event is ItemCreated with b and a.
    if (!itemID && *type == u"conversation.item.created")
        frame.itemID = openAIRealtimeString(item, u"id");
    frame.previousItemID = previousItemID;
    // An empty transcript still counts as present; "text" is used only when "transcript" is not a
    // string.
    frame.transcript = transcript ? transcript : plainText;
    frame.delta = delta;

    std::optional<openAIRealtimeEvent::Event> event;
    if (*type == u"conversation.item.input_audio_transcription.delta") {
        // A delta needs an item to belong to and some text to add; otherwise only the frame is
        // produced.
        if (itemID && delta && !delta->isEmpty())
            event = openAIRealtimeEvent::Delta{*itemID, *delta};
    } else if (*type == u"input_audio_buffer.committed") {
        // Passed on even without an item ID, unlike the transcription events, which are dropped
        // when it is missing.
        event = openAIRealtimeEvent::Committed{itemID, previousItemID};
    } else if (*type == u"conversation.item.created") {
        if (const std::optional<QString> id = openAIRealtimeString(item, u"id"))
            event = openAIRealtimeEvent::ItemCreated{*id, previousItemID};
    } else if (*type == u"conversation.item.input_audio_transcription.completed") {
        // The text may be absent here: the item is still reported as completed, so a listener can
        // stop waiting for it.
        if (itemID)
            event = openAIRealtimeEvent::Completed{*itemID, transcript ? transcript : plainText};
    } else if (*type == u"error") {
        event = openAIRealtimeEvent::Error{
            openAIRealtimeErrorMessage(object).value_or(QStringLiteral("Unknown realtime transcription error"))};
    }
    return {frame, event};
}

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::deliverFrame(OpenAIRealtimeDebugFrame frame)
{
    // The copy lives in this coroutine until the handler's task has finished. A coroutine lambda
    // reads its captures from the function object, which therefore has to outlive the await.
    const OpenAIRealtimeDebugFrameHandler handler = m_debugFrameHandler;
    if (!handler)
        co_return;
    QCoro::Task<> handling = handler(std::move(frame));
    co_await std::move(handling);
}

// For the three bytes "abc" the result is {"type":"input_audio_buffer.append","audio":"YWJj"};
// every three bytes of audio become four characters.
QByteArray OpenAIRealtimeSocketTranscriptionClient::audioAppendMessage(const QByteArray& audio)
{
    // Written by hand: the audio is most of the message, and Base64 needs no escaping.
    return "{\"type\":\"input_audio_buffer.append\",\"audio\":\"" + audio.toBase64() + "\"}";
}

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::appendAudioChunk(QByteArray audio, int)
{
    if (!m_started || audio.isEmpty())
        co_return;
    const QByteArray message = audioAppendMessage(audio);
    // The frame records the number of raw audio bytes, before Base64, and leaves the audio itself
    // out.
    QCoro::Task<> describing = deliverFrame(OpenAIRealtimeDebugFrame{.timestamp = QDateTime::currentDateTimeUtc(),
        .direction = OpenAIRealtimeDebugFrame::Direction::outbound,
        .type = QStringLiteral("input_audio_buffer.append"),
        .audioByteCount = audio.size()});
    // Awaited outside the try, so an exception from the debug handler goes to the caller and is
    // not reported as a failed send.
    co_await std::move(describing);
    // co_await is not allowed in a catch block, so reportFailure has to wait until after it.
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = sendText(message);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed sending audio chunk: "), failure);
    co_await std::move(reporting);
}

// Follows the same sequence as appendAudioChunk: show the frame, send, then report a failure. The
// message has no variable part and is a fixed literal.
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
        QCoro::Task<> sending = sendText(QByteArrayLiteral("{\"type\":\"input_audio_buffer.commit\"}"));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    QCoro::Task<> reporting = reportFailure(QStringLiteral("Failed committing audio buffer: "), failure);
    co_await std::move(reporting);
}

QCoro::Task<> OpenAIRealtimeSocketTranscriptionClient::stop()
{
    // Cleared before anything is torn down, so a later append or commit returns at once. Nothing
    // is awaited here, so no other call on this thread can run between the steps.
    m_started = false;
    m_isStopping = true;
    endReceiving();
    endSession();
    // Discards an event that inspect has parked but map has not yet taken.
    m_inspectedEvent.reset();
    co_return;
}

} // namespace orvix
