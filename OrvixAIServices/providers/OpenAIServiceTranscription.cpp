// OpenAIService's speech-to-text side: one whole recording uploaded to "/audio/transcriptions", its answer in
// one of three shapes, the transcription models and the fixed feature answers.

#include "providers/OpenAIService.h"

#include "HttpRequest.h"
#include "MultipartFormWriter.h"
#include "UnicodeText.h"
#include "languagemodels/DirectProviderError.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "speechtotext/ElevenLabsService.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QHash>

namespace orvix {

namespace {

// None of the three answer shapes carries a score, so this constant is set on every result and
// speaker segment built here. It says nothing about a particular recording.
constexpr double openAITranscriptionConfidence = 0.95;
// Counted in the pieces unicode::graphemes returns, not in QChars or bytes, and applied to whisper
// models alone.
constexpr qsizetype openAIWhisperPromptLimit = 896;

const Logger& openAITranscriptionLog()
{
    static const Logger logger(QStringLiteral("OpenAIService"));
    return logger;
}

const AppLogger& openAITranscriptionReporter()
{
    static const AppLogger logger(QStringLiteral("OpenAIService"));
    return logger;
}

const QStringList& openAIModelLanguages()
{
    static const QStringList languages{"en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh", "ar", "hi"};
    return languages;
}

const QStringList& openAICapabilityLanguages()
{
    // The twelve model languages plus five more. capabilities() reports these seventeen, while
    // availableModels() passes each model the shorter list beside a capability record that still
    // holds the longer one.
    static const QStringList languages = openAIModelLanguages() + QStringList{"cs", "nl", "pl", "sv", "tr"};
    return languages;
}

const QStringList& openAIAudioFormats()
{
    static const QStringList formats{"mp3", "mp4", "mpeg", "mpga", "m4a", "wav", "webm"};
    return formats;
}

// The shortest text that reads back as the same number, whole numbers with ".0".
QString openAITemperatureText(double value)
{
    // 0.7 gives "0.7" and is left alone, while 1 gives "1" and becomes "1.0". The letter tests
    // keep ".0" off exponent forms such as "1e-05" and off "nan" and "inf".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// Decides what prompt, if any, goes into the form. An empty result has two causes, a prompt that
// is absent or blank and a model that takes none, so transcriptionBody() checks the model again
// before it logs a skipped prompt.
std::optional<QString> OpenAIService::preparedTranscriptionPrompt(
    const std::optional<QString>& prompt, const QString& model) const
{
    if (!prompt || isDiarizationModel(model))
        return std::nullopt;
    const QString trimmed = prompt->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString id = normalizedModelID(model);
    // The substring test lets longer ids that contain "whisper" share the limit. It works on the
    // normalized id, while the log names the model as it was passed in.
    if (id == u"whisper-1" || id.contains(u"whisper")) {
        const QStringList characters = unicode::graphemes(trimmed);
        // Cutting between graphemes keeps an accent or a joined emoji whole. A prompt of 1000
        // graphemes keeps its first 896, and one of exactly 896 is sent uncut; the size test also
        // keeps first() within its range.
        if (characters.size() > openAIWhisperPromptLimit) {
            openAITranscriptionLog().info(
                QStringLiteral("Truncating transcription prompt for %1 model %2 from %3 to %4 characters")
                    .arg(m_provider.displayName(), model)
                    .arg(characters.size())
                    .arg(openAIWhisperPromptLimit));
            return characters.first(openAIWhisperPromptLimit).join(QString());
        }
    }
    // Other models get the trimmed prompt at any length.
    return trimmed;
}

// Builds the multipart form for one upload. The boundary must be the one transcribe() writes into
// the Content-Type header, or the server cannot find where the parts begin and end.
UploadBody OpenAIService::transcriptionBody(
    const UploadBody& audioData, const DirectTranscriptionOptions& options, const QByteArray& boundary) const
{
    const QString model = transcriptionModelID(options);
    const bool diarizing = isDiarizationModel(model);
    MultipartFormWriter form(boundary);
    // The name carries only a plain extension, so that it cannot break out of its header.
    const std::optional<QString> extension = ElevenLabsService::uploadFileExtension(options.audioFormat);
    // Without a usable extension the part is named just "audio", and the content type is looked up
    // from the same empty extension, so name and type agree.
    form.addFile(QStringLiteral("file"), extension ? QStringLiteral("audio.") + *extension : QStringLiteral("audio"),
        ElevenLabsService::audioContentType(extension), audioData);
    form.addField(QStringLiteral("model"), model);
    // "auto" in any letter case means no field at all, which leaves the language to the service.
    // Any other value is sent exactly as given.
    if (options.language && options.language->toLower() != u"auto")
        form.addField(QStringLiteral("language"), *options.language);
    // Diarization wins over timestamps. transcribe() picks the record to decode by the same two
    // tests in the same order, so a change here needs the matching change there.
    form.addField(QStringLiteral("response_format"),
        diarizing                      ? QStringLiteral("diarized_json")
            : options.enableTimestamps ? QStringLiteral("verbose_json")
                                       : QStringLiteral("json"));
    if (diarizing)
        form.addField(QStringLiteral("chunking_strategy"), QStringLiteral("auto"));
    if (options.temperature)
        form.addField(QStringLiteral("temperature"), openAITemperatureText(*options.temperature));
    const std::optional<QString> prompt = preparedTranscriptionPrompt(options.prompt, model);
    // Logged only when the caller did give a prompt and the model is the reason it was dropped; a
    // blank prompt for another model is left out silently.
    if (!prompt && options.prompt && diarizing)
        openAITranscriptionLog().info(
            QStringLiteral("Skipping prompt because OpenAI diarization models do not support it"));
    if (prompt)
        form.addField(QStringLiteral("prompt"), *prompt);
    return form.uploadBody();
}

// Flattens the words of all segments into one list in answer order. The language is the one the
// service reports, not the one that was asked for.
DirectTranscriptionResult OpenAIService::verboseTranscriptionResult(
    const OpenAIVerboseTranscriptionResponse& response, const QString& model) const
{
    std::optional<QList<DirectTranscriptionWord>> words;
    if (response.segments) {
        // Segments that are present but hold no words give an empty list, whereas an answer
        // without segments leaves the word list unset.
        words.emplace();
        for (const OpenAISegment& segment : *response.segments) {
            for (const OpenAIWord& word : segment.words.value_or(QList<OpenAIWord>()))
                words->append(DirectTranscriptionWord{word.text, word.start, word.end});
        }
    }
    return DirectTranscriptionResult::make(response.text, openAITranscriptionConfidence, response.duration,
        std::nullopt, response.language, std::move(words), std::nullopt,
        QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("provider"), m_provider.rawValue()}});
}

// Turns the service's speaker labels into stable numbers, counted in order of first appearance.
// This answer shape has no language of its own, so the requested one is passed in and stored
// unchanged, which may be "auto" or nothing.
DirectTranscriptionResult OpenAIService::diarizedTranscriptionResult(
    const OpenAIDiarizedTranscriptionResponse& response, const QString& model,
    const std::optional<QString>& language) const
{
    // Maps an upper-cased label to its zero-based number. Labels "speaker_b", "A", "B" give the
    // keys B, A, B and the numbers 0, 1, 0, shown as Speaker 1, Speaker 2, Speaker 1.
    QHash<QString, qint64> numbers;
    QList<DirectSpeakerSegment> segments;
    for (const OpenAIDiarizedSegment& segment : response.segments.value_or(QList<OpenAIDiarizedSegment>())) {
        QString label = segment.speaker.value_or(QString()).trimmed();
        // A segment without a label gets no entry and uses up no number; the full text of the
        // answer is passed on regardless.
        if (label.isEmpty())
            continue;
        if (label.toLower().startsWith(u"speaker")) {
            // Seven is the length of "speaker", so "speaker_0" leaves "_0" and then "0". A bare
            // "Speaker" leaves nothing and keeps its whole label as the key.
            QString rest = label.mid(7);
            const auto separator = [](QChar c) { return c == u' ' || c == u'_' || c == u'-'; };
            while (!rest.isEmpty() && separator(rest.front()))
                rest.remove(0, 1);
            while (!rest.isEmpty() && separator(rest.back()))
                rest.chop(1);
            if (!rest.isEmpty())
                label = rest;
        }
        const QString key = label.toUpper();
        // The argument numbers.size() is read before the insertion takes effect, so the first
        // label gets 0 and each new one the next number.
        const qint64 number = numbers.contains(key) ? numbers.value(key) : numbers.insert(key, numbers.size()).value();
        segments.append(DirectSpeakerSegment{.speakerId = QString::number(number),
            .speakerName = QStringLiteral("Speaker %1").arg(number + 1),
            .text = segment.text.trimmed(),
            .startTime = segment.start,
            .endTime = segment.end,
            .confidence = openAITranscriptionConfidence});
    }
    // No labelled segment at all is reported as an unset value rather than an empty list.
    std::optional<QList<DirectSpeakerSegment>> speakerSegments;
    if (!segments.isEmpty())
        speakerSegments = std::move(segments);
    return DirectTranscriptionResult::make(response.text, openAITranscriptionConfidence, response.duration,
        std::nullopt, language, std::nullopt, std::move(speakerSegments),
        QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("provider"), m_provider.rawValue()}});
}

QCoro::Task<DirectTranscriptionResult> OpenAIService::transcribe(
    UploadBody audioData, DirectTranscriptionOptions options)
{
    // The key and size checks stand before the try block, so their errors reach the caller
    // directly and nothing is uploaded.
    const std::optional<QString> key = m_apiConfig.getAPIKey(m_provider);
    if (!key)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::missingAPIKey);
    // A recording of exactly maxAudioBytes is still accepted.
    if (audioData.size() > maxAudioBytes)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::fileTooLarge);
    const QString providerName = m_provider.displayName();
    openAITranscriptionLog().info(
        QStringLiteral("Starting %1 transcription, audio size: %2 bytes").arg(providerName).arg(audioData.size()));

    const QString model = transcriptionModelID(options);
    const bool diarized = isDiarizationModel(model);
    // Must stay in step with the response format chosen in transcriptionBody(): a diarization
    // model ignores the timestamp option.
    const bool verbose = !diarized && options.enableTimestamps;
    const QString path = QStringLiteral("/audio/transcriptions");
    // Used only for the failure report; the upload itself is built by request() from the path.
    const QUrl address(m_baseURL + path);
    const qsizetype audioSize = audioData.size();
    try {
        // A configured function can supply the boundary, which makes the body predictable;
        // otherwise each upload gets a new one.
        const QByteArray boundary
            = m_configuration.boundary ? m_configuration.boundary() : MultipartFormWriter::newBoundary();
        // A recording given as a file is read as the body goes out, and bytes in memory are shared: the body
        // holds no copy of the audio.
        UploadBody body = transcriptionBody(audioData, options, boundary);
        QNetworkRequest upload = request(path, *key, m_configuration.transcriptionTimeout);
        upload.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session, upload, "POST", std::move(body),
            HttpRequestOptions{.timeout = m_configuration.transcriptionTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        // Only 200 counts as success, so any other status, even another 2xx, ends as an API error
        // with the text taken from the answer.
        if (response.statusCode != 200) {
            const std::optional<QString> text = logProviderAPIError(
                openAITranscriptionLog(), providerName + QStringLiteral(" transcription"), response);
            throw DirectTranscriptionError::apiError(response.statusCode, text);
        }
        if (diarized)
            co_return diarizedTranscriptionResult(
                decodeJson<OpenAIDiarizedTranscriptionResponse>(response.body), model, options.language);
        if (verbose)
            co_return verboseTranscriptionResult(decodeJson<OpenAIVerboseTranscriptionResponse>(response.body), model);
        const auto plain = decodeJson<OpenAITranscriptionResponse>(response.body);
        co_return DirectTranscriptionResult::make(plain.text, openAITranscriptionConfidence, std::nullopt, std::nullopt,
            options.language, std::nullopt, std::nullopt,
            QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("provider"), m_provider.rawValue()}});
    } catch (const DirectTranscriptionError&) {
        // Passes on the API error thrown above as it is; without this clause the last handler
        // would turn it into a failure report.
        throw;
    } catch (const NotHttpResponseError&) {
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
    } catch (...) {
        // Everything else, such as a network failure or an answer that does not decode, ends here.
        // The copy carries the resolved model, so the report names what was sent even if the
        // options named another or none.
        DirectTranscriptionOptions reported = options;
        reported.model = model;
        throw reportTranscriptionFailure(openAITranscriptionReporter(), providerName, m_provider.rawValue(),
            std::current_exception(), reported, audioSize, address);
    }
}

QCoro::Task<QList<OpenAIModel>> OpenAIService::fetchTranscriptionModels()
{
    QCoro::Task<QList<OpenAIModel>> fetching = fetchModels();
    const QList<OpenAIModel> models = co_await std::move(fetching);
    QList<OpenAIModel> kept;
    for (const OpenAIModel& model : models) {
        // Case-sensitive substrings: "whisper-1" and "gpt-4o-transcribe" stay, "gpt-4o" goes. The
        // order of fetchModels() is kept.
        if (model.id.contains(u"whisper") || model.id.contains(u"transcribe"))
            kept.append(model);
    }
    co_return kept;
}

QCoro::Task<QList<DirectTranscriptionModel>> OpenAIService::availableModels()
{
    QCoro::Task<QList<OpenAIModel>> fetching = fetchTranscriptionModels();
    const QList<OpenAIModel> models = co_await std::move(fetching);
    QList<DirectTranscriptionModel> result;
    for (const OpenAIModel& model : models) {
        // Starts from the service-wide answer, where streaming is off and diarization is on, and
        // then replaces both with what holds for this model id.
        TranscriptionCapabilities modelCapabilities = capabilities();
        modelCapabilities.supportsStreaming = TranscriptionModelCapabilities::supportsStreaming(
            model.id, std::optional<AIProvider::Configurable>(m_provider));
        modelCapabilities.supportsDiarization = TranscriptionModelCapabilities::supportsDiarization(
            model.id, std::optional<AIProvider::Configurable>(m_provider));
        result.append(DirectTranscriptionModel::make(model.id, displayName(model.id), m_provider.rawValue(),
            openAIModelLanguages(), modelCapabilities, model.id));
    }
    co_return result;
}

bool OpenAIService::supportsFeature(TranscriptionFeature feature) const
{
    // Features are opted in by name, so one added to the enumeration later is refused until it is
    // listed here.
    switch (feature.value()) {
    case TranscriptionFeature::diarization:
    case TranscriptionFeature::timestamps:
    case TranscriptionFeature::languageDetection:
    case TranscriptionFeature::customVocabulary:
        return true;
    default:
        return false;
    }
}

TranscriptionCapabilities OpenAIService::capabilities() const
{
    // Describes the service as a whole; for a single model, the streaming and diarization values
    // from availableModels() are the ones to use.
    return TranscriptionCapabilities{.supportedFormats = openAIAudioFormats(),
        .maxFileSize = maxAudioBytes,
        .supportsStreaming = false,
        .supportsDiarization = true,
        .supportsTimestamps = true,
        .supportsLanguageDetection = true,
        .supportedLanguages = openAICapabilityLanguages(),
        .supportsCustomVocabulary = true};
}

} // namespace orvix
