#pragma once

#include "DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

class APIKeyManaging;

// ElevenLabs' direct speech-to-text with the user's own key: one recording uploaded as a multipart form, the
// two built-in models and the key check. Reads the key afresh for every operation and keeps nothing else.
class ElevenLabsService : public TranscriptionProviding {
public:
    struct Configuration {
        QUrl baseURL = defaultBaseURL(); // every request goes to this address followed by a path
        std::chrono::milliseconds transcriptionTimeout = std::chrono::seconds(300);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        qint64 maxAudioBytes = 3'221'225'472; // still uploaded
        std::function<QByteArray()> boundary; // a new UUID per upload when empty
    };
    static QUrl defaultBaseURL();

    ElevenLabsService(QNetworkAccessManager& session, APIKeyManaging& apiConfig);
    ElevenLabsService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration);
    static ElevenLabsService& shared();

    QCoro::Task<DirectTranscriptionResult> transcribe(
        QByteArray audioData, DirectTranscriptionOptions options) override;
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override;
    bool supportsFeature(TranscriptionFeature) const override { return true; }
    TranscriptionCapabilities capabilities() const override { return capabilities(QStringLiteral("scribe_v2")); }
    // True only for a 200 answer of the model list; a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateAPIKey() override;

    static TranscriptionCapabilities capabilities(const QString& model);
    // Lower case, trimmed, and what follows the first "/" when there is one.
    static QString normalizedModelId(const QString& model);
    // The upload's content type for a lower-case file extension.
    static QByteArray audioContentType(const std::optional<QString>& fileExtension);
    // The extension an upload's file name may carry: the format, lower-cased and trimmed, when it is 1 to 10
    // letters and digits; none otherwise, so that the name cannot break out of its header.
    static std::optional<QString> uploadFileExtension(const std::optional<QString>& audioFormat);
    // The multipart body of a transcription with the given boundary.
    static QByteArray transcriptionBody(
        const QByteArray& audioData, const DirectTranscriptionOptions& options, const QByteArray& boundary);

private:
    QUrl endpoint(const QString& path) const;

    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

} // namespace orvix
