#pragma once

#include "Error.h"
#include "RawEnum.h"
#include "UploadBody.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"
#include "providers/AIModelProviding.h"
#include "providers/AIProvider.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The vocabulary every batch speech-to-text provider speaks with the user's own key: the request options,
// the result with its words and speaker segments, the model description, the capability sheet, the
// features, the errors and their user texts, and the provider interface.

namespace orvix {

// Shown by its case name ("realTime").
class TranscriptionFeature {
public:
    enum Value {
        diarization,
        timestamps,
        streaming,
        languageDetection,
        customVocabulary,
        multipleLanguages,
        realTime,
        batchProcessing,
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {diarization, u"diarization"},
        {timestamps, u"timestamps"},
        {streaming, u"streaming"},
        {languageDetection, u"languageDetection"},
        {customVocabulary, u"customVocabulary"},
        {multipleLanguages, u"multipleLanguages"},
        {realTime, u"realTime"},
        {batchProcessing, u"batchProcessing"},
    };
    ORVIX_RAW_ENUM(TranscriptionFeature)
};

// What the caller asks of one batch transcription; every caller gives all ten.
struct DirectTranscriptionOptions {
    std::optional<QString> language{};
    bool enableDiarization = false;
    bool enableTimestamps = false;
    std::optional<qint64> numberOfSpeakers{};
    std::optional<QString> model{};
    std::optional<QJsonObject> providerOptions{};
    std::optional<QString> audioFormat{}; // the lower-case file extension
    std::optional<double> temperature{};
    std::optional<QString> prompt{};
    std::optional<QStringList> keywords{};
};

struct DirectTranscriptionWord {
    QString text;
    double startTime = 0; // seconds from the start of the audio
    double endTime = 0;
    std::optional<double> confidence{};
    std::optional<QString> speakerId{}; // the provider's label
    bool operator==(const DirectTranscriptionWord&) const = default;
};

struct DirectSpeakerSegment {
    QString speakerId;
    std::optional<QString> speakerName{};
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence{};
    std::optional<QList<DirectTranscriptionWord>> words{};
    bool operator==(const DirectSpeakerSegment&) const = default;
};

struct DirectTranscriptionResult {
    QString text;
    std::optional<double> confidence{};
    std::optional<double> duration{}; // seconds of audio
    qint64 wordCount = 0;
    std::optional<QString> language{};
    std::optional<QList<DirectTranscriptionWord>> words{};
    std::optional<QList<DirectSpeakerSegment>> speakerSegments{};
    std::optional<QJsonObject> metadata{};

    // Without a word count, the text's pieces between spaces (U+0020 only), empty ones dropped.
    static DirectTranscriptionResult make(QString text, std::optional<double> confidence,
        std::optional<double> duration, std::optional<qint64> wordCount, std::optional<QString> language,
        std::optional<QList<DirectTranscriptionWord>> words, std::optional<QList<DirectSpeakerSegment>> speakerSegments,
        std::optional<QJsonObject> metadata);
    static qint64 spaceSeparatedWordCount(const QString& text);
};

struct TranscriptionCapabilities {
    QStringList supportedFormats; // file extensions
    qint64 maxFileSize = 0; // bytes
    bool supportsStreaming = false;
    bool supportsDiarization = false;
    bool supportsTimestamps = false;
    bool supportsLanguageDetection = false;
    QStringList supportedLanguages;
    bool supportsCustomVocabulary = false;
    bool operator==(const TranscriptionCapabilities&) const = default;
};

// One model a provider offers. The model-description members (provider, access type, presentation
// texts and ratings, the two flags) are filled by make() from the stored fields.
struct DirectTranscriptionModel {
    QString id;
    QString uniqueId;
    QString displayName;
    QString providerString; // a provider id, such as "deepgram"
    QStringList supportedLanguages;
    TranscriptionCapabilities capabilities;

    // The provider of providerString, or OpenAI when it names none.
    AIProvider provider = AIProvider::openai;
    ModelAccessType accessType = ModelAccessType::direct;
    std::optional<QString> description{};
    std::optional<double> accuracyRating{};
    std::optional<double> speedRating{};
    std::optional<double> intelligenceRating{};
    bool supportsStreaming = false;
    bool supportsDiarization = false;

    // Without a unique id, the id.
    static DirectTranscriptionModel make(QString id, QString displayName, QString provider,
        QStringList supportedLanguages, TranscriptionCapabilities capabilities,
        std::optional<QString> uniqueId = std::nullopt);

    AIProvider displayProvider() const { return provider; }
    bool operator==(const DirectTranscriptionModel&) const = default;
};

// The failures of direct transcription, with the texts the user sees.
class DirectTranscriptionError : public Error {
public:
    enum class Kind {
        networkError,
        apiError,
        configurationError,
        unsupportedFeature,
        missingAPIKey,
        invalidAudioFormat,
        fileTooLarge,
        processingTimeout,
        invalidResponse,
    };

    static DirectTranscriptionError networkError(std::exception_ptr underlying)
    {
        DirectTranscriptionError error(Kind::networkError);
        error.underlying = std::move(underlying);
        return error;
    }
    static DirectTranscriptionError apiError(qint64 statusCode, std::optional<QString> message)
    {
        DirectTranscriptionError error(Kind::apiError);
        error.statusCode = statusCode;
        error.message = std::move(message);
        return error;
    }
    static DirectTranscriptionError configurationError(QString text)
    {
        DirectTranscriptionError error(Kind::configurationError);
        error.message = std::move(text);
        return error;
    }
    static DirectTranscriptionError unsupportedFeature(TranscriptionFeature feature)
    {
        DirectTranscriptionError error(Kind::unsupportedFeature);
        error.feature = feature;
        return error;
    }
    explicit DirectTranscriptionError(Kind kind) : kind(kind) { }

    Kind kind;
    std::exception_ptr underlying; // networkError
    qint64 statusCode = 0; // apiError
    std::optional<QString> message{}; // apiError's message, configurationError's text
    TranscriptionFeature feature; // unsupportedFeature

    QString errorDescription() const override;
};

// Flattens any error into text for logs and crash reports.
namespace DirectTranscriptionErrorDiagnostics {

// The error inside a DirectTranscriptionError::networkError; any other error unchanged.
std::exception_ptr reportableError(std::exception_ptr error);
// "error_type", "ns_error_domain", "ns_error_code" and "localized_description" always; for a transport
// failure "url_error_code", "url_error_code_name" and the "failing_url_string" (without user info or query);
// for an error that wraps another the "underlying_…" three. Never fails.
QHash<QString, QString> context(std::exception_ptr error);

} // namespace DirectTranscriptionErrorDiagnostics

// A batch speech-to-text provider. Failures of transcribe() are DirectTranscriptionErrors; the model list
// and the key check may also throw DirectProviderError. The audio is bytes or a file (UploadBody::file), which
// is read as it is uploaded.
class TranscriptionProviding {
public:
    virtual ~TranscriptionProviding() = default;
    virtual QCoro::Task<DirectTranscriptionResult> transcribe(UploadBody audioData, DirectTranscriptionOptions options)
        = 0;
    virtual QCoro::Task<QList<DirectTranscriptionModel>> availableModels() = 0;
    virtual bool supportsFeature(TranscriptionFeature feature) const = 0;
    virtual TranscriptionCapabilities capabilities() const = 0;
    // True when the provider is usable with the key stored for it.
    virtual QCoro::Task<bool> validateAPIKey() = 0;
};

} // namespace orvix
