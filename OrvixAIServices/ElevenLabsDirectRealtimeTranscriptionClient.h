#pragma once

#include "DirectRealtimeTranscription.h"
#include "Error.h"

#include <QJsonObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace orvix {

class RealtimeSocket;

class ElevenLabsDirectRealtimeTranscriptionClientError : public Error {
public:
    enum Kind { invalidURL, missingSocket, invalidPayload };
    explicit ElevenLabsDirectRealtimeTranscriptionClientError(Kind kind) : kind(kind) { }
    Kind kind;
    QString errorDescription() const override;
};

// Streams live PCM to ElevenLabs' realtime speech-to-text socket with the user's key, as Base64 inside JSON
// messages, and turns its partial and committed transcripts into transcript events of numbered items
// ("elevenlabs-N"); a committed text loses a leading run of words the previous one ended with. Reports through
// events only; runs on the thread that made it.
class ElevenLabsDirectRealtimeTranscriptionClient : public DirectRealtimeTranscriptionClient {
public:
    struct Configuration {
        QUrl realtimeURL = QUrl(QStringLiteral("wss://api.elevenlabs.io/v1/speech-to-text/realtime"));
    };

    ElevenLabsDirectRealtimeTranscriptionClient();
    explicit ElevenLabsDirectRealtimeTranscriptionClient(Configuration configuration);
    ~ElevenLabsDirectRealtimeTranscriptionClient() override;

    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    // The realtime address with its query; throws invalidURL when none can be formed.
    QUrl realtimeURL(const QString& model, const std::optional<QString>& language) const;
    // The new committed text without a leading run of at least three words that the previous one ended with
    // (compared without edge punctuation and case), repeatedly; trimmed.
    static QString trimmedOverlap(const QString& text, const std::optional<QString>& previous);

    struct LoopState; // shared with the receive loop of one connection

private:
    QCoro::Task<> sendMessage(QJsonObject message);
    QCoro::Task<> reportFailure(QString prefix, std::exception_ptr error);
    QCoro::Task<> emitEvent(DirectRealtimeTranscriptionEvent::Event event);
    std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text);
    std::optional<DirectRealtimeTranscriptionEvent::Event> socketClosedNotice();
    QString nextItemID();
    void endConnection();
    static QCoro::Task<> receiveLoop(ElevenLabsDirectRealtimeTranscriptionClient* client,
        std::shared_ptr<LoopState> loop, std::shared_ptr<RealtimeSocket> socket);

    struct CommittedChain {
        QString itemID;
        std::optional<QString> previousItemID;
    };

    Configuration m_configuration;
    std::shared_ptr<RealtimeSocket> m_socket;
    std::shared_ptr<LoopState> m_loop;
    DirectRealtimeTranscriptionEventHandler m_eventHandler;
    bool m_started = false;
    bool m_isStopping = false;
    bool m_hasEmittedSocketClosedEvent = false;
    std::optional<QString> m_currentItemID;
    std::optional<CommittedChain> m_lastCommittedChain;
    std::optional<QString> m_lastCommittedTranscriptText;
    qint64 m_nextItemSequence = 0;
    bool m_enableSpeakerLabels = false;
};

} // namespace orvix
