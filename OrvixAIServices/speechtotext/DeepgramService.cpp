/*
 * Sends recordings, key checks and model list requests to Deepgram over HTTP and turns the replies
 * into the application's types. Each network operation asks for the key first, builds an address
 * from the configured base, awaits the reply and judges its status before any decoding.
 * Transcription failures leave as DirectTranscriptionError or as what the failure report returns,
 * while the key check and the model list use DirectProviderError for their own failures. The model
 * list is folded, filtered and sorted here before availableModels() converts it.
 */
#include "speechtotext/DeepgramService.h"

#include "HttpRequest.h"
#include "languagemodels/DirectProviderError.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/ProviderEndpointOverrides.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"
#include "routing/StableSort.h"
#include "speechtotext/DeepgramResponse.h"
#include "speechtotext/TranscriptionFailureReport.h"

#include <QMap>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QUrlQuery>

#include <algorithm>

namespace orvix {

namespace {

// Built on first use; the language makes the setup of a local static happen once, even with
// several threads.
const Logger& deepgramLog()
{
    static const Logger logger(QStringLiteral("DeepgramService"));
    return logger;
}

// A separate logger of another type, which reportTranscriptionFailure takes for unexpected
// failures.
const AppLogger& deepgramReporter()
{
    static const AppLogger logger(QStringLiteral("DeepgramService"));
    return logger;
}

// Keywords beyond this number are dropped without an error.
constexpr int deepgramMaxKeywords = 100;

QNetworkRequest deepgramRequest(const QUrl& address, const QString& key, const QByteArray& contentType)
{
    QNetworkRequest request(address);
    // Deepgram expects the scheme word "Token" before the key, not "Bearer"; the space is part of
    // the format.
    request.setRawHeader("Authorization", "Token " + key.toUtf8());
    request.setRawHeader("Content-Type", contentType);
    return request;
}

} // namespace

QUrl DeepgramService::defaultBaseURL()
{
    // The public address is the fallback handed to the overrides, so another endpoint can be
    // configured without touching this class.
    return ProviderEndpointOverrides::current().resolve(
        AIProvider::Configurable::deepgram, QUrl(QStringLiteral("https://api.deepgram.com/v1")));
}

// The default Configuration calls defaultBaseURL(), so endpoint overrides are read once, at
// construction. A later change does not reach an existing service.
DeepgramService::DeepgramService(QNetworkAccessManager& session, APIKeyManaging& apiConfig)
    : DeepgramService(session, apiConfig, Configuration())
{
}

// The session and the key source are kept as references, so both must outlive the service and any
// task still running on it.
DeepgramService::DeepgramService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration)
    : m_session(session)
    , m_apiConfig(apiConfig)
    , m_configuration(std::move(configuration))
{
}

DeepgramService& DeepgramService::shared()
{
    // Declared before the service, so it is built first and destroyed last, and the service's
    // reference to it stays valid.
    static QNetworkAccessManager session;
    static DeepgramService service(session, installedAPIKeys());
    return service;
}

QString DeepgramService::normalizedModelName(const QString& model)
{
    // For example, " Deepgram/Nova-3 " becomes "nova-3".
    QString name = model.trimmed().toLower();
    // Cuts at the first slash only, so "a/b/c" becomes "b/c"; a name without a slash is kept
    // whole.
    const qsizetype slash = name.indexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    return name;
}

// Without a model the lookups get an empty name. Only streaming and diarization depend on the
// model; the other values are fixed for the provider. The size given here, 104857600 bytes, is
// separate from the configured limit that transcribe() enforces.
TranscriptionCapabilities DeepgramService::capabilities(const std::optional<QString>& model)
{
    const QString name = normalizedModelName(model.value_or(QString()));
    const AIProvider::Configurable provider = AIProvider::Configurable::deepgram;
    return TranscriptionCapabilities{
        .supportedFormats
        = {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("flac"),
            QStringLiteral("opus"), QStringLiteral("ogg"), QStringLiteral("webm"), QStringLiteral("mp4")},
        .maxFileSize = 100LL * 1024 * 1024,
        .supportsStreaming = TranscriptionModelCapabilities::supportsStreaming(name, provider),
        .supportsDiarization = TranscriptionModelCapabilities::supportsDiarization(name, provider),
        .supportsTimestamps = true,
        .supportsLanguageDetection = true,
        .supportedLanguages = {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("de"),
            QStringLiteral("it"), QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("ja"),
            QStringLiteral("ko"), QStringLiteral("zh"), QStringLiteral("ar"), QStringLiteral("hi"),
            QStringLiteral("nl"), QStringLiteral("tr"), QStringLiteral("pl"), QStringLiteral("sv"),
            QStringLiteral("da"), QStringLiteral("no"), QStringLiteral("fi")},
        .supportsCustomVocabulary = true,
    };
}

// Normalized first, so that a prefixed or differently cased name gets the same answer as the bare
// one.
bool DeepgramService::supportsDirectRealtime(const QString& model) const
{
    return TranscriptionModelCapabilities::supportsStreaming(
        normalizedModelName(model), AIProvider::Configurable(AIProvider::Configurable::deepgram));
}

std::unique_ptr<DirectRealtimeTranscriptionClient> DeepgramService::makeDirectRealtimeClient(const QString& model)
{
    // A model that does not stream gives a null pointer rather than an exception, so the caller
    // has to test the result.
    if (!supportsDirectRealtime(model))
        return nullptr;
    return std::make_unique<DeepgramDirectRealtimeTranscriptionClient>();
}

QUrl DeepgramService::endpoint(const QString& path) const
{
    // Works on a copy, leaving the configured base as it is. The path is appended as text: "/v1"
    // and "/listen" give "/v1/listen", so the argument has to bring its own leading slash.
    QUrl address = m_configuration.baseURL;
    address.setPath(address.path() + path);
    return address;
}

QUrl DeepgramService::transcriptionURL(const DirectTranscriptionOptions& options) const
{
    // The same fallback as in the result's metadata, so the model reported is the model requested.
    const QString model = options.model.value_or(QString(deepgramDefaultModel));
    QUrlQuery query;
    const auto add = [&query](const QString& name, const QString& value) {
        // Percent-encoded in full, so that a value (a keyword the user typed) cannot add items of its own.
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("model"), model);
    // "auto" in any letter case means that no language is sent at all.
    if (options.language && options.language->toLower() != u"auto")
        add(QStringLiteral("language"), *options.language);
    if (options.enableDiarization)
        add(QStringLiteral("diarize"), QStringLiteral("true"));
    // Timestamps bring punctuation and utterances with them, as two separate switches of the
    // request.
    if (options.enableTimestamps) {
        add(QStringLiteral("punctuate"), QStringLiteral("true"));
        add(QStringLiteral("utterances"), QStringLiteral("true"));
    }
    add(QStringLiteral("smart_format"), QStringLiteral("true"));
    // Requested regardless of the options, because speaker segments are built from the paragraphs
    // of the reply.
    add(QStringLiteral("paragraphs"), QStringLiteral("true"));
    add(QStringLiteral("profanity_filter"), QStringLiteral("false"));

    if (options.keywords && !options.keywords->isEmpty()) {
        // Used only to recognize the model family; the query carries the name as the options give
        // it.
        const QString normalized = normalizedModelName(model);
        // The request still goes out for whisper models, just without the keywords.
        if (normalized.startsWith(u"whisper")) {
            deepgramLog().info(QStringLiteral("Skipping keyword params for Deepgram whisper model '%1'").arg(model));
        } else {
            // The parameter name depends on the family: "nova-3-general" gets "keyterm", while
            // "nova-2" gets "keywords".
            const QString name = normalized.startsWith(u"nova-3") || normalized.startsWith(u"flux")
                ? QStringLiteral("keyterm")
                : QStringLiteral("keywords");
            // mid() stops at the end of the list, so 130 keywords become the first 100 and 3 stay
            // 3.
            const QStringList taken = options.keywords->mid(0, deepgramMaxKeywords);
            // Each keyword becomes an item of its own under the same name, so the query repeats
            // the parameter.
            for (const QString& keyword : taken)
                add(name, keyword);
            deepgramLog().info(QStringLiteral("Added %1 %2 params to Deepgram request").arg(taken.size()).arg(name));
        }
    }
    QUrl address = endpoint(QStringLiteral("/listen"));
    address.setQuery(query);
    return address;
}

// Both parameters are taken by value because the coroutine can be suspended after the caller's own
// objects are gone.
QCoro::Task<DirectTranscriptionResult> DeepgramService::transcribe(
    UploadBody audioData, DirectTranscriptionOptions options)
{
    // Checked before anything else, so a missing key is reported even for a recording that is also
    // too large.
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::deepgram);
    if (!key)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::missingAPIKey);
    // A recording of exactly the limit is still sent; one byte more is refused before any network
    // traffic.
    if (audioData.size() > m_configuration.maxAudioBytes)
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::fileTooLarge);
    deepgramLog().info(QStringLiteral("Starting Deepgram transcription, audio size: %1 bytes").arg(audioData.size()));

    const QUrl address = transcriptionURL(options);
    if (!address.isValid())
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
    // Read before the body is moved into the request, since the failure report below still needs
    // the size.
    const qsizetype audioSize = audioData.size();
    try {
        // Gives up the audio: after the move, audioData must not be relied on again in this
        // function.
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session,
            deepgramRequest(address, *key, "application/octet-stream"), "POST", std::move(audioData),
            HttpRequestOptions{.timeout = m_configuration.transcriptionTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        // Anything but 200 is an error here, other 2xx codes included. The logging helper also
        // returns the text that goes into the exception.
        if (response.statusCode != 200) {
            const std::optional<QString> text
                = logProviderAPIError(deepgramLog(), QStringLiteral("Deepgram"), response);
            throw DirectTranscriptionError::apiError(response.statusCode, text);
        }
        // A body that fails to decode throws inside the try block and ends up in the last handler.
        const DeepgramResponse decoded = decodeJson<DeepgramResponse>(response.body);
        co_return makeTranscriptionResult(decoded, options);
    } catch (const DirectTranscriptionError&) {
        // Covers the status error above and an invalidResponse from the conversion. This handler
        // has to stand before the catch-all, or these finished errors would be reported a second
        // time as unexpected ones.
        throw;
    } catch (const NotHttpResponseError&) {
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
    } catch (...) {
        // The helper returns the error to throw, built from the current exception and the
        // request's details, so the caller sees that instead of the raw failure.
        throw reportTranscriptionFailure(deepgramReporter(), QStringLiteral("Deepgram"), QStringLiteral("deepgram"),
            std::current_exception(), options, audioSize, address);
    }
}

// Posts an empty body to the transcription endpoint and judges the key by the status alone; the
// reply is not decoded.
QCoro::Task<bool> DeepgramService::validateAPIKey()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::deepgram);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // Declared outside the try block so that the status can be judged after the handlers, which
    // then see transport failures only.
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session,
            deepgramRequest(endpoint(QStringLiteral("/listen")), *key, "application/octet-stream"), "POST",
            QByteArray(), HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError& error) {
        deepgramLog().error(QStringLiteral("Failed to validate Deepgram API key: %1").arg(error.errorDescription()));
        throw DirectProviderError(DirectProviderError::Kind::invalidResponse);
    } catch (...) {
        deepgramLog().error(
            QStringLiteral("Failed to validate Deepgram API key: %1").arg(describeError(std::current_exception())));
        // Logged and passed on unchanged, so a network failure never reads as a rejected key.
        throw;
    }
    // A failing server says nothing about the key.
    if (response.statusCode >= 500)
        throw DirectProviderError::apiError(response.statusCode, response.utf8Body());
    // Since no audio was sent, a complaint about the request itself is expected and still counts
    // as acceptance: 400 gives true, 401 gives false.
    co_return response.statusCode != 401;
}

QCoro::Task<QList<DeepgramService::DeepgramModel>> DeepgramService::fetchModels()
{
    const std::optional<QString> key = m_apiConfig.getAPIKey(AIProvider::Configurable::deepgram);
    if (!key)
        throw DirectProviderError(DirectProviderError::Kind::missingAPIKey);
    // Lives outside the try block because the folding below works on it after the handlers.
    ModelsResponse decoded;
    try {
        deepgramLog().info(QStringLiteral("Fetching Deepgram models..."));
        QCoro::Task<HttpResponse> sending = sendHttpRequest(m_session,
            deepgramRequest(endpoint(QStringLiteral("/models")), *key, "application/json"), "GET", QByteArray(),
            HttpRequestOptions{.timeout = m_configuration.requestTimeout, .carriesCredential = true});
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            const std::optional<QString> text
                = logProviderAPIError(deepgramLog(), QStringLiteral("Deepgram"), response);
            // Thrown inside the try block, so the catch-all below logs it once more and rethrows
            // it unchanged.
            throw DirectProviderError::apiError(response.statusCode, text);
        }
        decoded = decodeJson<ModelsResponse>(response.body);
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        deepgramLog().error(QStringLiteral("Failed to fetch Deepgram models: %1").arg(error.errorDescription()));
        throw error;
    } catch (...) {
        deepgramLog().error(
            QStringLiteral("Failed to fetch Deepgram models: %1").arg(describeError(std::current_exception())));
        throw;
    }

    // One model per canonical name: the first entry's fields with the languages of all of them.
    QList<DeepgramModel> folded;
    // Maps a canonical name to its position in both folded and languages. The two lists grow
    // together, so that one index fits both.
    QHash<QString, qsizetype> index;
    QList<QSet<QString>> languages;
    for (const DeepgramModel& entry : decoded.stt) {
        auto found = index.constFind(entry.canonical_name);
        // For example, "nova-3" listed with "en" and again with "en" and "es" ends as one entry
        // whose set holds "en" and "es".
        if (found == index.cend()) {
            index.insert(entry.canonical_name, folded.size());
            folded.append(entry);
            languages.append(QSet<QString>(entry.languages.cbegin(), entry.languages.cend()));
        } else {
            for (const QString& language : entry.languages)
                languages[*found].insert(language);
        }
    }
    // The first number counts models before the family filter below, so it can exceed the number
    // returned.
    deepgramLog().info(QStringLiteral("Successfully fetched %1 unique Deepgram models (deduplicated from %2)")
                           .arg(folded.size())
                           .arg(decoded.stt.size()));

    QList<DeepgramModel> kept;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        DeepgramModel& model = folded[i];
        // The prefix test is case-sensitive and lets variants such as "nova-3-medical" through.
        if (!model.canonical_name.startsWith(u"nova-3") && !model.canonical_name.startsWith(u"whisper"))
            continue;
        // A set has no fixed order, so the languages are sorted next; otherwise the same reply
        // could give lists in different orders.
        model.languages = QStringList(languages[i].cbegin(), languages[i].cend());
        std::sort(model.languages.begin(), model.languages.end());
        kept.append(model);
    }
    // Compares the names users see, not the canonical ones; entries with equal names keep their
    // order from the reply.
    stableSortIndirect(
        kept, [](const DeepgramModel& a, const DeepgramModel& b) { return displayName(a) < displayName(b); });
    co_return kept;
}

QString DeepgramService::displayName(const DeepgramModel& model)
{
    // Holds the names the general rule below would render differently: it turns "nova-2" into
    // "Nova-2" and cannot split "phonecall" into two words.
    static const QHash<QString, QString> names{
        {QStringLiteral("nova-2"), QStringLiteral("Nova 2")},
        {QStringLiteral("nova-3"), QStringLiteral("Nova 3")},
        {QStringLiteral("nova-medical"), QStringLiteral("Nova Medical")},
        {QStringLiteral("nova-phonecall"), QStringLiteral("Nova Phone Call")},
        {QStringLiteral("nova-conversational"), QStringLiteral("Nova Conversational")},
        {QStringLiteral("enhanced"), QStringLiteral("Enhanced")},
        {QStringLiteral("base"), QStringLiteral("Base")},
    };
    const auto found = names.constFind(model.canonical_name);
    if (found != names.cend())
        return *found;
    // Each word's first letter in upper case and the rest in lower case; words begin after any non-letter.
    QString name = model.canonical_name.toLower();
    // Starts true so that the first character counts as the start of a word. Separators are kept
    // as they are: "nova-3-general" becomes "Nova-3-General".
    bool wordStart = true;
    for (QChar& c : name) {
        // A digit also ends the start of a word, so the letter after it stays lower case: "v2b"
        // becomes "V2b".
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name;
}

QCoro::Task<QList<DirectTranscriptionModel>> DeepgramService::availableModels()
{
    QCoro::Task<QList<DeepgramModel>> fetching = fetchModels();
    // Errors from fetchModels() pass straight through to the caller, and its order is kept in the
    // list built below.
    const QList<DeepgramModel> models = co_await std::move(fetching);
    QList<DirectTranscriptionModel> result;
    result.reserve(models.size());
    for (const DeepgramModel& model : models) {
        // The canonical name fills both the first and the last argument and also selects the
        // capabilities, so each model carries its own streaming and diarization flags.
        result.append(DirectTranscriptionModel::make(model.canonical_name, displayName(model),
            QStringLiteral("deepgram"), model.languages, capabilities(model.canonical_name), model.canonical_name));
    }
    co_return result;
}

} // namespace orvix
