#pragma once

#include "Error.h"
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

class OpenAIFileStreamingTranscriptionError : public Error {
public:
    enum Kind { invalidURL, invalidResponse, missingTranscriptText };
    explicit OpenAIFileStreamingTranscriptionError(Kind kind) : kind(kind) { }
    Kind kind;
    bool operator==(const OpenAIFileStreamingTranscriptionError& other) const { return kind == other.kind; }
    QString errorDescription() const override;
};

// One finished piece of audio transcribed by OpenAI with a streamed answer, returned as one text. Keeps nothing
// between calls. Failures come back unchanged: DirectProviderError apiError for a refusal or an error event, the
// transport's own errors, a JSON failure, or this unit's errors.
namespace OpenAIFileStreamingTranscription {

struct Configuration {
    QUrl baseURL = openAIStreamingBaseURL();
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    std::function<QByteArray()> boundary; // a new UUID per upload when empty
};

// The PCM wrapped as a WAV (a rate of 0 or below is written as 16000).
QCoro::Task<QString> transcribePCM16Mono(QNetworkAccessManager& session, QString apiKey, QString model,
    std::optional<QString> language, QByteArray pcmAudio, int sampleRate, Configuration configuration = {});
// The bytes are uploaded as they are; the model is sent as given.
QCoro::Task<QString> transcribeWAVData(QNetworkAccessManager& session, QString apiKey, QString model,
    std::optional<QString> language, QByteArray wavData, Configuration configuration = {});

} // namespace OpenAIFileStreamingTranscription

} // namespace orvix
