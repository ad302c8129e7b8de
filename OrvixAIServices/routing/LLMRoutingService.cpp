/*
 * Decides which route a language-model request takes and hands it over, sending nothing itself.
 * The tool's model first passes through routedModelConfig, which can swap a server-mediated model
 * for the on-device one, and the access type of the result then selects the local, direct or
 * server route. Structured requests may also need the backend's model list, which is loaded
 * through a timed cache, filtered and ranked. The clock, the time to live and the loader share one
 * lock, held just long enough to copy or replace a value. The custom endpoint configurations are
 * pushed to the direct service when their combined hash changes.
 */
#include "routing/LLMRoutingService.h"

#include "APIs/LLMAPI.h"
#include "Error.h"
#include "OrvixAPIClientAPI.h"
#include "UnicodeText.h"
#include "languagemodels/DirectLLMService.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/AIProvider.h"
#include "providers/CustomOpenAIModelResolver.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/StableSort.h"
#include "settings/Settings.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QMutexLocker>

#include <cmath>

namespace orvix {

namespace {

// The token room an answer of each form needs beyond the prompt.
qint64 routingAnswerHeadroom(const OutputConstraint& constraint)
{
    // The figures are added to the estimate of the prompt: a prompt of about 2000 tokens with a
    // JSON schema asks for a model that takes at least 2512.
    switch (constraint.kind) {
    case OutputConstraint::Kind::text:
        return 0;
    case OutputConstraint::Kind::jsonObject:
        return 128;
    case OutputConstraint::Kind::jsonSchema:
        return 512;
    }
    return 0;
}

// A model without a feature record is turned down like one that lacks structured outputs: support
// has to be stated, not assumed.
bool routingIsStructuredServerCandidate(const AIModel& model, std::optional<qint64> minimumInputTokenBudget)
{
    const LLMModel* llm = model.llmPayload();
    if (!llm || llm->accessType != ModelAccessType::serverMediated)
        return false;
    if (!llm->featureSupport || !llm->featureSupport->supports(LLMFeatureKey::structuredOutputs))
        return false;
    if (minimumInputTokenBudget) {
        const std::optional<qint64> budget = llm->effectiveInputTokenBudget();
        // A model of unknown budget passes only when nothing is asked of it. With a minimum of
        // 1200, a budget of 1000 and an unknown budget both fail; with a minimum of 0 the unknown
        // one passes.
        if (budget ? *budget < *minimumInputTokenBudget : *minimumInputTokenBudget > 0)
            return false;
    }
    return true;
}

// Larger budget first, then higher intelligence, then higher speed (each unknown counting as 0), then the
// name regardless of letter case. Counting an unknown as 0 makes this a strict weak order, so that the sort
// is defined; every pair the criteria tell apart keeps its order.
bool routingServerModelComesFirst(const AIModel& a, const AIModel& b)
{
    // Each criterion is consulted only on a tie in the one before it, so a budget of 32000 beats
    // one of 8000 however the ratings compare.
    const qint64 budgetA = a.effectiveInputTokenBudget().value_or(0);
    const qint64 budgetB = b.effectiveInputTokenBudget().value_or(0);
    if (budgetA != budgetB)
        return budgetA > budgetB;
    const double intelligenceA = a.intelligenceRating().value_or(0);
    const double intelligenceB = b.intelligenceRating().value_or(0);
    if (intelligenceA != intelligenceB)
        return intelligenceA > intelligenceB;
    const double speedA = a.speedRating().value_or(0);
    const double speedB = b.speedRating().value_or(0);
    if (speedA != speedB)
        return speedA > speedB;
    return unicode::localizedCaseInsensitiveCompare(a.displayName(), b.displayName()) < 0;
}

} // namespace

// MARK: - The model list

std::optional<QList<AIModel>> LLMRoutingService::ServerModelCache::cachedModels(const QDateTime& now, double ttl)
{
    // The lock spans both the age check and the reset, so a list stored by another thread in
    // between cannot be the one dropped.
    QMutexLocker locker(&m_lock);
    if (!m_llmModels)
        return std::nullopt;
    // Fractions of a second count, and the limit itself is already stale: with a time to live of
    // 21600, an age of 21599.999 is served and 21600.0 is not. A `cachedAt` later than `now` gives
    // a negative age.
    const double age = double(m_llmModels->cachedAt.msecsTo(now)) / 1000.0;
    if (age < ttl)
        return m_llmModels->models;
    m_llmModels.reset();
    return std::nullopt;
}

void LLMRoutingService::ServerModelCache::store(QList<AIModel> models, const QDateTime& cachedAt)
{
    QMutexLocker locker(&m_lock);
    // Replaces whatever was held, list and date together, so a reader never sees a new list with
    // an old date.
    m_llmModels = Entry{std::move(models), cachedAt};
}

void LLMRoutingService::ServerModelCache::invalidate()
{
    QMutexLocker locker(&m_lock);
    m_llmModels.reset();
}

bool LLMRoutingService::ServerModelCache::isEmpty() const
{
    QMutexLocker locker(&m_lock);
    return !m_llmModels.has_value();
}

// MARK: - The object

LLMRoutingService::LLMRoutingService(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_settings(collaborators.settings)
    , m_directLLMService(collaborators.directLLMService)
    , m_onDeviceLanguageModelService(collaborators.onDeviceLanguageModelService)
    , m_backend(collaborators.backend)
    , m_ensureValidToken(std::move(collaborators.ensureValidToken))
    , m_keychain(collaborators.keychain)
    , m_onDeviceAvailability(std::move(collaborators.onDeviceAvailability))
    , m_currentDateProvider([] { return QDateTime::currentDateTimeUtc(); })
    , m_logger(QStringLiteral("LLMRoutingService"))
{
}

LLMRoutingService::~LLMRoutingService() = default;

double LLMRoutingService::serverModelCacheTTL() const
{
    QMutexLocker locker(&m_settingsLock);
    return m_serverModelCacheTTL;
}

void LLMRoutingService::setServerModelCacheTTL(double seconds)
{
    {
        // The inner scope releases the lock before the signal goes out. A directly connected slot
        // that reads serverModelCacheTTL() would otherwise wait for a non-recursive mutex its own
        // thread already holds.
        QMutexLocker locker(&m_settingsLock);
        if (m_serverModelCacheTTL == seconds)
            return;
        m_serverModelCacheTTL = seconds;
    }
    emit serverModelCacheTTLChanged();
}

// An empty function brings back the system clock in UTC, so now() has a callable provider at all
// times.
void LLMRoutingService::setCurrentDateProvider(DateProvider provider)
{
    {
        QMutexLocker locker(&m_settingsLock);
        m_currentDateProvider = provider ? std::move(provider) : [] { return QDateTime::currentDateTimeUtc(); };
    }
    emit currentDateProviderChanged();
}

QDateTime LLMRoutingService::now() const
{
    DateProvider provider;
    {
        QMutexLocker locker(&m_settingsLock);
        // Copied under the lock but called after it is released, so a provider that itself reads
        // or changes these settings does not deadlock.
        provider = m_currentDateProvider;
    }
    return provider();
}

// The cached list is left as it is: a new loader is first asked once that list has expired or been
// invalidated.
void LLMRoutingService::setServerLLMModelsLoader(ModelsLoader loader)
{
    {
        QMutexLocker locker(&m_settingsLock);
        m_serverLLMModelsLoader = std::move(loader);
    }
    emit serverLLMModelsLoaderChanged();
}

// Both ends should come from now(), so that a replaced clock measures consistently. The result is
// negative if that clock was set back meanwhile.
qint64 LLMRoutingService::millisecondsSince(const QDateTime& start) const
{
    return start.msecsTo(now());
}

ModelConfig LLMRoutingService::effectiveModelConfig(const ToolDefinition& toolDefinition) const
{
    return routedModelConfig(toolDefinition.effectiveModelConfig(m_settings));
}

// Direct and local models come back unchanged, as does each model once a backend is configured;
// the on-device status is asked only in the remaining case.
ModelConfig LLMRoutingService::routedModelConfig(const ModelConfig& config) const
{
    if (config.accessType() != ModelAccessType::serverMediated || hasBackend())
        return config;
    const OnDeviceLanguageModelUseCase general = OnDeviceLanguageModelUseCase::general;
    const OnDeviceLanguageModelAvailability status = onDeviceAvailability(general);
    // Nothing downloaded, or nothing on this platform to run: the request stays the backend's and is refused
    // as having no language model.
    const bool standsIn = status.isAvailable
        || (status.reason
            && (*status.reason == OnDeviceLanguageModelUnavailableReason::modelNotReady
                || *status.reason == OnDeviceLanguageModelUnavailableReason::deviceNotEligible));
    if (!standsIn)
        return config;
    // The whole configuration is replaced, not just its access type, so the provider and model id
    // also name the on-device model for the checks that follow.
    return OnDeviceLanguageModelSupport::modelConfig(general);
}

OnDeviceLanguageModelAvailability LLMRoutingService::onDeviceAvailability(OnDeviceLanguageModelUseCase useCase) const
{
    return m_onDeviceAvailability ? m_onDeviceAvailability(useCase) : OnDeviceLanguageModelSupport::status(useCase);
}

void LLMRoutingService::requireDownloadedOnDeviceModel(const ModelConfig& config) const
{
    if (config.providerId != AIProvider(AIProvider::onDeviceLanguageModel).rawValue())
        return;
    const OnDeviceLanguageModelAvailability status = onDeviceAvailability(OnDeviceLanguageModelUseCase::general);
    // `reason` is optional, and an empty one compares unequal to the enumerator. Being unavailable
    // without a reason, or for another reason, therefore does not throw here and is left to the
    // route.
    if (!status.isAvailable && status.reason == OnDeviceLanguageModelUnavailableReason::modelNotEnabled)
        throw LLMRoutingError::onDeviceModelNotDownloaded();
}

bool LLMRoutingService::hasBackend() const
{
    // A base path of nothing but whitespace counts as no backend.
    return !m_backend.basePath().trimmed().isEmpty();
}

void LLMRoutingService::requireBackend() const
{
    if (!hasBackend())
        throw LLMRoutingError::noLanguageModelSetUp();
}

QCoro::Task<> LLMRoutingService::awaitValidToken()
{
    // Without a check function there is nothing to wait for, and the request simply goes on.
    if (!m_ensureValidToken)
        co_return;
    QCoro::Task<bool> checking = m_ensureValidToken();
    // The bool is dropped, but an exception from the check still passes to the awaiting caller.
    co_await std::move(checking);
}

void LLMRoutingService::invalidateServerModelCache()
{
    m_serverModelCache.invalidate();
}

// MARK: - Dispatch by access type

bool LLMRoutingService::shouldProcessOnServer(const ToolDefinition& toolDefinition) const
{
    // Asked of the routed model: a tool set to a server-mediated model answers false here while
    // the on-device model stands in for it.
    return effectiveModelConfig(toolDefinition).accessType() == ModelAccessType::serverMediated;
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processText(
    QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
{
    // Worked out before `toolDefinition` is moved into a route. The pointer is dereferenced at
    // once, so it must not be null.
    const ModelAccessType accessType = effectiveModelConfig(*toolDefinition).accessType();
    m_logger.info(QStringLiteral("Processing text with access type: ") + accessTypeCaseName(accessType));
    switch (accessType) {
    case ModelAccessType::local:
        return processLocally(std::move(text), std::move(toolDefinition), std::move(context));
    case ModelAccessType::direct:
        return processDirectly(std::move(text), std::move(toolDefinition), std::move(context));
    case ModelAccessType::serverMediated:
        break;
    }
    // The server route sits after the switch, so it also takes any access type value outside the
    // enumerators.
    return processViaServer(std::move(text), std::move(toolDefinition), std::move(context));
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processStructuredText(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
    OutputConstraint outputConstraint, std::optional<ModelConfig> overrideModelConfig)
{
    // An override is used exactly as given and skips routedModelConfig, so the on-device model
    // does not stand in for it. Without one, the tool's model is routed as for plain text.
    ModelConfig config = overrideModelConfig ? *overrideModelConfig : effectiveModelConfig(*toolDefinition);
    return dispatchStructured(
        std::move(text), std::move(toolDefinition), std::move(context), std::move(outputConstraint), std::move(config));
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::dispatchStructured(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
    OutputConstraint outputConstraint, ModelConfig config)
{
    const ModelAccessType accessType = config.accessType();
    m_logger.info(QStringLiteral("Processing structured text with access type: ") + accessTypeCaseName(accessType));
    switch (accessType) {
    case ModelAccessType::direct: {
        // The direct route takes the tool's own model: an override only chose the route.
        QCoro::Task<LLMProcessingResult> direct = processStructuredDirectly(
            std::move(text), std::move(toolDefinition), std::move(context), std::move(outputConstraint));
        co_return co_await std::move(direct);
    }
    case ModelAccessType::local:
        // This is a coroutine, so the exception is kept in the task and reaches the caller when
        // the task is awaited, not when it is created.
        throw LLMRoutingError::processingFailed(
            QStringLiteral("Structured outputs are not supported for local models"));
    case ModelAccessType::serverMediated:
        break;
    }
    QCoro::Task<LLMProcessingResult> server = processStructuredViaServer(
        std::move(text), std::move(toolDefinition), std::move(context), std::move(outputConstraint), std::move(config));
    co_return co_await std::move(server);
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processTranscriptTool(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, TranscriptPostProcessingSnapshot transcriptSnapshot,
    std::optional<LLMProcessingContext> context, OutputConstraint outputConstraint)
{
    // Checked first because this route needs neither a token estimate nor the server list. It
    // takes the transcript snapshot and leaves the output constraint behind.
    if (shouldProcessTranscriptToolLocally(*toolDefinition)) {
        QCoro::Task<LLMProcessingResult> local = processTranscriptToolLocally(
            std::move(text), std::move(toolDefinition), std::move(transcriptSnapshot), std::move(context));
        co_return co_await std::move(local);
    }
    // Read while `toolDefinition` is still held; the branches below move it away.
    const ModelConfig effective = effectiveModelConfig(*toolDefinition);
    // Measured only, never sent: how much room the request needs.
    const QString envelope = makePromptEnvelope(toolDefinition->prompt(), text,
        withDiarizedSegmentsTextFallback(context, transcriptSnapshot.diarizedSegmentsText.value_or(QString())));
    // For example, an envelope estimated at 900 tokens that wants a JSON object needs a budget of
    // 900 + 128 = 1028.
    const qint64 budget = roughTokenEstimate(envelope) + routingAnswerHeadroom(outputConstraint);

    if (effective.accessType() == ModelAccessType::serverMediated) {
        // Reached without a backend only when the on-device model could not stand in either.
        // Throwing here keeps the empty list of a missing backend from passing for a catalogue
        // with no suitable model.
        requireBackend();
        QCoro::Task<QList<AIModel>> loading = loadServerLLMModels();
        const QList<AIModel> models = co_await std::move(loading);
        // The chosen model may differ from the tool's own: any structured model with enough room
        // can replace it, in the order chooseStructuredServerModelConfig sets.
        if (std::optional<ModelConfig> chosen = chooseStructuredServerModelConfig(effective, models, budget)) {
            QCoro::Task<LLMProcessingResult> structured = dispatchStructured(std::move(text), std::move(toolDefinition),
                std::move(context), std::move(outputConstraint), std::move(*chosen));
            co_return co_await std::move(structured);
        }
    }

    // The pointer is copied here, not moved, since the tool is still needed whichever way the
    // answer goes. The check carries no token budget, so a server request that found no model
    // roomy enough above can still go out structured, with `effective`.
    QCoro::Task<bool> checking = supportsStructuredOutputs(toolDefinition);
    if (co_await std::move(checking)) {
        QCoro::Task<LLMProcessingResult> structured = dispatchStructured(
            std::move(text), std::move(toolDefinition), std::move(context), std::move(outputConstraint), effective);
        co_return co_await std::move(structured);
    }
    // From here on the output constraint is dropped. Other tools can make do with plain text, but
    // speaker mapping cannot, so it stops before anything is sent.
    if (toolDefinition->transcriptPostProcessingKind() == TranscriptPostProcessingConfiguration::Kind::mapSpeakers)
        throw LLMRoutingError::processingFailed(
            QStringLiteral("Speaker mapping requires a model with structured outputs support."));
    QCoro::Task<LLMProcessingResult> plain
        = processText(std::move(text), std::move(toolDefinition), std::move(context));
    co_return co_await std::move(plain);
}

QCoro::Task<bool> LLMRoutingService::supportsStructuredOutputs(std::shared_ptr<ToolDefinition> toolDefinition)
{
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    switch (config.accessType()) {
    case ModelAccessType::local:
        co_return false;
    case ModelAccessType::direct: {
        const std::optional<AIProvider::Configurable> provider
            = AIProvider::Configurable::fromRawValue(config.providerId);
        // A provider id that names no configurable provider means no support, not an error.
        if (!provider)
            co_return false;
        QCoro::Task<bool> asking
            = m_directLLMService.supportsLLMFeature(*provider, config.modelId, LLMFeatureKey::structuredOutputs);
        co_return co_await std::move(asking);
    }
    case ModelAccessType::serverMediated:
        break;
    }
    QCoro::Task<QList<AIModel>> loading = loadServerLLMModels();
    const QList<AIModel> models = co_await std::move(loading);
    // True when the catalogue holds any structured server model, whatever its budget, not just
    // when the tool's own model is one.
    co_return chooseStructuredServerModelConfig(config, models, std::nullopt).has_value();
}

// MARK: - The server model catalogue

QCoro::Task<std::optional<ModelConfig>> LLMRoutingService::preferredStructuredServerModelConfig(
    ModelConfig modelConfig, std::optional<qint64> minimumInputTokenBudget)
{
    // A failed load yields an empty list, so the caller gets no configuration instead of an
    // exception.
    QCoro::Task<QList<AIModel>> loading = loadServerLLMModels();
    const QList<AIModel> models = co_await std::move(loading);
    co_return chooseStructuredServerModelConfig(modelConfig, models, minimumInputTokenBudget);
}

QCoro::Task<QList<AIModel>> LLMRoutingService::loadServerLLMModels()
{
    if (std::optional<QList<AIModel>> cached = m_serverModelCache.cachedModels(now(), serverModelCacheTTL()))
        co_return std::move(*cached);
    try {
        QCoro::Task<QList<AIModel>> fetching = fetchServerLLMModels();
        QList<AIModel> models = co_await std::move(fetching);
        // Dated when the answer arrived, so the time the fetch took does not count towards its
        // age. An empty list that came without an error, such as the one given without a backend,
        // is kept like any other.
        m_serverModelCache.store(models, now());
        co_return models;
    } catch (const CancellationError&) {
        // Passed on so that a cancelled request ends here; turned into an empty list, it would
        // carry on and choose a route.
        throw;
    } catch (...) {
        m_logger.error(QStringLiteral("Failed to load server LLM models: ") + describeError(std::current_exception()),
            std::current_exception());
    }
    // Reached only after a logged failure. Nothing was stored, so the next call fetches again.
    co_return QList<AIModel>{};
}

QCoro::Task<QList<AIModel>> LLMRoutingService::fetchServerLLMModels()
{
    ModelsLoader loader;
    {
        QMutexLocker locker(&m_settingsLock);
        // The copy lets the lock go before the loader runs: a mutex must not stay held across a
        // suspension, and the loader may call back into this object.
        loader = m_serverLLMModelsLoader;
    }
    // The loader comes before the backend check, so a replaced source works without a base path.
    if (loader) {
        QCoro::Task<QList<AIModel>> loading = loader();
        co_return co_await std::move(loading);
    }
    // Without a backend there is no list to ask for; nothing to report either.
    if (!hasBackend())
        co_return QList<AIModel>{};
    const auto builder = LLMAPI(m_backend).apiV1LlmModelsGetWithRequestBuilder();
    QCoro::Task<Response<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>> fetching = builder.execute();
    const auto response = co_await std::move(fetching);
    QList<AIModel> models;
    models.reserve(response.body.data.size());
    for (const auto& info : response.body.data)
        models.append(AIModel(LLMModel::from(info)));
    co_return models;
}

// Prefers, in order, the current model, the best of its provider, and the best of all. If the
// current model lacks structured outputs, its provider offers budgets of 8000 and 32000 and
// another provider offers 128000, the 32000 one is chosen.
std::optional<ModelConfig> LLMRoutingService::chooseStructuredServerModelConfig(
    const ModelConfig& current, const QList<AIModel>& models, std::optional<qint64> minimumInputTokenBudget)
{
    QList<AIModel> candidates;
    for (const AIModel& model : models)
        if (routingIsStructuredServerCandidate(model, minimumInputTokenBudget))
            candidates.append(model);
    if (candidates.isEmpty())
        return std::nullopt;
    const ModelAccessType currentAccess = current.accessType();
    for (const AIModel& candidate : std::as_const(candidates)) {
        // All three must match, as the same model id may occur under another provider. `current`
        // itself is returned, not the catalogue's configuration, so whatever else the caller set
        // in it is kept.
        if (candidate.id() == current.modelId && candidate.provider().rawValue() == current.providerId
            && candidate.accessType() == currentAccess)
            return current;
    }
    QList<AIModel> pool;
    for (const AIModel& candidate : std::as_const(candidates))
        if (candidate.provider().rawValue() == current.providerId)
            pool.append(candidate);
    // Only when the provider has no candidate do the others come in. `candidates` is not used
    // after this, so it can be moved; it is not empty, which first() below relies on.
    if (pool.isEmpty())
        pool = std::move(candidates);
    // Stable, so models equal on each criterion keep the catalogue's order and the same list gives
    // the same choice every time.
    stableSortIndirect(pool, routingServerModelComesFirst);
    return pool.first().config();
}

// Takes the larger of two estimates, by words and by characters. "a b c d" has 4 words and 7
// characters: 5.4 rounds up to 6, 1.75 to 2, giving 6. An unbroken run of 400 characters is one
// word, giving 2 against 100, so 100 is used; text written without spaces is thus not underrated.
qint64 LLMRoutingService::roughTokenEstimate(const QString& text)
{
    const QString trimmed = unicode::trimmed(text);
    if (trimmed.isEmpty())
        return 0;
    qint64 words = 0;
    bool inWord = false;
    for (const QChar character : trimmed) {
        const bool space = character.isSpace();
        // A word is counted where it starts, so runs of several spaces or line breaks add nothing.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    // Counts characters as a reader sees them, so a letter with combining marks or a joined emoji
    // counts once and not once per code unit.
    const qint64 characters = unicode::graphemes(trimmed).size();
    const double byWords = std::ceil(double(words) * 1.35);
    const double byCharacters = std::ceil(double(characters) * 0.25);
    return qint64(std::max(byWords, byCharacters));
}

bool LLMRoutingService::servesShortRequestsFirst(const ToolDefinition& toolDefinition) const
{
    // The same test that processTranscriptTool routes by, so the ordering applies to just the
    // requests that take that route.
    return shouldProcessTranscriptToolLocally(toolDefinition);
}

// Uses the routed model, so a server-mediated tool qualifies while the on-device model stands in
// for it. A tool of the on-device model that is not a transcript post-processing tool takes the
// ordinary local route through processText.
bool LLMRoutingService::shouldProcessTranscriptToolLocally(const ToolDefinition& toolDefinition) const
{
    const ModelConfig config = effectiveModelConfig(toolDefinition);
    return config.accessType() == ModelAccessType::local
        && config.providerId == AIProvider(AIProvider::onDeviceLanguageModel).rawValue()
        && toolDefinition.isTranscriptPostProcessingTool();
}

LLMProcessingContext LLMRoutingService::withDiarizedSegmentsTextFallback(
    const std::optional<LLMProcessingContext>& context, const QString& diarizedSegmentsText)
{
    // Works on a copy, or on a fresh context when there is none; the caller's context is
    // unchanged. Text already there wins, and the field is set afterwards even if the fallback is
    // empty.
    LLMProcessingContext completed = context.value_or(LLMProcessingContext{});
    if (!completed.diarizedSegmentsText || completed.diarizedSegmentsText->isEmpty())
        completed.diarizedSegmentsText = diarizedSegmentsText;
    return completed;
}

// MARK: - Custom endpoints

store::ModelContext* LLMRoutingService::modelContext() const
{
    // Null before a context is set, and again once the context has been destroyed, as the QPointer
    // clears itself.
    return m_modelContext.data();
}

void LLMRoutingService::setModelContext(store::ModelContext* context)
{
    if (m_modelContext.data() == context)
        return;
    // The context is watched, not owned. Setting it does not resolve the custom endpoints; that
    // takes a call to refreshCustomOpenAIConfigs.
    m_modelContext = context;
    emit modelContextChanged();
}

// Without a context the direct service keeps the configurations it already has.
void LLMRoutingService::refreshCustomOpenAIConfigs(bool force)
{
    if (store::ModelContext* context = m_modelContext.data()) {
        refreshCustomOpenAIConfigs(*context, force);
        return;
    }
    m_logger.warning(QStringLiteral("Custom OpenAI configs refresh skipped: missing store context"));
}

void LLMRoutingService::refreshCustomOpenAIConfigs(store::ModelContext& context, bool force)
{
    QHash<QString, CustomOpenAIModelConfig> configs
        = CustomOpenAIModelResolver::resolveConfigs(context, m_keychain, customOpenAIKeychainService, m_settings);
    // A sum of the entries' hashes: equal maps hash alike whatever order their entries come in.
    size_t hash = size_t(configs.size());
    for (auto it = configs.cbegin(); it != configs.cend(); ++it)
        hash += qHashMulti(0, it.key(), it.value());
    // The stored hash starts out empty, which equals no number, so the first refresh goes through
    // even for an empty map, whose hash is 0.
    if (!force && m_lastCustomOpenAIConfigsHash == hash)
        return;
    // Taken before the map is moved into the direct service, for the log line below.
    const qsizetype count = configs.size();
    m_directLLMService.setCustomOpenAIConfigs(std::move(configs));
    // A forced refresh with an unchanged hash hands the configurations over again but emits no
    // signal. When the signal does go out, the direct service has already been given the new ones.
    if (m_lastCustomOpenAIConfigsHash != hash) {
        m_lastCustomOpenAIConfigsHash = hash;
        emit lastCustomOpenAIConfigsHashChanged();
    }
    m_logger.info(QStringLiteral("Refreshed custom OpenAI configs: ") + QString::number(count));
}

} // namespace orvix
