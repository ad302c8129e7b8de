#pragma once

#include "Coding.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class APIKeyManaging;

// ElevenLabs' direct speech-to-text with the user's own key: one recording uploaded as a multipart form, the
// two built-in models, the key check, and realtime clients for the realtime model. Reads the key afresh for
// every operation and keeps nothing else.
class ElevenLabsService : public TranscriptionProviding, public DirectRealtimeTranscriptionProviding {
public:
    // An entry of the provider's model list, in its shape; the service's own two models are built in.
    struct ElevenLabsModel {
        struct Language {
            QString languageId;
            QString name;
            bool operator==(const Language&) const = default;
            static constexpr auto codingFields()
            {
                return std::tuple{field("language_id", &Language::languageId), field("name", &Language::name)};
            }
        };
        QString modelId;
        QString name;
        QString description;
        bool canBeFinetune = false;
        bool canDoTextToSpeech = false;
        bool canDoVoiceConversion = false;
        bool canUseSpeakerBoost = false;
        bool servesProVoices = false;
        bool canUseStyle = false;
        bool canUseSpeechToSpeech = false;
        double tokenCostFactor = 0;
        QList<Language> languages;
        qint64 maxCharactersRequestFreeUser = 0;
        qint64 maxCharactersRequestSubscribedUser = 0;
        bool operator==(const ElevenLabsModel&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("model_id", &ElevenLabsModel::modelId), field("name", &ElevenLabsModel::name),
                field("description", &ElevenLabsModel::description),
                field("can_be_finetuned", &ElevenLabsModel::canBeFinetune),
                field("can_do_text_to_speech", &ElevenLabsModel::canDoTextToSpeech),
                field("can_do_voice_conversion", &ElevenLabsModel::canDoVoiceConversion),
                field("can_use_speaker_boost", &ElevenLabsModel::canUseSpeakerBoost),
                field("serves_pro_voices", &ElevenLabsModel::servesProVoices),
                field("can_use_style", &ElevenLabsModel::canUseStyle),
                field("can_use_speech_to_speech", &ElevenLabsModel::canUseSpeechToSpeech),
                field("token_cost_factor", &ElevenLabsModel::tokenCostFactor),
                field("languages", &ElevenLabsModel::languages),
                field("max_characters_request_free_user", &ElevenLabsModel::maxCharactersRequestFreeUser),
                field("max_characters_request_subscribed_user", &ElevenLabsModel::maxCharactersRequestSubscribedUser)};
        }
    };
    // The batch model "scribe_v2" and the realtime model "scribe_v2_realtime", in that order.
    static const QList<ElevenLabsModel>& builtInModels();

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
        UploadBody audioData, DirectTranscriptionOptions options) override;
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override;
    bool supportsFeature(TranscriptionFeature) const override { return true; }
    TranscriptionCapabilities capabilities() const override { return capabilities(QStringLiteral("scribe_v2")); }
    // True only for a 200 answer of the model list; a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateAPIKey() override;

    // True for the realtime model, whatever its case, blanks or provider prefix.
    bool supportsDirectRealtime(const QString& model) const override;
    // A new ElevenLabs realtime client for the realtime model; none for another.
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeDirectRealtimeClient(const QString& model) override;

    static TranscriptionCapabilities capabilities(const QString& model);
    // Lower case, trimmed, and what follows the first "/" when there is one.
    static QString normalizedModelId(const QString& model);
    // The upload's content type for a lower-case file extension.
    static QByteArray audioContentType(const std::optional<QString>& fileExtension);
    // The extension an upload's file name may carry: the format, lower-cased and trimmed, when it is 1 to 10
    // letters and digits; none otherwise, so that the name cannot break out of its header.
    static std::optional<QString> uploadFileExtension(const std::optional<QString>& audioFormat);
    // The multipart body of a transcription with the given boundary.
    static UploadBody transcriptionBody(
        const UploadBody& audioData, const DirectTranscriptionOptions& options, const QByteArray& boundary);

private:
    QUrl endpoint(const QString& path) const;

    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

} // namespace orvix
