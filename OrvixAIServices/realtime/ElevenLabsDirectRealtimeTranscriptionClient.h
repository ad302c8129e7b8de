#pragma once

#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/RealtimeSocketClient.h"

#include <QJsonObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace orvix {

// Its own failures: the address could not be formed, a message went nowhere, a message was not JSON.
using ElevenLabsDirectRealtimeTranscriptionClientError = RealtimeSocketClientError;

// Streams live PCM to ElevenLabs' realtime speech-to-text socket with the user's key, as Base64 inside JSON
// messages, and turns its partial and committed transcripts into transcript events of numbered items
// ("elevenlabs-N"); a committed text loses a leading run of words the previous one ended with. Reports through
// events only; runs on the thread that made it.
class ElevenLabsDirectRealtimeTranscriptionClient : public RealtimeSocketClient {
public:
    // ElevenLabs' own realtime socket.
    static QUrl defaultRealtimeURL();

    struct Configuration {
        QUrl realtimeURL = defaultRealtimeURL();
        RealtimeLiveness liveness = {};
    };

    ElevenLabsDirectRealtimeTranscriptionClient();
    explicit ElevenLabsDirectRealtimeTranscriptionClient(Configuration configuration);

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

private:
    QCoro::Task<> sendMessage(const QJsonObject& message);
    std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text) override;
    QString nextItemID();

    struct CommittedChain {
        QString itemID;
        std::optional<QString> previousItemID;
    };

    Configuration m_configuration;
    std::optional<QString> m_currentItemID;
    std::optional<CommittedChain> m_lastCommittedChain;
    std::optional<QString> m_lastCommittedTranscriptText;
    qint64 m_nextItemSequence = 0;
    bool m_enableSpeakerLabels = false;
};

} // namespace orvix
