#pragma once

#include "realtime/DirectRealtimeTranscription.h"
#include "realtime/RealtimeSocketClient.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Its own failures: the address could not be formed, a message went nowhere, a message was not JSON.
using DeepgramDirectRealtimeTranscriptionClientError = RealtimeSocketClientError;

// Streams live PCM to Deepgram's listen socket with the user's key and turns its results into transcript
// events: interim results refine one item ("deepgram-N"), a final result or the end of speech closes it.
// Reports through events only; runs on the thread that made it.
class DeepgramDirectRealtimeTranscriptionClient : public RealtimeSocketClient {
public:
    // Deepgram's own listen socket.
    static QUrl defaultListenURL();

    struct Configuration {
        QUrl listenURL = defaultListenURL();
        // ORVIX_DEEPGRAM_REALTIME_ENDPOINTING_MS and ORVIX_DEEPGRAM_REALTIME_UTTERANCE_END_MS
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // How often an idle connection is checked; a KeepAlive goes out after 3 s of the clock without audio.
        std::chrono::milliseconds keepAlivePeriod = std::chrono::seconds(3);
        std::function<std::chrono::milliseconds()> clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
        RealtimeLiveness liveness = {};
    };

    DeepgramDirectRealtimeTranscriptionClient();
    explicit DeepgramDirectRealtimeTranscriptionClient(Configuration configuration);
    ~DeepgramDirectRealtimeTranscriptionClient() override;

    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    // The listen address with its query; throws invalidURL when none can be formed.
    QUrl listenURL(
        const QString& model, const std::optional<QString>& language, int sampleRate, bool enableSpeakerLabels) const;
    // Segments of consecutive words by one speaker, named by Deepgram's own speaker numbers.
    static std::optional<QList<DirectSpeakerSegment>> speakerSegments(const QJsonValue& words);

    struct LoopState; // the keep-alive timer of one connection

private:
    QCoro::Task<> sendControl(const QString& type);
    std::optional<DirectRealtimeTranscriptionEvent::Event> map(const QByteArray& text) override;
    void endConnection();
    void keepAliveTick();

    Configuration m_configuration;
    std::shared_ptr<LoopState> m_loop;
    std::optional<QString> m_currentInterimItemID;
    std::optional<QString> m_currentInterimTranscript;
    std::optional<QList<DirectSpeakerSegment>> m_currentInterimSpeakerSegments;
    std::optional<QString> m_lastCommittedItemID;
    qint64 m_nextItemSequence = 0;
    std::optional<std::chrono::milliseconds> m_lastAudioAppendAt;
    bool m_enableSpeakerLabels = false;
};

} // namespace orvix
