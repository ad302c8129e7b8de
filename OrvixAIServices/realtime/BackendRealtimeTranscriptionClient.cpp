/*
 * Runs a live transcription session over a socket that the backend names. A start stops what ran
 * before, asks for a session, checks the returned address and only then fetches headers and opens
 * the connection. Audio and commits go out while the session is started; incoming text passes
 * through map to eventFor, which yields one event or none. The m_started and m_isStopping flags
 * link these calls, because a stop can arrive while a start is still waiting for its session.
 */
#include "realtime/BackendRealtimeTranscriptionClient.h"

#include "APIs/TranscriptionAPI.h"
#include "OrvixAPIClientAPI.h"
#include "realtime/RealtimeSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <cmath>

namespace orvix {

namespace backendEvent = DirectRealtimeTranscriptionEvent;

namespace {

// Trimmed; blank counts as none.
std::optional<QString> backendNonBlank(const QString& text)
{
    // For example, "  en " gives "en" and "   " gives none. The explicit optional in the last
    // branch is needed because nullopt and a bare QString have no common type.
    QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}

// A member as a trimmed text; missing, not a text or blank counts as none.
std::optional<QString> backendTrimmed(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // No conversion takes place: the number 5 under this key gives none, not "5".
    return value.isString() ? backendNonBlank(value.toString()) : std::nullopt;
}

// Whole numbers only: a close code given as text or with a fraction counts as 0.
qint64 backendCloseCode(const QJsonValue& value)
{
    // A missing member is also not a double, so it ends here as 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // 1000 passes, while 1000.5 differs from its floor and gives 0. The bound lies just below
    // 2^53, up to which a double holds whole numbers exactly, and it keeps the cast within qint64,
    // since converting an out-of-range double is undefined. NaN fails the first test and infinity
    // the second.
    if (number != std::floor(number) || std::abs(number) > 9.0e15)
        return 0;
    return qint64(number);
}

// Any element that does not decode drops the whole list.
std::optional<QList<DirectSpeakerSegment>> backendSpeakerSegments(const QJsonObject& object)
{
    const QString key = QStringLiteral("speaker_segments");
    if (!object.contains(key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    // A JSON null passes the contains test above but is not an array, so it too gives none.
    if (!value.isArray())
        return std::nullopt;
    QList<BackendRealtimeSpeakerSegment> decoded;
    // The decoding error is caught here so that a bad segment costs a transcript its speakers but
    // not its text: the caller still builds the event, with no segments.
    try {
        decoded = fromJson<QList<BackendRealtimeSpeakerSegment>>(value);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    QList<DirectSpeakerSegment> segments;
    segments.reserve(decoded.size());
    for (const BackendRealtimeSpeakerSegment& segment : decoded) {
        segments.append(DirectSpeakerSegment{.speakerId = segment.speakerId,
            .speakerName = segment.speakerName,
            .text = segment.text,
            .startTime = segment.startTime,
            .endTime = segment.endTime,
            .confidence = segment.confidence});
    }
    return segments;
}

// The request is taken by value and so lives in the coroutine frame, as do the API object and the
// builder until the reply is in. The client is only referenced and must outlive the call.
QCoro::Task<BackendRealtimeTranscriptionClient::SessionResponse> backendCreateSession(
    OrvixAPIClientAPI& apiClient, BackendRealtimeTranscriptionClient::SessionRequest request)
{
    const TranscriptionAPI api(apiClient);
    const auto builder = api.apiV1TranscribeRealtimeSessionsPostWithRequestBuilder(request);
    QCoro::Task<Response<BackendRealtimeTranscriptionClient::SessionResponse>> running = builder.execute();
    const auto response = co_await std::move(running);
    co_return response.body;
}

} // namespace

// The base class is initialized before the members, so liveness is read before the collaborators
// are moved from.
BackendRealtimeTranscriptionClient::BackendRealtimeTranscriptionClient(
    OrvixAPIClientAPI& apiClient, std::optional<QString> providerID, Collaborators collaborators)
    : RealtimeSocketClient(collaborators.liveness)
    , m_apiClient(apiClient)
    , m_providerID(std::move(providerID))
    , m_collaborators(std::move(collaborators))
{
    // An empty std::function tests as false, so only a collaborator the caller left out gets the
    // default. The lambdas capture the client itself by reference, not the constructor's
    // parameter, so they stay usable for as long as the client lives.
    if (!m_collaborators.sessionCreator) {
        m_collaborators.sessionCreator
            = [&apiClient](SessionRequest request) { return backendCreateSession(apiClient, std::move(request)); };
    }
    if (!m_collaborators.headerProvider)
        m_collaborators.headerProvider = [&apiClient](const QUrl& url) { return apiClient.backendHeaders(url); };
}

BackendRealtimeTranscriptionClient::SessionRequest BackendRealtimeTranscriptionClient::sessionRequest(
    const std::optional<QString>& providerID, const QString& model, const std::optional<QString>& language,
    bool enableSpeakerLabels)
{
    SessionRequest request;
    request.enableSpeakerLabels = enableSpeakerLabels;
    // An absent language becomes an empty text, which backendNonBlank turns back into none; absent
    // and blank thus end up the same.
    request.language = backendNonBlank(language.value_or(QString()));
    const std::optional<QString> provider = backendNonBlank(providerID.value_or(QString()));
    const QString trimmedModel = model.trimmed();
    const qsizetype slash = trimmedModel.indexOf(u'/');
    // With "acme/speech/v2" the slash is at 4, so the model is "speech/v2" and the provider
    // "acme". If the client was made with provider "own", the provider is "own", but the model
    // still loses its prefix.
    if (slash >= 0) {
        request.model = trimmedModel.mid(slash + 1);
        request.provider = provider ? provider : std::optional<QString>(trimmedModel.left(slash));
    } else {
        request.model = trimmedModel;
        request.provider = provider;
    }
    return request;
}

QCoro::Task<> BackendRealtimeTranscriptionClient::start(QString, QString model, std::optional<QString> language, int,
    bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler)
{
    // Stopping has to come before beginSession. In the other order endSession would end the
    // session just begun, and m_isStopping would be true at the check below, so no connection
    // would be opened.
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    beginSession(std::move(eventHandler));

    const SessionRequest request = sessionRequest(m_providerID, model, language, enableSpeakerLabels);
    // If creating the session throws, the exception leaves start through this await, before an
    // address or header is handled.
    QCoro::Task<SessionResponse> creating = m_collaborators.sessionCreator(request);
    const SessionResponse session = co_await std::move(creating);
    // Stopped while the session was being made: nobody wants the connection any more.
    if (m_isStopping)
        co_return;

    // Strict parsing makes malformed text an invalid URL, where the tolerant mode would try to
    // repair it.
    const QUrl address(session.websocketUrl, QUrl::StrictMode);
    // The host needs its own test because a relative text such as "/realtime" is a valid QUrl
    // without a host.
    if (session.websocketUrl.isEmpty() || !address.isValid() || address.host().isEmpty()
        || !m_apiClient.isConfiguredBackendSocket(address))
        throw BackendRealtimeTranscriptionClientError(BackendRealtimeTranscriptionClientError::invalidWebSocketURL);

    QNetworkRequest socketRequest(address);
    socketRequest.setTransferTimeout(requestTimeoutMs);
    // The provider is given the address, so it is called only after the checks have passed. The
    // hash has no fixed order, which does no harm as each header is set by name.
    const QHash<QString, QString> headers = m_collaborators.headerProvider(address);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        socketRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    openConnection(socketRequest, QStringLiteral("Backend realtime websocket receive failed: "));
}

QCoro::Task<> BackendRealtimeTranscriptionClient::appendAudioChunk(QByteArray audio, int)
{
    // Chunks that come before the session has started, after a stop or with no data are dropped
    // silently; the caller gets no error.
    if (!m_started || audio.isEmpty() || !m_socket)
        co_return;
    // The bool result is not passed on, so awaiting this method does not tell the caller whether
    // the chunk went out.
    QCoro::Task<bool> sending
        = sendBinaryOrReport(std::move(audio), QStringLiteral("Failed sending backend realtime audio chunk: "));
    co_await std::move(sending);
}

QCoro::Task<> BackendRealtimeTranscriptionClient::commitAudioBuffer()
{
    if (!m_started)
        co_return;
    // Sent as a text message, whereas audio goes out as binary, so the two are told apart by frame
    // type.
    QCoro::Task<bool> sending
        = sendTextOrReport(R"({"type":"commit"})", QStringLiteral("Failed committing backend realtime audio buffer: "));
    co_await std::move(sending);
}

QCoro::Task<> BackendRealtimeTranscriptionClient::stop()
{
    // Both flags change before the teardown, so code run by the two calls below already sees a
    // stopping session. A start still waiting for its session finds m_isStopping set when it
    // resumes, unless a newer start has begun.
    m_started = false;
    m_isStopping = true;
    endReceiving();
    endSession();
    // Nothing above awaits, so this statement is what makes the function a coroutine and gives the
    // caller a finished task.
    co_return;
}

// Hands over to the static eventFor, which uses no client state and can thus be called without a
// connection.
std::optional<DirectRealtimeTranscriptionEvent::Event> BackendRealtimeTranscriptionClient::map(const QByteArray& text)
{
    return eventFor(text);
}

std::optional<DirectRealtimeTranscriptionEvent::Event> BackendRealtimeTranscriptionClient::eventFor(
    const QByteArray& text)
{
    // Text that is not JSON gives a null document, so this one test turns away broken input as
    // well as arrays.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Spaces around the type are ignored but case counts: " delta " matches below, "Delta" does
    // not.
    const std::optional<QString> type = backendTrimmed(object, QStringLiteral("type"));
    if (!type)
        return std::nullopt;
    // Both ids are read once for every type; each branch decides whether a missing or blank item
    // id rules the message out.
    const std::optional<QString> itemID = backendTrimmed(object, QStringLiteral("item_id"));
    const std::optional<QString> previousItemID = backendTrimmed(object, QStringLiteral("previous_item_id"));

    if (type == u"transcript") {
        // The text is passed on untrimmed and may be empty, unlike a delta.
        const QJsonValue transcript = object.value(QStringLiteral("text"));
        if (!itemID || !transcript.isString())
            return std::nullopt;
        // Only a JSON true makes the transcript final; a missing value, 1 or "true" leaves it not
        // final.
        const QJsonValue isFinal = object.value(QStringLiteral("is_final"));
        return backendEvent::Transcript{.itemID = *itemID,
            .previousItemID = previousItemID,
            .text = transcript.toString(),
            .isFinal = isFinal.isBool() && isFinal.toBool(),
            .speakerSegments = backendSpeakerSegments(object)};
    }
    if (type == u"delta") {
        const QJsonValue delta = object.value(QStringLiteral("text_delta"));
        // An empty delta would add nothing and gives no event. A single space does pass, since
        // trimming it would run words together.
        if (!itemID || !delta.isString() || delta.toString().isEmpty())
            return std::nullopt;
        return backendEvent::Delta{.itemID = *itemID, .textDelta = delta.toString()};
    }
    // This event can go out without an item id, so its receiver has to allow for none.
    if (type == u"committed")
        return backendEvent::Committed{.itemID = itemID, .previousItemID = previousItemID};
    if (type == u"item_created") {
        if (!itemID)
            return std::nullopt;
        return backendEvent::ItemCreated{.itemID = *itemID, .previousItemID = previousItemID};
    }
    if (type == u"completed") {
        if (!itemID)
            return std::nullopt;
        // A missing text still gives an event, with none in place of the text; an empty text stays
        // an empty text.
        const QJsonValue completedText = object.value(QStringLiteral("text"));
        return backendEvent::Completed{.itemID = *itemID,
            .text = completedText.isString() ? std::optional<QString>(completedText.toString()) : std::nullopt};
    }
    if (type == u"socket_closed") {
        // A close is reported even when the details are missing, with code 0 and no reason.
        return backendEvent::SocketClosed{.closeCode = backendCloseCode(object.value(QStringLiteral("close_code"))),
            .reason = backendTrimmed(object, QStringLiteral("reason"))};
    }
    if (type == u"error") {
        const std::optional<QString> message = backendTrimmed(object, QStringLiteral("message"));
        if (!message)
            return std::nullopt;
        return backendEvent::Error{.message = *message};
    }
    // An unknown type gives no event and no error.
    return std::nullopt;
}

} // namespace orvix
