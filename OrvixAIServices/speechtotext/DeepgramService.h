#pragma once

#include "Coding.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvix {

class APIKeyManaging;

// Deepgram's direct speech-to-text with the user's own key: a whole recording to the pre-recorded endpoint,
// the model list and the key check. Reads the key afresh for every operation and keeps nothing else.
class DeepgramService : public TranscriptionProviding, public DirectRealtimeTranscriptionProviding {
public:
    struct Configuration {
        QUrl baseURL = defaultBaseURL(); // every request goes to this address followed by a path
        std::chrono::milliseconds transcriptionTimeout = std::chrono::seconds(300);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60); // the key check and the model list
        qint64 maxAudioBytes = 2'097'152'000; // what transcribe() still sends
    };
    static QUrl defaultBaseURL();

    // One entry of the model list.
    struct DeepgramModel {
        QString name;
        QString canonical_name;
        QString architecture;
        QStringList languages;
        QString version;
        QString uuid;
        bool batch = false;
        bool streaming = false;
        std::optional<QString> tier{};
        bool operator==(const DeepgramModel&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("name", &DeepgramModel::name),
                field("canonical_name", &DeepgramModel::canonical_name),
                field("architecture", &DeepgramModel::architecture), field("languages", &DeepgramModel::languages),
                field("version", &DeepgramModel::version), field("uuid", &DeepgramModel::uuid),
                field("batch", &DeepgramModel::batch), field("streaming", &DeepgramModel::streaming),
                field("tier", &DeepgramModel::tier)};
        }
    };
    struct ModelsResponse {
        QList<DeepgramModel> stt;
        bool operator==(const ModelsResponse&) const = default;
        static constexpr auto codingFields() { return std::tuple{field("stt", &ModelsResponse::stt)}; }
    };

    DeepgramService(QNetworkAccessManager& session, APIKeyManaging& apiConfig);
    DeepgramService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration);
    static DeepgramService& shared();

    QCoro::Task<DirectTranscriptionResult> transcribe(
        UploadBody audioData, DirectTranscriptionOptions options) override;
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override;
    bool supportsFeature(TranscriptionFeature) const override { return true; }
    TranscriptionCapabilities capabilities() const override { return capabilities(std::nullopt); }
    // False only when Deepgram rejects the key (401); a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateAPIKey() override;

    // Models that stream; each call makes a new client.
    bool supportsDirectRealtime(const QString& model) const override;
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeDirectRealtimeClient(const QString& model) override;

    // The nova-3 and whisper models, duplicates folded into one per canonical name, sorted by display name.
    QCoro::Task<QList<DeepgramModel>> fetchModels();
    static QString displayName(const DeepgramModel& model);
    // Lower case, trimmed, and what follows the first "/" when there is one.
    static QString normalizedModelName(const QString& model);
    static TranscriptionCapabilities capabilities(const std::optional<QString>& model);
    // The /listen address with the query the options ask for.
    QUrl transcriptionURL(const DirectTranscriptionOptions& options) const;

private:
    QUrl endpoint(const QString& path) const;

    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

} // namespace orvix
