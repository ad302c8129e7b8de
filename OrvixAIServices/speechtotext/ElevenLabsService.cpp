/*
 * Sends recorded audio to ElevenLabs as a multipart form and hands the decoded answer to
 * makeTranscriptionResult. The same service checks the user's key, describes the built-in models
 * and creates the realtime client. Each request reads the key anew from the key manager, takes its
 * address from the configured base URL and goes out through one shared network manager.
 * Transcription failures leave as DirectTranscriptionError or as what the failure report returns,
 * while the key check and the model listing use DirectProviderError for their own errors.
 */
#include "speechtotext/ElevenLabsService.h"

#include "HttpRequest.h"
#include "MultipartFormWriter.h"
#include "languagemodels/DirectProviderError.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"
#include "speechtotext/ElevenLabsResponse.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

namespace orvix {

namespace {

const Logger& elevenLabsLog()
{
    static const Logger logger(QStringLiteral("ElevenLabsService"));
    return logger;
}

// Separate from elevenLabsLog: this one goes to reportTranscriptionFailure for unexpected errors,
// the other takes the ordinary progress and error lines.
const AppLogger& elevenLabsReporter()
{
    static const AppLogger logger(QStringLiteral("ElevenLabsService"));
    return logger;
}

const QList<ElevenLabsService::ElevenLabsModel::Language>& elevenLabsModelLanguages()
{
    static const QList<ElevenLabsService::ElevenLabsModel::Language> languages{{"en", "English"}, {"es", "Spanish"},
        {"fr", "French"}, {"de", "German"}, {"it", "Italian"}, {"pt", "Portuguese"}, {"ru", "Russian"},
        {"ja", "Japanese"}, {"ko", "Korean"}, {"zh", "Chinese"}, {"ar", "Arabic"}, {"hi", "Hindi"}, {"nl", "Dutch"},
        {"pl", "Polish"}, {"cs", "Czech"}, {"tr", "Turkish"}};
    return languages;
}

const QStringList& elevenLabsLanguages()
{
    // Derived once from the models' language table, so a language added there also appears in the
    // capabilities.
    static const QStringList codes = [] {
        QStringList list;
        for (const auto& language : elevenLabsModelLanguages())
            list.append(language.languageId);
        return list;
    }();
    return codes;
}

} // namespace

// The default already contains the version path, and endpoint appends to it. An override therefore
// has to supply the complete base, path included.
QUrl ElevenLabsService::defaultBaseURL()
{
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::elevenlabs, QUrl(QStringLiteral("https://api.elevenlabs.io/v1")));
}

ElevenLabsService::ElevenLabsService(QNetworkAccessManager& session, APIKeyManaging& apiConfig)
    : ElevenLabsService(session, apiConfig, Configuration())
{
}

// The network manager cannot be copied and is held by reference, so it must outlive the service
// and any transcription still running.
ElevenLabsService::ElevenLabsService(
    QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration)
    : m_session(session)
    , m_apiConfig(apiConfig)
    , m_configuration(std::move(configuration))
{
}

ElevenLabsService& ElevenLabsService::shared()
{
    // Declared before the service so that it is destroyed after it. A network manager belongs to
    // the thread that creates it, so the first call decides which thread can use the shared
    // service.
    static QNetworkAccessManager session;
    static ElevenLabsService service(session, installedAPIKeys());
    return service;
}

// The ids are compared as literals in supportsDirectRealtime and capabilities, so renaming one
// here means changing it there as well. availableModels passes on the id, name and languages; the
// remaining fields do not reach its result.
const QList<ElevenLabsService::ElevenLabsModel>& ElevenLabsService::builtInModels()
{
    static const QList<ElevenLabsModel> models{
        {.modelId = QStringLiteral("scribe_v2"),
            .name = QStringLiteral("Scribe v2"),
            .description = QStringLiteral("Production-ready batch speech-to-text model with speaker diarization"),
            .canDoTextToSpeech = true,
            .canDoVoiceConversion = true,
            .canUseSpeakerBoost = true,
            .servesProVoices = true,
            .canUseStyle = true,
            .canUseSpeechToSpeech = true,
            .tokenCostFactor = 1.0,
            .languages = elevenLabsModelLanguages(),
            .maxCharactersRequestFreeUser = 10'000,
            .maxCharactersRequestSubscribedUser = 100'000},
        {.modelId = QStringLiteral("scribe_v2_realtime"),
            .name = QStringLiteral("Scribe Realtime"),
            .description = QStringLiteral("Realtime speech-to-text model for low-latency transcription over WebSocket"),
            .tokenCostFactor = 1.0,
            .languages = elevenLabsModelLanguages(),
            .maxCharactersRequestFreeUser = 10'000,
            .maxCharactersRequestSubscribedUser = 100'000},
    };
    return models;
}

bool ElevenLabsService::supportsDirectRealtime(const QString& model) const
{
    return normalizedModelId(model) == u"scribe_v2_realtime";
}

std::unique_ptr<DirectRealtimeTranscriptionClient> ElevenLabsService::makeDirectRealtimeClient(const QString& model)
{
    // Callers must be ready for a null pointer, which is the answer for the batch model and for
    // unknown ids.
    if (!supportsDirectRealtime(model))
        return nullptr;
    return std::make_unique<ElevenLabsDirectRealtimeTranscriptionClient>();
}

// Reduces a model name to the bare lower-case id by cutting through the first slash: "
// ElevenLabs/Scribe_v2 " becomes "scribe_v2". Later slashes stay, so "a/b/c" becomes "b/c".
QString ElevenLabsService::normalizedModelId(const QString& model)
{
    QString id = model.toLower().trimmed();
    const qsizetype slash = id.indexOf(u'/');
    if (slash >= 0)
        id = id.mid(slash + 1);
    return id;
}

TranscriptionCapabilities ElevenLabsService::capabilities(const QString& model)
{
    const QString id = normalizedModelId(model);
    // Streaming and diarization depend on the exact id; an unknown model gets neither but shares
    // all the other values. The size limit equals 3 × 1024³ bytes and is information for callers:
    // transcribe checks the configuration's maxAudioBytes instead.
    return TranscriptionCapabilities{
        .supportedFormats = {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"),
            QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("webm")},
        .maxFileSize = 3'221'225'472,
        .supportsStreaming = id == u"scribe_v2_realtime",
        .supportsDiarization = id == u"scribe_v2",
        .supportsTimestamps = true,
        .supportsLanguageDetection = true,
        .supportedLanguages = elevenLabsLanguages(),
        .supportsCustomVocabulary = true,
    };
}

// Expects the extension in lower case and without a dot, as uploadFileExtension returns it. A
// missing or unlisted one gets the generic binary type rather than an error.
QByteArray ElevenLabsService::audioContentType(const std::optional<QString>& fileExtension)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("mpga"), "audio/mpeg"},
        {QStringLiteral("mpeg"), "audio/mpeg"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("mp4"), "audio/mp4"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("webm"), "audio/webm"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("oga"), "audio/ogg"},
        {QStringLiteral("flac"), "audio/flac"},
        {QStringLiteral("caf"), "audio/x-caf"},
    };
    if (!fileExtension)
        return "application/octet-stream";
    return types.value(*fileExtension, "application/octet-stream");
}

std::optional<QString> ElevenLabsService::uploadFileExtension(const std::optional<QString>& audioFormat)
{
    if (!audioFormat)
        return std::nullopt;
    // The extension becomes part of the file name in a form header, so only one to ten plain
    // letters or digits pass. " WAV " gives "wav", while ".wav" and "audio/wav" give none and the
    // file is then named just "audio".
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9]{1,10}$"));
    const QString extension = audioFormat->toLower().trimmed();
    if (!shape.match(extension).hasMatch())
        return std::nullopt;
    return extension;
}

UploadBody ElevenLabsService::transcriptionBody(
    const UploadBody& audioData, const DirectTranscriptionOptions& options, const QByteArray& boundary)
{
    MultipartFormWriter form(boundary);
    // The model goes out exactly as the caller wrote it, without normalizedModelId, so a prefixed
    // name keeps its prefix here.
    form.addField(QStringLiteral("model_id"), options.model.value_or(QString(elevenLabsDefaultModel)));
    const std::optional<QString> extension = uploadFileExtension(options.audioFormat);
    form.addFile(QStringLiteral("file"), extension ? QStringLiteral("audio.") + *extension : QStringLiteral("audio"),
        audioContentType(extension), audioData);
    // "auto" in any letter case means that no language field is sent, the same as no language at
    // all. Any other code is sent with its original letter case.
    if (options.language && options.language->toLower() != u"auto")
        form.addField(QStringLiteral("language_code"), *options.language);
    if (options.enableTimestamps)
        form.addField(QStringLiteral("timestamps_granularity"), QStringLiteral("word"));
    // Without this field the caller did not ask for speakers, and makeTranscriptionResult builds
    // no segments either, whatever labels come back.
    if (options.enableDiarization)
        form.addField(QStringLiteral("diarize"), QStringLiteral("true"));
    // Event tagging is switched off in the request; the cleaner still removes labels that turn up
    // inside the text.
    form.addField(QStringLiteral("tag_audio_events"), QStringLiteral("false"));
    return form.uploadBody();
}

QUrl ElevenLabsService::endpoint(const QString& path) const
{
    QUrl address = m_configuration.baseURL;
    // Plain concatenation: "/v1" and "/models" give "/v1/models". The argument must start with a
    // slash and the base must not end with one, or the slashes come out wrong.
    address.setPath(address.path() + path);
    return address;
}

QCoro::Task<DirectTranscriptionResult> ElevenLabsService::transcribe(
    UploadBody audioData, DirectTranscriptionOptions options)
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::elevenlabs);
    if (!key)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::missingAPIKey);
    // Checked before the form is built, so an oversized recording costs no network traffic.
    if (audioData.size() > m_configuration.maxAudioBytes)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::fileTooLarge);
    const QString model = options.model.value_or(QString(elevenLabsDefaultModel));
    elevenLabsLog().info(QStringLiteral("Starting ElevenLabs transcription, audio size: %1 bytes, model: %2, "
                                        "language: %3, timestamps: %4, diarization: %5")
                             .arg(audioData.size())
                             .arg(model, options.language.value_or(QStringLiteral("nil")),
                                 options.enableTimestamps ? QStringLiteral("true") : QStringLiteral("false"),
                                 options.enableDiarization ? QStringLiteral("true") : QStringLiteral("false")));

    const QUrl address = endpoint(QStringLiteral("/speech-to-text"));
    // Size and address are set outside the try block because the last handler needs them for its
    // report.
    const qsizetype audioSize = audioData.size();
    try {
        // The configuration can supply the boundary, which makes the request body predictable. The
        // same value must go into the body and the Content-Type header, or the server cannot split
        // the form.
        const QByteArray boundary
            = m_configuration.boundary ? m_configuration.boundary() : MultipartFormWriter::newBoundary();
        // A recording given as a file is read as the body goes out, and bytes in memory are shared: the body
        // holds no copy of the audio.
        UploadBody body = transcriptionBody(audioData, options, boundary);
        QNetworkRequest request(address);
        request.setRawHeader("xi-api-key", key->toUtf8());
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        // Uploads have their own timeout, apart from the requestTimeout that the key check uses.
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, request, "POST", std::move(body),
            HttpRequestOptions{.timeout = m_configuration.transcriptionTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        // Any status but 200 is a failure, other 2xx codes included. The error keeps the status
        // and the provider's text, so a caller can tell one refusal from another.
        if (response.statusCode != 200) {
            const std::optional<QString> text
                = logProviderAPIError(elevenLabsLog(), QStringLiteral("ElevenLabs"), response);
            throw DirectTranscriptionError::apiError(response.statusCode, text);
        }
        ElevenLabsTranscriptionResponse decoded;
        try {
            // A decoding failure is turned into invalidResponse right here, so it does not reach
            // the general handler below and its report.
            decoded = decodeJson<ElevenLabsTranscriptionResponse>(response.body);
        } catch (const DecodingError& error) {
            elevenLabsLog().error(
                QStringLiteral("Failed to decode ElevenLabs response: %1").arg(error.errorDescription()));
            elevenLabsLog().error(QStringLiteral("Response data: %1")
                                      .arg(response.utf8Body().value_or(QStringLiteral("unable to decode"))));
            throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
        }
        // The count and the duration are for the log line. An answer without tokens is logged as 0
        // seconds, whereas the result leaves its duration empty.
        qsizetype wordCount = 0;
        if (decoded.words) {
            for (const ElevenLabsWord& word : *decoded.words)
                wordCount += word.type == u"word" ? 1 : 0;
        }
        const double duration = decoded.words && !decoded.words->isEmpty() ? decoded.words->last().end : 0;
        elevenLabsLog().info(QStringLiteral(
            "ElevenLabs transcription successful, text length: %1, language: %2, duration: %3s, words: %4")
                                 .arg(decoded.text.size())
                                 .arg(decoded.language_code.value_or(QStringLiteral("nil")))
                                 .arg(duration, 0, 'f', 2)
                                 .arg(wordCount));
        co_return makeTranscriptionResult(decoded, options);
    } catch (const DirectTranscriptionError&) {
        // This handler has to come before the catch-all: errors that already have their final form
        // pass unchanged instead of being reported as unexpected.
        throw;
    } catch (const NotHttpResponseError&) {
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
    } catch (...) {
        // Everything else, such as a network failure or timeout, is passed to the report together
        // with the request's details, and the error it returns is thrown in place of the original.
        throw reportTranscriptionFailure(elevenLabsReporter(), QStringLiteral("ElevenLabs"),
            QStringLiteral("elevenlabs"), std::current_exception(), options, audioSize, address);
    }
}

// Tries the key on the model listing, which needs no audio. True means status 200, false any other
// status below 500; a missing key, a failed connection or a server error throws, so callers must
// handle three outcomes.
QCoro::Task<bool> ElevenLabsService::validateAPIKey()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::elevenlabs);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    HttpResponse response;
    try {
        QNetworkRequest request(endpoint(QStringLiteral("/models")));
        request.setRawHeader("xi-api-key", key->toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, request, "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        // Uses the provider error type, unlike transcribe, which reports the same condition as a
        // DirectTranscriptionError.
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        elevenLabsLog().error(
            QStringLiteral("Failed to validate ElevenLabs API key: %1").arg(error.errorDescription()));
        throw error;
    } catch (...) {
        elevenLabsLog().error(
            QStringLiteral("Failed to validate ElevenLabs API key: %1").arg(describeError(std::current_exception())));
        // Rethrows the original exception after logging, so the caller still sees its real type.
        throw;
    }
    // A failing server says nothing about the key.
    if (response.statusCode >= 500)
        throw DirectProviderError::apiError(response.statusCode, response.utf8Body());
    co_return response.statusCode == 200;
}

QCoro::Task<QList<DirectTranscriptionModel>> ElevenLabsService::availableModels()
{
    // No request is made, yet a key is required, so a user without one gets an error and not a
    // list of unusable models.
    if (!m_apiConfig.getAPIKey(AIProvider::Configurable::elevenlabs))
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    elevenLabsLog().info(QStringLiteral("Returning hardcoded ElevenLabs models..."));
    QList<DirectTranscriptionModel> models;
    for (const ElevenLabsModel& model : builtInModels()) {
        QStringList languages;
        for (const ElevenLabsModel::Language& language : model.languages)
            languages.append(language.languageId);
        // Capabilities are worked out per id, so the batch entry offers diarization and the
        // realtime entry offers streaming.
        models.append(DirectTranscriptionModel::make(model.modelId, model.name, QStringLiteral("elevenlabs"), languages,
            capabilities(model.modelId), model.modelId));
    }
    co_return models;
}

} // namespace orvix
