/*
 * Routes transcription work to the service of the chosen provider and gathers the models of all
 * transcribing providers into one list. getTranscriptionProvider() is the single switch from
 * provider to service, and its null answer is what marks a provider as unsupported in the methods
 * that use it. Listing starts one coroutine per provider and collects their results through a
 * stream, while the streaming and diarization lists filter that combined result. transcribe()
 * forwards a request and, for one kind of OpenAI size failure, repeats it with another model.
 */
#include "speechtotext/DirectTranscriptionService.h"

#include "SharedInstance.h"

#include "AsyncStream.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/GroqServices.h"
#include "providers/OpenAIService.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

namespace orvix {

namespace {

const AppLogger& directTranscriptionLog()
{
    static const AppLogger logger(QStringLiteral("DirectTranscriptionService"));
    return logger;
}

// Selects by declared capability, not by whether getTranscriptionProvider() knows the provider.
// One that has the capability but no case in that switch just contributes an empty list.
QList<AIProvider::Configurable> transcribingProviders()
{
    QList<AIProvider::Configurable> providers;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (provider.capabilities().contains(AIProvider::Capability::transcription))
            providers.append(provider);
    }
    return providers;
}

// One provider's listing, delivered when it finishes; a failure delivers nothing but a warning.
QCoro::Task<> listProviderModelsInto(QCoro::Task<QList<AIModel>> listing, AIProvider::Configurable provider,
    AsyncStream<QList<AIModel>>::Continuation continuation)
{
    QList<AIModel> models;
    try {
        models = co_await std::move(listing);
    } catch (...) {
        directTranscriptionLog().warning(QStringLiteral("Failed to fetch transcription models for %1: %2")
                                             .arg(provider.displayName(), describeError(std::current_exception())));
    }
    // Runs after a failure too, with an empty list. listModels() waits for one delivery per
    // provider, so skipping this would leave it waiting.
    continuation.yield(std::move(models));
}

} // namespace

DirectTranscriptionService::DirectTranscriptionService(APIKeyManaging& apiConfig, Providers providers)
    : m_apiConfig(apiConfig)
    , m_providers(providers)
{
}

DirectTranscriptionService& DirectTranscriptionService::shared()
{
    return SharedInstance<DirectTranscriptionService>::get("DirectTranscriptionService");
}

// The result may be null, and callers must check it before use. A new transcribing provider needs
// a case here as well as the capability that transcribingProviders() looks for.
TranscriptionProviding* DirectTranscriptionService::getTranscriptionProvider(AIProvider::Configurable provider) const
{
    switch (provider.value()) {
    case AIProvider::Configurable::openai:
        return m_providers.openai;
    case AIProvider::Configurable::deepgram:
        return m_providers.deepgram;
    case AIProvider::Configurable::elevenlabs:
        return m_providers.elevenlabs;
    case AIProvider::Configurable::groq:
        return m_providers.groq;
    default:
        return nullptr;
    }
}

// Wraps the description in the payload that getStreamingModels() and getDiarizationModels() later
// read back through transcriptionPayload(). Both flags come from the capabilities, not from the
// model's own copies of them.
AIModel DirectTranscriptionService::aiModel(const DirectTranscriptionModel& model)
{
    return TranscriptionModel{.id = model.id,
        .displayName = model.displayName,
        .provider = model.displayProvider(),
        .accessType = ModelAccessType::direct,
        .supportsStreaming = model.capabilities.supportsStreaming,
        .supportsDiarization = model.capabilities.supportsDiarization,
        .supportedLanguages = model.supportedLanguages,
        .accuracyRating = model.accuracyRating,
        .description = model.description,
        .speedRating = model.speedRating};
}

QCoro::Task<QList<AIModel>> DirectTranscriptionService::listModels(AIProvider::Configurable provider)
{
    TranscriptionProviding* service = getTranscriptionProvider(provider);
    // A provider without a key or a service yields an empty list and no error, so the combined
    // listing can ask every provider without checking first. A failure of the service itself does
    // propagate, and listProviderModelsInto() turns it into a warning.
    if (!m_apiConfig.hasAPIKey(provider) || !service)
        co_return QList<AIModel>();
    QCoro::Task<QList<DirectTranscriptionModel>> listing = service->availableModels();
    const QList<DirectTranscriptionModel> models = co_await std::move(listing);
    QList<AIModel> converted;
    converted.reserve(models.size());
    for (const DirectTranscriptionModel& model : models)
        converted.append(aiModel(model));
    co_return converted;
}

QCoro::Task<QList<AIModel>> DirectTranscriptionService::listModels()
{
    const QList<AIProvider::Configurable> providers = transcribingProviders();
    auto made = AsyncStream<QList<AIModel>>::makeStream();
    AsyncStream<QList<AIModel>> lists = std::move(made.first);
    // Every listing runs at once; each delivers its list when it finishes.
    for (const AIProvider::Configurable provider : providers)
        listProviderModelsInto(listModels(provider), provider, made.second);
    QList<AIModel> all;
    // Counts deliveries and doesn't match them to providers. Lists are joined as they arrive, so
    // the order of providers in the result can differ from call to call. An empty optional means
    // the stream has ended, and what was gathered so far is returned.
    for (qsizetype finished = 0; finished < providers.size(); ++finished) {
        QCoro::Task<std::optional<QList<AIModel>>> next = lists.next();
        const std::optional<QList<AIModel>> models = co_await std::move(next);
        if (!models)
            break;
        all += *models;
    }
    co_return all;
}

QList<AIProvider::Configurable> DirectTranscriptionService::getAvailableProviders() const
{
    QList<AIProvider::Configurable> available;
    for (const AIProvider::Configurable provider : transcribingProviders()) {
        if (m_apiConfig.hasAPIKey(provider))
            available.append(provider);
    }
    return available;
}

// Looks at the key alone and contacts nothing. isDirectTranscriptionAvailable() is the stronger
// test, since it has the service validate the key.
bool DirectTranscriptionService::isProviderAvailable(AIProvider::Configurable provider) const
{
    return m_apiConfig.hasAPIKey(provider);
}

// Each call runs a full listing of all transcribing providers and then filters it. The payload
// pointer is checked first because an AIModel need not hold a transcription model.
QCoro::Task<QList<AIModel>> DirectTranscriptionService::getStreamingModels()
{
    QCoro::Task<QList<AIModel>> listing = listModels();
    const QList<AIModel> models = co_await std::move(listing);
    QList<AIModel> streaming;
    for (const AIModel& model : models) {
        if (const TranscriptionModel* transcription = model.transcriptionPayload();
            transcription && transcription->supportsStreaming)
            streaming.append(model);
    }
    co_return streaming;
}

QCoro::Task<QList<AIModel>> DirectTranscriptionService::getDiarizationModels()
{
    QCoro::Task<QList<AIModel>> listing = listModels();
    const QList<AIModel> models = co_await std::move(listing);
    QList<AIModel> diarizing;
    for (const AIModel& model : models) {
        if (const TranscriptionModel* transcription = model.transcriptionPayload();
            transcription && transcription->supportsDiarization)
            diarizing.append(model);
    }
    co_return diarizing;
}

// Accepts ids with a routing prefix by dropping everything up to the first slash:
// "openai/gpt-4o-mini-transcribe" becomes "gpt-4o-mini-transcribe" and matches. Plain "gpt-4o"
// fails for lack of "transcribe", and "whisper-1" fails on the prefix, so the fallback model can't
// itself count as a GPT-4o one.
bool DirectTranscriptionService::isGPT4oTranscriptionModel(const std::optional<QString>& model)
{
    if (!model)
        return false;
    QString id = model->toLower().trimmed();
    if (id.isEmpty())
        return false;
    if (const qsizetype slash = id.indexOf(u'/'); slash >= 0)
        id = id.mid(slash + 1);
    return id.startsWith(u"gpt-4o") && id.contains(u"transcribe");
}

// The error must not be null, as rethrowing null is undefined. Only a DirectTranscriptionError can
// qualify; other exceptions are swallowed by the last handler and answer false.
bool DirectTranscriptionService::isFileSizeLimitError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DirectTranscriptionError& failure) {
        if (failure.kind == DirectTranscriptionError::Kind::fileTooLarge)
            return true;
        if (failure.kind != DirectTranscriptionError::Kind::apiError)
            return false;
        // 413 is the HTTP status for a body that is too large. Other statuses are judged by their
        // message: a 400 saying "Maximum content size exceeded" still counts, since the message is
        // lower-cased to match the phrases.
        if (failure.statusCode == 413)
            return true;
        const QString message = failure.message.value_or(QString()).toLower();
        for (const char* phrase :
            {"file too large", "maximum content size", "content size limit", "payload too large"}) {
            if (message.contains(QLatin1StringView(phrase)))
                return true;
        }
    } catch (...) {
    }
    return false;
}

// Makes at most two attempts. The second is made only for OpenAI, with a GPT-4o transcription
// model named in the options and a failure about file size; otherwise the first failure reaches
// the caller unchanged. A failure of the second attempt propagates as it is.
QCoro::Task<DirectTranscriptionResult> DirectTranscriptionService::transcribe(
    UploadBody audioData, AIProvider::Configurable provider, DirectTranscriptionOptions options)
{
    TranscriptionProviding* service = getTranscriptionProvider(provider);
    if (!service)
        throw DirectTranscriptionError::unsupportedFeature(TranscriptionFeature::batchProcessing);
    std::exception_ptr failure;
    try {
        // Audio and options are passed as copies here because the retry may need them again; the
        // second call can move them.
        QCoro::Task<DirectTranscriptionResult> transcribing = service->transcribe(audioData, options);
        co_return co_await std::move(transcribing);
    } catch (...) {
        // The language forbids co_await inside a catch handler, so the exception is stored and the
        // retry happens after the handler has ended.
        failure = std::current_exception();
    }
    if (provider != AIProvider::Configurable::openai || !isGPT4oTranscriptionModel(options.model)
        || !isFileSizeLimitError(failure))
        std::rethrow_exception(failure);
    directTranscriptionLog().info(
        QStringLiteral("OpenAI GPT-4o transcription model exceeded file size limit; retrying with whisper-1"));
    options.model = QStringLiteral("whisper-1");
    QCoro::Task<DirectTranscriptionResult> retrying = service->transcribe(std::move(audioData), std::move(options));
    co_return co_await std::move(retrying);
}

// Never throws on a failed check: the exception becomes a warning and false. A service that simply
// answers false is passed on without a log entry.
QCoro::Task<bool> DirectTranscriptionService::isDirectTranscriptionAvailable(AIProvider::Configurable provider)
{
    TranscriptionProviding* service = getTranscriptionProvider(provider);
    if (!service)
        co_return false;
    try {
        QCoro::Task<bool> checking = service->validateAPIKey();
        co_return co_await std::move(checking);
    } catch (...) {
        directTranscriptionLog().warning(QStringLiteral("Provider %1 not configured for direct transcription: %2")
                                             .arg(provider.displayName(), describeError(std::current_exception())));
    }
    co_return false;
}

std::optional<TranscriptionCapabilities> DirectTranscriptionService::getTranscriptionCapabilities(
    AIProvider::Configurable provider) const
{
    if (TranscriptionProviding* service = getTranscriptionProvider(provider))
        return service->capabilities();
    return std::nullopt;
}

bool DirectTranscriptionService::supportsTranscriptionFeature(
    AIProvider::Configurable provider, TranscriptionFeature feature) const
{
    TranscriptionProviding* service = getTranscriptionProvider(provider);
    // The null test must come first; a provider without a service supports no feature.
    return service && service->supportsFeature(feature);
}

} // namespace orvix
