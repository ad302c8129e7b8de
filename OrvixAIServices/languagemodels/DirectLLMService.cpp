/*
 * Routes model listings, completions and streams to the client that the provider table gives for a
 * provider, and keeps fetched model lists in a cache guarded by its own lock. Listings check the
 * key, then the cache, then the client; feature questions about a single model go through the same
 * listing. Streams go straight to the client unless structure is asked for, in which case a
 * detached coroutine first checks the model and then forwards the deltas. Cached lists are dropped
 * when keys or custom endpoint settings change, so the next listing asks again.
 */
#include "languagemodels/DirectLLMService.h"

#include "SharedInstance.h"
#include "logging/AppLogger.h"
#include "providers/APIKeyManager.h"
#include "providers/AnthropicService.h"
#include "providers/CerebrasLLMService.h"
#include "providers/CustomOpenAIService.h"
#include "providers/GoogleService.h"
#include "providers/GroqServices.h"
#include "providers/OpenAIService.h"
#include "providers/OpenRouterService.h"
#include "routing/StableSort.h"

namespace orvix {

namespace {

const Logger& directServiceLog()
{
    static const Logger logger(QStringLiteral("DirectLLMService"));
    return logger;
}

bool isLanguageModelProvider(AIProvider::Configurable provider)
{
    return provider.capabilities().contains(AIProvider::Capability::llm);
}

// The options a provider gets: a custom endpoint's id travels in its provider options.
ChatCompletionOptions directProviderOptions(
    AIProvider::Configurable provider, ChatCompletionOptions options, const std::optional<QString>& customModelId)
{
    // For other providers the options pass through untouched and a customModelId is ignored.
    if (provider != AIProvider::Configurable::openaiCompatible)
        return options;
    // Options already present are kept, but an existing "customModelId" entry is replaced when an
    // id is given. Without one, the object is still set, possibly empty.
    QJsonObject providerOptions = options.providerOptions.value_or(QJsonObject());
    if (customModelId)
        providerOptions.insert(QStringLiteral("customModelId"), *customModelId);
    options.providerOptions = providerOptions;
    return options;
}

} // namespace

std::optional<QList<AIModel>> DirectLLMService::ProviderModelCache::cachedModels(
    AIProvider::Configurable provider, const QDateTime& now, double ttl)
{
    QMutexLocker locker(&m_lock);
    const auto found = m_modelsByProvider.find(provider);
    if (found == m_modelsByProvider.end())
        return std::nullopt;
    // Milliseconds become fractional seconds. With a ttl of 21600, a list stored five hours ago
    // has age 18000.0 and is served; at exactly 21600.0 it has expired.
    const double age = double(found->cachedAt.msecsTo(now)) / 1000.0;
    if (age < ttl)
        return found->models;
    m_modelsByProvider.erase(found);
    return std::nullopt;
}

void DirectLLMService::ProviderModelCache::storeModels(
    QList<AIModel> models, AIProvider::Configurable provider, const QDateTime& cachedAt)
{
    QMutexLocker locker(&m_lock);
    // An earlier list for the same provider is replaced together with its date.
    m_modelsByProvider.insert(provider, {std::move(models), cachedAt});
}

void DirectLLMService::ProviderModelCache::invalidate(AIProvider::Configurable provider)
{
    QMutexLocker locker(&m_lock);
    m_modelsByProvider.remove(provider);
}

void DirectLLMService::ProviderModelCache::invalidateAll()
{
    QMutexLocker locker(&m_lock);
    m_modelsByProvider.clear();
}

// The key store and the custom endpoint client are held by reference, so both must outlive the
// service. The clock starts as UTC system time.
DirectLLMService::DirectLLMService(
    APIKeyManaging& apiConfig, CustomOpenAIService& customOpenAIService, ProviderTable providers, QObject* parent)
    : QObject(parent)
    , m_apiConfig(apiConfig)
    , m_customOpenAIService(customOpenAIService)
    , m_providers(std::move(providers))
    , m_currentDateProvider([] { return QDateTime::currentDateTimeUtc(); })
{
}

DirectLLMService& DirectLLMService::shared()
{
    return SharedInstance<DirectLLMService>::get("DirectLLMService");
}

// The returned function captures the custom endpoint client by reference, so that client must
// outlive every copy of the table.
DirectLLMService::ProviderTable DirectLLMService::defaultProviderTable(CustomOpenAIService& customOpenAIService)
{
    // Each client is built on first use and kept for the process.
    return [&customOpenAIService](AIProvider::Configurable provider) -> LLMProviding* {
        switch (provider) {
        case AIProvider::Configurable::openai:
            return &OpenAIService::shared();
        case AIProvider::Configurable::openaiCompatible:
            return &customOpenAIService;
        case AIProvider::Configurable::anthropic:
            return &AnthropicService::shared();
        case AIProvider::Configurable::google:
            return &GoogleService::shared();
        case AIProvider::Configurable::openrouter:
            return &OpenRouterService::shared();
        case AIProvider::Configurable::groq:
            return &GroqLLMService::shared();
        case AIProvider::Configurable::cerebras:
            return &CerebrasLLMService::shared();
        // These providers have no language-model client, and callers must handle the null pointer.
        case AIProvider::Configurable::deepgram:
        case AIProvider::Configurable::elevenlabs:
            return nullptr;
        }
        return nullptr;
    };
}

void DirectLLMService::connectKeyChanges(APIKeyManager& keys)
{
    // Passing this as the context lets Qt drop the connection when the service is destroyed, so
    // the lambda cannot run on a dead object.
    connect(&keys, &APIKeyManager::didUpdateAPIKey, this,
        [this](std::optional<AIProvider::Configurable> provider) { handleAPIKeyChange(provider); });
}

void DirectLLMService::handleAPIKeyChange(std::optional<AIProvider::Configurable> provider)
{
    if (provider)
        m_modelCache.invalidate(*provider);
    else
        m_modelCache.invalidateAll();
}

double DirectLLMService::modelCacheTTL() const
{
    QMutexLocker locker(&m_settingsLock);
    return m_modelCacheTTL;
}

void DirectLLMService::setModelCacheTTL(double seconds)
{
    {
        // The lock ends with this block, before the signal. QMutex is not recursive, so a slot
        // that read modelCacheTTL() while it was held would deadlock.
        QMutexLocker locker(&m_settingsLock);
        // An unchanged value emits no signal. A new value also applies to lists already cached,
        // because age is compared with the limit at each read.
        if (m_modelCacheTTL == seconds)
            return;
        m_modelCacheTTL = seconds;
    }
    emit modelCacheTTLChanged();
}

void DirectLLMService::setCurrentDateProvider(DateProvider provider)
{
    QMutexLocker locker(&m_settingsLock);
    m_currentDateProvider = std::move(provider);
}

QDateTime DirectLLMService::now() const
{
    DateProvider clock;
    {
        QMutexLocker locker(&m_settingsLock);
        // The clock is copied under the lock and called outside it, so a clock that calls back
        // into the settings does not block itself.
        clock = m_currentDateProvider;
    }
    return clock();
}

QString DirectLLMService::logName(AIProvider::Configurable provider)
{
    return provider.displayName();
}

AIModel DirectLLMService::convert(const DirectLLMModel& model)
{
    LLMModel llm;
    llm.id = model.id;
    llm.displayName = model.displayName;
    // A provider string that AIProvider does not recognise is filed under openai.
    llm.provider = AIProvider::fromRawValue(model.providerString).value_or(AIProvider::openai);
    llm.accessType = ModelAccessType::direct;
    llm.contextWindow = model.contextWindow;
    llm.inputTokenLimit = model.inputTokenLimit;
    llm.maxOutputTokens = model.maxOutputTokens;
    // Feature support, when present, overrides the general capabilities. If it denies vision while
    // capabilities.supportsVision is true, the result is false. Functions below follow the same
    // rule.
    llm.supportsVision = model.featureSupport ? model.featureSupport->supports(LLMFeatureKey::vision)
                                              : model.capabilities.supportsVision;
    llm.supportsFunctions = model.featureSupport ? model.featureSupport->supports(LLMFeatureKey::functions)
                                                 : model.capabilities.supportsFunctions;
    llm.featureSupport = model.featureSupport;
    return AIModel(std::move(llm));
}

LLMProviding* DirectLLMService::getLLMProvider(AIProvider::Configurable provider) const
{
    // Calling an empty std::function would throw bad_function_call, so an unset table counts as
    // having no client.
    return m_providers ? m_providers(provider) : nullptr;
}

QCoro::Task<QList<AIModel>> DirectLLMService::listModels(AIProvider::Configurable provider)
{
    if (!m_apiConfig.hasAPIKey(provider)) {
        // A list cached while a key existed must not reappear later, so it is dropped along with
        // the empty answer.
        m_modelCache.invalidate(provider);
        co_return QList<AIModel>{};
    }
    if (auto cached = m_modelCache.cachedModels(provider, now(), modelCacheTTL()))
        co_return *cached;
    QList<AIModel> models;
    // A provider without a client ends up with an empty list, which is cached like any other.
    if (LLMProviding* client = getLLMProvider(provider)) {
        QCoro::Task<QList<DirectLLMModel>> fetching = client->listLLMModels();
        // If the fetch throws, the store below is skipped, so a failure is not cached and the next
        // call asks the client again.
        const QList<DirectLLMModel> listed = co_await std::move(fetching);
        models.reserve(listed.size());
        for (const DirectLLMModel& model : listed)
            models.append(convert(model));
    }
    // Dated after the fetch, which may have taken a while.
    m_modelCache.storeModels(models, provider, now());
    co_return models;
}

QCoro::Task<QList<AIModel>> DirectLLMService::listModels()
{
    // Every provider is asked at once; the lists are joined in provider order, then sorted.
    QList<AIProvider::Configurable> providers;
    std::vector<QCoro::Task<QList<AIModel>>> running;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (!isLanguageModelProvider(provider))
            continue;
        providers.append(provider);
        // A QCoro task starts running when it is called, so this loop sets the requests going and
        // the loop below merely collects them. Both lists grow together, which keeps index i
        // pointing at the same provider in each.
        running.push_back(listModels(provider));
    }
    QList<AIModel> all;
    for (size_t i = 0; i < running.size(); ++i) {
        // The try block sits inside the loop so that one provider's failure is logged and the
        // remaining lists are still collected.
        try {
            QCoro::Task<QList<AIModel>> listing = std::move(running[i]);
            QList<AIModel> models = co_await std::move(listing);
            all.append(std::move(models));
        } catch (...) {
            directServiceLog().warning(QStringLiteral("Failed to fetch LLM models for ")
                + logName(providers[qsizetype(i)]) + QStringLiteral(": ") + describeError(std::current_exception()));
        }
    }
    // Stability matters for equal display names: those models stay in provider order instead of
    // changing places between calls.
    stableSortIndirect(all, [](const AIModel& a, const AIModel& b) { return a.displayName() < b.displayName(); });
    co_return all;
}

QCoro::Task<QList<AIModel>> DirectLLMService::getLLMModels()
{
    QCoro::Task<QList<AIModel>> listing = listModels();
    const QList<AIModel> all = co_await std::move(listing);
    QList<AIModel> kept;
    for (const AIModel& model : all) {
        // The model carries the wider AIProvider type, so it is mapped back through its raw value;
        // one with no configurable counterpart is dropped.
        const auto configurable = AIProvider::Configurable::fromRawValue(model.provider().rawValue());
        if (configurable && isLanguageModelProvider(*configurable))
            kept.append(model);
    }
    co_return kept;
}

QList<AIProvider::Configurable> DirectLLMService::getAvailableProviders() const
{
    QList<AIProvider::Configurable> available;
    // Availability here means that a key is stored. Whether the key works is a question for
    // isDirectLLMAvailable().
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases())
        if (isLanguageModelProvider(provider) && m_apiConfig.hasAPIKey(provider))
            available.append(provider);
    return available;
}

bool DirectLLMService::isProviderAvailable(AIProvider::Configurable provider) const
{
    return m_apiConfig.hasAPIKey(provider);
}

// Parameters are taken by value so that the coroutine owns them while it is suspended. Neither the
// key nor the model list is checked here; a provider without a client surfaces as invalidModel
// when the task is awaited.
QCoro::Task<ChatCompletionResult> DirectLLMService::chatCompletion(QList<DirectChatMessage> messages,
    AIProvider::Configurable provider, ChatCompletionOptions options, std::optional<QString> customModelId)
{
    LLMProviding* client = getLLMProvider(provider);
    if (!client)
        throw LLMError(LLMError::Kind::invalidModel);
    QCoro::Task<ChatCompletionResult> completing = client->chatCompletion(
        std::move(messages), directProviderOptions(provider, std::move(options), customModelId));
    co_return co_await std::move(completing);
}

// Follows the same route as chatCompletion(), including the custom endpoint id, but returns the
// client's structured result.
QCoro::Task<StructuredChatCompletionResult> DirectLLMService::chatStructuredCompletion(
    QList<DirectChatMessage> messages, AIProvider::Configurable provider, ChatCompletionOptions options,
    std::optional<QString> customModelId)
{
    LLMProviding* client = getLLMProvider(provider);
    if (!client)
        throw LLMError(LLMError::Kind::invalidModel);
    QCoro::Task<StructuredChatCompletionResult> completing = client->chatStructuredCompletion(
        std::move(messages), directProviderOptions(provider, std::move(options), customModelId));
    co_return co_await std::move(completing);
}

AsyncStream<ChatCompletionStreamDelta> DirectLLMService::makeProviderChatStream(
    const QList<DirectChatMessage>& messages, AIProvider::Configurable provider, ChatCompletionOptions options,
    const std::optional<QString>& customModelId)
{
    LLMProviding* client = getLLMProvider(provider);
    if (!client) {
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // This function returns a stream rather than a task, so the error is delivered through it:
        // the reader meets invalidModel on reading, not on the call.
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::invalidModel)));
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(stream);
    }
    options.stream = true;
    return client->chatCompletionStream(messages, directProviderOptions(provider, std::move(options), customModelId));
}

AsyncStream<ChatCompletionStreamDelta> DirectLLMService::chatCompletionStream(QList<DirectChatMessage> messages,
    AIProvider::Configurable provider, ChatCompletionOptions options, std::optional<QString> customModelId)
{
    // Either condition is enough for the checked path: a request for JSON takes it even without an
    // output constraint.
    if (!options.outputConstraint && options.responseFormat != ResponseFormat::json)
        return makeProviderChatStream(messages, provider, std::move(options), customModelId);
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Left to run: it ends the outer stream in every case.
    forwardStructuredStream(std::move(messages), provider, std::move(options), std::move(customModelId), continuation);
    return std::move(stream);
}

QCoro::Task<> DirectLLMService::forwardStructuredStream(QList<DirectChatMessage> messages,
    AIProvider::Configurable provider, ChatCompletionOptions options, std::optional<QString> customModelId,
    AsyncStream<ChatCompletionStreamDelta>::Continuation outer)
{
    // The model name is read here, before the options are moved into the provider's stream.
    QCoro::Task<bool> asking = supportsStructuredStreaming(provider, options.model);
    if (!co_await std::move(asking)) {
        options.stream = true;
        // Both requests for structure are cleared and the rest of the options stay, so the reader
        // receives ordinary text deltas that may not be valid JSON.
        options.responseFormat = std::nullopt;
        options.outputConstraint = std::nullopt;
        directServiceLog().info(QStringLiteral("Falling back to non-structured streaming for ") + logName(provider)
            + u'/' + options.model
            + QStringLiteral(" because structured outputs are unavailable for the selected model"));
    }
    AsyncStream<ChatCompletionStreamDelta> inner
        = makeProviderChatStream(messages, provider, std::move(options), customModelId);
    try {
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> next = inner.next();
            std::optional<ChatCompletionStreamDelta> delta = co_await std::move(next);
            // An empty value marks the normal end of the provider's stream; a failure arrives as
            // an exception instead.
            if (!delta)
                break;
            // A consumer that went away ends the provider's request with it.
            if (outer.yield(std::move(*delta)) == AsyncStream<ChatCompletionStreamDelta>::YieldResult::terminated)
                co_return;
        }
        outer.finish();
    } catch (...) {
        // Deltas already forwarded stay with the reader, who then receives the provider's error as
        // the end of the stream.
        outer.finish(std::current_exception());
    }
}

QCoro::Task<bool> DirectLLMService::supportsStructuredStreaming(AIProvider::Configurable provider, QString modelId)
{
    // Groq is refused before any listing, even though directFeatureSupport() marks some of its
    // models as having structured outputs. Those requests take the plain fallback.
    if (provider == AIProvider::Configurable::groq)
        co_return false;
    QCoro::Task<bool> streaming = supportsLLMFeature(provider, modelId, LLMFeature::streaming);
    if (!co_await std::move(streaming))
        co_return false;
    // Both features are required. This second question normally finds the list that the first one
    // cached, so it costs no further request.
    QCoro::Task<bool> structured = supportsLLMFeature(provider, modelId, LLMFeature::structuredOutputs);
    co_return co_await std::move(structured);
}

void DirectLLMService::setCustomOpenAIConfigs(QHash<QString, CustomOpenAIModelConfig> configs)
{
    // The new configurations go in before the cache is cleared. In the reverse order, a listing in
    // between could cache the old models again.
    m_customOpenAIService.setCustomOpenAIConfigs(std::move(configs));
    m_modelCache.invalidate(AIProvider::Configurable::openaiCompatible);
}

void DirectLLMService::clearCustomOpenAIConfigs()
{
    // Clearing comes before invalidation for the same reason as in setCustomOpenAIConfigs().
    m_customOpenAIService.clearCustomOpenAIConfigs();
    m_modelCache.invalidate(AIProvider::Configurable::openaiCompatible);
}

QCoro::Task<bool> DirectLLMService::isDirectLLMAvailable(AIProvider::Configurable provider)
{
    LLMProviding* client = getLLMProvider(provider);
    if (!client)
        co_return false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> checking = client->validateConfiguration();
        // A plain false from the client is passed on without a log line; the warning below is for
        // a check that threw.
        co_return co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    directServiceLog().warning(QStringLiteral("Provider ") + logName(provider)
        + QStringLiteral(" not configured for direct LLM: ") + describeError(failure));
    co_return false;
}

std::optional<LLMCapabilities> DirectLLMService::getLLMCapabilities(AIProvider::Configurable provider) const
{
    if (LLMProviding* client = getLLMProvider(provider))
        return client->getLLMCapabilities();
    return std::nullopt;
}

// This overload asks the client about the provider as a whole and needs no listing, whereas the
// one taking a model id looks at a single model's own entry.
bool DirectLLMService::supportsLLMFeature(AIProvider::Configurable provider, LLMFeature feature) const
{
    LLMProviding* client = getLLMProvider(provider);
    return client && client->supportsFeature(feature);
}

QCoro::Task<bool> DirectLLMService::supportsLLMFeature(
    AIProvider::Configurable provider, QString modelId, LLMFeature feature)
{
    QList<AIModel> models;
    std::exception_ptr failure;
    try {
        // The listing goes through the cache, so repeated questions seldom reach the provider.
        // Without a key the list is empty and the answer is false.
        QCoro::Task<QList<AIModel>> listing = listModels(provider);
        models = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        directServiceLog().warning(QStringLiteral("Failed to resolve model-specific feature support for ")
            + logName(provider) + u'/' + modelId + QStringLiteral(": ") + describeError(failure));
        // A failed listing counts as no support, which sends a structured stream to the plain
        // fallback instead of failing it.
        co_return false;
    }
    for (const AIModel& model : models) {
        // Ids are compared exactly, including case, unlike in directFeatureSupport().
        if (model.id() != modelId)
            continue;
        const LLMModel* llm = model.llmPayload();
        // The first match settles the answer. A model without a language-model payload or without
        // feature support gives false, and the general capabilities are not consulted.
        co_return llm && llm->featureSupport && llm->featureSupport->supports(feature);
    }
    co_return false;
}

} // namespace orvix
