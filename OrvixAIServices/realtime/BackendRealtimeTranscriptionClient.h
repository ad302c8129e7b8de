#pragma once

#include "Coding.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/RealtimeSocketClient.h"

#include <QHash>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvix {

class OrvixAPIClientAPI;

// Its own failures: the session's socket address is not one the backend's headers may go to, a message went
// nowhere, a message was not JSON.
class BackendRealtimeTranscriptionClientError : public RealtimeSocketClientError {
public:
    static constexpr Kind invalidWebSocketURL = invalidURL;
    using RealtimeSocketClientError::RealtimeSocketClientError;
};

// One speaker segment of a "transcript" message.
struct BackendRealtimeSpeakerSegment {
    QString speakerId;
    std::optional<QString> speakerName;
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence;
    bool operator==(const BackendRealtimeSpeakerSegment&) const = default;
    static constexpr auto codingFields()
    {
        using R = BackendRealtimeSpeakerSegment;
        return std::tuple{field("speaker_id", &R::speakerId), field("speaker_name", &R::speakerName),
            field("text", &R::text), field("start_time", &R::startTime), field("end_time", &R::endTime),
            field("confidence", &R::confidence)};
    }
};

// What the backend realtime client works through; each defaults to the backend client's own.
struct BackendRealtimeCollaborators {
    using SessionCreator
        = std::function<QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>(
            GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest)>;
    // The headers of the socket request for a given (accepted) address.
    using HeaderProvider = std::function<QHash<QString, QString>(const QUrl&)>;

    // Default: POST "/api/v1/transcribe/realtime/sessions" through the backend client.
    SessionCreator sessionCreator = {};
    // Default: the backend client's headers for that address.
    HeaderProvider headerProvider = {};
    // Default: a ping every 15 s, a connection lost when one goes unanswered until the next.
    RealtimeLiveness liveness = {};
};

// Live dictation through the maker's backend, with no provider key on this computer: each start asks the
// backend for a realtime session, opens the socket the session names with the backend's identity headers,
// streams the audio as binary frames and turns the backend's JSON messages into events, one message to at most
// one event. The socket must be the configured backend's (wss://, or ws:// on loopback): the headers carry the
// install's secret and session token, so any other address fails the start before they are attached. Reports
// through events only; runs on the thread that made it.
class BackendRealtimeTranscriptionClient : public RealtimeSocketClient {
public:
    using SessionRequest = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest;
    using SessionResponse = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse;
    using SessionCreator = BackendRealtimeCollaborators::SessionCreator;
    using HeaderProvider = BackendRealtimeCollaborators::HeaderProvider;
    using Collaborators = BackendRealtimeCollaborators;

    static constexpr int requestTimeoutMs = 60'000;

    explicit BackendRealtimeTranscriptionClient(OrvixAPIClientAPI& apiClient,
        std::optional<QString> providerID = std::nullopt, Collaborators collaborators = {});

    // `apiKey` and `sampleRate` are not used: the backend holds the provider's key and fixes the rate.
    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    // The session request: a "provider/model" id splits at its first "/", the provider id given at creation
    // winning over the prefix; blank texts count as none.
    static SessionRequest sessionRequest(const std::optional<QString>& providerID, const QString& model,
        const std::optional<QString>& language, bool enableSpeakerLabels);
    // The event of one message's text, or none.
    static std::optional<DirectRealtimeTranscriptionEvent::Event> eventFor(const QByteArray& text);

private:
    std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text) override;

    OrvixAPIClientAPI& m_apiClient;
    std::optional<QString> m_providerID;
    Collaborators m_collaborators;
};

} // namespace orvix
