#pragma once

#include "Error.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class OpenAICommittedStreamingTranscriptionClientError : public Error {
public:
    // audioTooLarge: the audio's size or byte rate does not fit a WAV header.
    enum Kind { invalidURL, invalidResponse, audioTooLarge };
    explicit OpenAICommittedStreamingTranscriptionClientError(Kind kind) : kind(kind) { }
    Kind kind;
    QString errorDescription() const override;
};

// The 44-byte header of a mono 16-bit PCM WAV of that many bytes; a rate of 0 or below is written as 16000.
// Throws audioTooLarge rather than write a size that does not fit.
QByteArray makeWAVHeader(qint64 pcmByteCount, int sampleRate);
// The header followed by the PCM, unchanged.
QByteArray makeWAVData(const QByteArray& pcm16, int sampleRate);

// Trimmed, cut to what follows the last "/", lower case.
QString normalizedTranscriptionModelID(const QString& model);
// The model a committed upload asks for: every GPT-4o transcribe model becomes the diarizing one.
QString committedTranscriptionModel(const QString& model);
// The model a realtime socket session asks for: a diarizing GPT-4o model becomes its plain form.
QString realtimeTranscriptionModel(const QString& model);
// Trimmed and lower case; none for nothing, blanks or "auto".
std::optional<QString> normalizedTranscriptionLanguage(const std::optional<QString>& language);

// A streamed upload to OpenAI's audio transcriptions: the request with its key, Accept and content type, and
// the multipart body of the WAV (given in pieces, joined once) and the text fields in order.
struct OpenAIStreamingUpload {
    QNetworkRequest request;
    QByteArray body;
};
OpenAIStreamingUpload makeOpenAIStreamingUpload(const QUrl& baseURL, const QString& apiKey,
    const QList<QByteArray>& wavPieces, const QList<std::pair<QString, QString>>& fields, const QByteArray& boundary);
// OpenAI's own host, where the streamed uploads go unless a configuration names another.
QUrl openAIStreamingBaseURL();
// The session the clients made without one share; it lives on the main thread.
QNetworkAccessManager& openAITranscriptionSession();

// Live dictation through OpenAI with speaker labels: the audio is buffered, and each commit uploads it as one
// WAV with a streamed, diarized answer, whose events become the transcripts of one item ("openai-commit-N").
// Commits do not wait for each other. Reports through events only; runs on the thread that made it.
class OpenAICommittedStreamingTranscriptionClient : public DirectRealtimeTranscriptionClient {
public:
    struct Configuration {
        QUrl baseURL = openAIStreamingBaseURL();
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        std::function<QByteArray()> boundary; // a new UUID per upload when empty
    };

    OpenAICommittedStreamingTranscriptionClient();
    explicit OpenAICommittedStreamingTranscriptionClient(QNetworkAccessManager& session);
    OpenAICommittedStreamingTranscriptionClient(QNetworkAccessManager& session, Configuration configuration);

    QCoro::Task<> start(QString apiKey, QString model, std::optional<QString> language, int sampleRate,
        bool enableSpeakerLabels, DirectRealtimeTranscriptionEventHandler eventHandler) override;
    QCoro::Task<> appendAudioChunk(QByteArray audio, int sampleRate) override;
    QCoro::Task<> commitAudioBuffer() override;
    QCoro::Task<> stop() override;

    struct State; // shared with the commits still streaming, which may outlive the client

private:
    QNetworkAccessManager& m_session;
    Configuration m_configuration;
    std::shared_ptr<State> m_state;
};

} // namespace orvix
