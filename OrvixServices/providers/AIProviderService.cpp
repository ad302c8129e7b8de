/*
 * Maintains two lists: the backend's models, which are fetched, cached in the defaults and used
 * for lookups by id, and the selection list built from them plus custom and on-device models. A
 * fetch gathers both backend lists, drops duplicates, replaces and persists the backend list if it
 * changed, then rebuilds the selection list and announces the refresh. Names shown for custom
 * models are resolved against the backend list, so that list has to be in place before the
 * selection list is computed. Coroutines that touch the service after a wait hold a guarded
 * pointer and stop once the service is gone.
 */
#include "providers/AIProviderService.h"

#include "APIs/LLMAPI.h"
#include "APIs/ProvidersAPI.h"
#include "Coding.h"
#include "Error.h"
#include "OrvixAPIClientAPI.h"
#include "SharedInstance.h"
#include "logging/AppLogger.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/CustomAIModel.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContext.h"

#include <qcoro/qcorotimer.h>

#include <QPointer>
#include <QSet>

namespace orvix {

namespace {

const AppLogger& catalogueLog()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // translation units are initialised.
    static const AppLogger logger(QStringLiteral("AIProviderService"));
    return logger;
}

QString catalogueProviderKey(AIProvider provider)
{
    return provider.rawValue().trimmed().toLower();
}

QString catalogueNormalizedId(const QString& modelId)
{
    return modelId.trimmed().toLower();
}

// The id without its provider prefix: leading "/" dropped; then the text after the first "/" (or before it,
// when nothing follows); an id that is only slashes stays as it was.
QString catalogueStrippedId(const QString& normalized)
{
    // For "/openai/gpt", start becomes 1, rest is "openai/gpt", the slash is at 6 and the result
    // is "gpt". "openai/" gives "openai", "a/b/c" gives "b/c" because only the first segment is
    // dropped, and "//" comes back unchanged.
    qsizetype start = 0;
    while (start < normalized.size() && normalized[start] == u'/')
        ++start;
    const QString rest = normalized.mid(start);
    if (rest.isEmpty())
        return normalized;
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return rest;
    const QString after = rest.mid(slash + 1);
    return after.isEmpty() ? rest.left(slash) : after;
}

bool catalogueListsEqual(const QList<AIModel>& a, const QList<AIModel>& b)
{
    return a == b; // element by element, in order, by model identity
}

size_t catalogueListHash(const QList<AIModel>& models)
{
    // The hash depends on the order of the elements, as the list comparison does, so equal lists
    // give equal hashes.
    return qHashRange(models.cbegin(), models.cend());
}

// The stored version counts only as a whole number: a text or a Boolean that would read as 1 does not.
bool catalogueIsVersion(const QVariant& value, int version)
{
    // Any integer width is accepted and compared as 64 bits. A missing key yields an invalid
    // variant, which lands in the default branch and counts as no match.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toLongLong() == version;
    default:
        return false;
    }
}

} // namespace

// Options holds references to the defaults, the API client and the local model registry, so these
// three must outlive the service. Empty callbacks are replaced before anything else runs, because
// calling an empty std::function throws and onDeviceModels() is already needed further down.
AIProviderService::AIProviderService(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.systemLanguageModels)
        m_options.systemLanguageModels = [] { return OnDeviceLanguageModelSupport::availableModels(); };
    if (!m_options.sleep)
        m_options.sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<> {
            auto waiting = QCoro::sleepFor(delay);
            co_await std::move(waiting);
        };
    if (!m_options.now)
        m_options.now = &QDateTime::currentDateTimeUtc;
    setupAPIConfiguration();
    loadPersistedModels();
    // No store has been handed over yet: the user's custom models join when setModelContext() brings it.
    setSelectionModels(m_models + onDeviceModels());
    ++m_selectionModelsVersion;
    emit selectionModelsVersionChanged();
}

AIProviderService::~AIProviderService() = default;

AIProviderService& AIProviderService::shared()
{
    return SharedInstance<AIProviderService>::get("AIProviderService");
}

void AIProviderService::startBackgroundFetch()
{
    // The wait may outlast the service, so the pointer is guarded and the sleep function is copied
    // out of the options.
    QPointer<AIProviderService> self(this);
    Sleep sleep = m_options.sleep;
    // Pointer and sleep function are passed as parameters, not captured: parameters are copied
    // into the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension. The returned task is dropped on purpose, as a QCoro coroutine keeps running
    // without its task object.
    [](QPointer<AIProviderService> self, Sleep sleep) -> QCoro::Task<> {
        QCoro::Task<> waiting = sleep(backgroundFetchDelay);
        co_await std::move(waiting);
        if (!self)
            co_return;
        // Emptiness is tested after the wait, so a fetch that filled the catalogue in the meantime
        // keeps the loading state from being shown.
        QCoro::Task<> fetching = self->fetchModels(self->m_models.isEmpty());
        co_await std::move(fetching);
    }(self, std::move(sleep));
}

void AIProviderService::setupAPIConfiguration()
{
    const QString baseURL = m_options.baseURL;
    catalogueLog().debug(QStringLiteral("Setting up API configuration with base URL: %1").arg(baseURL));
    // No address: the client keeps whatever it has (none by default), and backend calls fail unsent.
    if (!baseURL.isEmpty())
        m_options.apiClient.setBasePath(baseURL);
}

void AIProviderService::loadPersistedModels()
{
    UserDefaults& defaults = m_options.defaults;
    const std::optional<QByteArray> data = defaults.data(cachedModelsKey);
    // The version is checked before decoding, so data written under another version is never
    // parsed. Raising currentDataVersion therefore discards existing caches, and the next changed
    // fetch writes a new one.
    if (!data || !catalogueIsVersion(defaults.object(cachedModelsVersionKey), currentDataVersion)) {
        catalogueLog().info(QStringLiteral("No valid persisted models found or version mismatch"));
        return;
    }
    // Decoding goes into a local list, so a failure halfway leaves m_models as it was.
    QList<AIModel> decoded;
    try {
        decoded = decodeJson<QList<AIModel>>(*data);
    } catch (const std::exception&) {
        catalogueLog().error(
            QStringLiteral("Failed to decode persisted models: %1").arg(describeError(std::current_exception())));
        return;
    }
    setModels(std::move(decoded));
    m_lastUpdated = defaults.date(cachedModelsTimestampKey);
    catalogueLog().debug(QStringLiteral("Loaded %1 persisted models").arg(m_models.size()));
}

void AIProviderService::persistModels()
{
    // Encoding is finished before the first write, so an encoding failure leaves the previous
    // cache, its time stamp and its version untouched together.
    QByteArray data;
    try {
        data = encodeJson(m_models);
    } catch (const std::exception&) {
        catalogueLog().error(
            QStringLiteral("Failed to encode models for persistence: %1").arg(describeError(std::current_exception())));
        return;
    }
    UserDefaults& defaults = m_options.defaults;
    defaults.setObject(cachedModelsKey, data);
    defaults.setObject(cachedModelsTimestampKey, m_lastUpdated ? QVariant(*m_lastUpdated) : QVariant());
    defaults.setObject(cachedModelsVersionKey, currentDataVersion);
    catalogueLog().info(QStringLiteral("Saved %1 models to persistence").arg(m_models.size()));
}

QCoro::Task<> AIProviderService::fetchModelsIfNeeded()
{
    return fetchModels(m_models.isEmpty());
}

// Request failures do not reach the caller as exceptions; they are kept in m_lastError, so callers
// awaiting this must look at lastError() to tell success from failure. The previous error is
// cleared at the start of each fetch.
QCoro::Task<> AIProviderService::fetchModels(bool showLoadingIndicator, CancellationToken cancellation)
{
    QPointer<AIProviderService> self(this);
    if (showLoadingIndicator)
        m_isLoading = true;
    m_lastError = nullptr;
    catalogueLog().info(QStringLiteral("Fetching AI models from backend only"));

    QList<AIModel> fetched;
    // The exception is only stored in the handler. Logging it and writing members has to wait for
    // the check below that the service still exists, since it may have been destroyed during
    // either request.
    std::exception_ptr failure;
    try {
        // The requests run one after the other, language models first, and that order decides
        // which duplicate survives the merge. If the second request fails, the result of the first
        // is dropped too, so a half catalogue is never applied.
        QCoro::Task<QList<AIModel>> languageModels = fetchBackendLLMModels(cancellation);
        fetched += co_await std::move(languageModels);
        if (!self)
            co_return;
        QCoro::Task<QList<AIModel>> speechModels = fetchBackendTranscriptionModels(cancellation);
        fetched += co_await std::move(speechModels);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        catalogueLog().error(QStringLiteral("Failed to fetch models: %1").arg(describeError(failure)));
        m_lastError = failure;
        m_isLoading = false;
        co_return;
    }

    // One entry per model identity, the first kept: a model listed both as a language and a speech model
    // under the same provider and access type stays the language model.
    QList<AIModel> merged;
    // The set relies on the same model identity as the list comparison. With fetched entries A, B,
    // A the result is A, B, in the order of arrival.
    QSet<AIModel> seen;
    merged.reserve(fetched.size());
    for (AIModel& model : fetched) {
        if (seen.contains(model))
            continue;
        // The set takes its copy first; the next line moves the model out of the fetched list and
        // leaves that element unusable.
        seen.insert(model);
        merged.append(std::move(model));
    }
    applyFetchedModels(merged);
    catalogueLog().info(QStringLiteral("Successfully fetched %1 backend models").arg(merged.size()));
}

QCoro::Task<QList<AIModel>> AIProviderService::fetchBackendLLMModels(CancellationToken cancellation)
{
    catalogueLog().info(QStringLiteral("Fetching backend LLM models using LLMAPI"));
    const LLMAPI api(m_options.apiClient);
    const auto builder = api.apiV1LlmModelsGetWithRequestBuilder();
    QCoro::Task<Response<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>> running
        = builder.execute(std::move(cancellation));
    // The API object and the builder are locals of the coroutine, so they stay alive in its frame
    // while the request is pending. An exception from the request passes through to fetchModels(),
    // which is where it is handled.
    const auto response = co_await std::move(running);
    QList<AIModel> models;
    models.reserve(response.body.data.size());
    for (const GithubComAudioTranscriptionBackendInternalModelsModelInfo& info : response.body.data)
        models.append(AIModel(LLMModel::from(info)));
    catalogueLog().info(QStringLiteral("Fetched %1 LLM models from backend").arg(models.size()));
    co_return models;
}

QCoro::Task<QList<AIModel>> AIProviderService::fetchBackendTranscriptionModels(CancellationToken cancellation)
{
    catalogueLog().info(QStringLiteral("Fetching backend transcription models using ProvidersAPI"));
    const ProvidersAPI api(m_options.apiClient);
    const auto builder = api.apiV1ProvidersGetWithRequestBuilder();
    QCoro::Task<Response<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse>> running
        = builder.execute(std::move(cancellation));
    const auto response = co_await std::move(running);

    // Builds a log line of the form "first: [m1, m2] | second: [m3]", using the provider ids
    // exactly as received, before unknown ones are mapped below.
    QStringList summary;
    for (const auto& provider : response.body.providers) {
        QStringList ids;
        for (const auto& model : provider.models)
            ids.append(model.id);
        summary.append(provider.id + QStringLiteral(": [") + ids.join(QStringLiteral(", ")) + u']');
    }
    catalogueLog().info(
        QStringLiteral("Transcription models API response (pre-filter): %1").arg(summary.join(QStringLiteral(" | "))));

    QList<AIModel> models;
    for (const auto& providerInfo : response.body.providers) {
        // A provider this build does not know is listed as the backend's own.
        const AIProvider provider = AIProvider::fromRawValue(providerInfo.id).value_or(AIProvider::orvix);
        for (const auto& model : providerInfo.models)
            models.append(AIModel::from(model, provider));
    }
    catalogueLog().info(QStringLiteral("Fetched %1 transcription models from backend").arg(models.size()));
    co_return models;
}

void AIProviderService::applyFetchedModels(const QList<AIModel>& fetched)
{
    // Set before persistModels() runs, because that method writes this value next to the models.
    m_lastUpdated = m_options.now();
    if (catalogueListsEqual(fetched, m_models)) {
        catalogueLog().info(QStringLiteral("Model data unchanged"));
    } else {
        catalogueLog().info(QStringLiteral("Model data has changed, updating..."));
        // Has to come before persistModels(), which encodes m_models and not the list passed in
        // here.
        setModels(fetched);
        persistModels();
    }
    // Runs for an unchanged backend list as well, since the on-device models may have changed
    // since the last rebuild.
    rebuildSelectionModels();
    // Cleared before the signal, so that receivers of didRefreshServerModels() see isLoading() as
    // false.
    m_isLoading = false;
    emit didRefreshServerModels();
}

// Not a coroutine itself: the time stamp is dropped at once and the task of fetchModels() is
// handed to the caller. The models in memory and their cached data stay in place while the fetch
// runs.
QCoro::Task<> AIProviderService::refresh()
{
    m_lastUpdated.reset();
    m_options.defaults.removeObject(cachedModelsTimestampKey);
    catalogueLog().info(QStringLiteral("Forcing models refresh"));
    return fetchModels(true);
}

QList<AIModel> AIProviderService::getModels(const ModelFilter& filter) const
{
    QList<AIModel> kept;
    // Shared loop for the filtering branches; it appends in list order, so each result keeps the
    // order of the selection list.
    const auto keep = [&](auto predicate) {
        for (const AIModel& model : m_selectionModels) {
            if (predicate(model))
                kept.append(model);
        }
    };
    // The final else handles AccessType. A new alternative in the variant needs its own branch
    // above it, or it will be compiled as an access type filter.
    std::visit(
        [&](const auto& choice) {
            using Choice = std::decay_t<decltype(choice)>;
            if constexpr (std::is_same_v<Choice, ModelFilter::All>) {
                kept = m_selectionModels;
            } else if constexpr (std::is_same_v<Choice, ModelFilter::LLM>) {
                keep([](const AIModel& model) { return model.isLLM(); });
            } else if constexpr (std::is_same_v<Choice, ModelFilter::Transcription>) {
                keep([](const AIModel& model) { return model.isTranscription(); });
            } else if constexpr (std::is_same_v<Choice, ModelFilter::Provider>) {
                keep([&](const AIModel& model) { return model.provider() == choice.provider; });
            } else {
                keep([&](const AIModel& model) { return model.accessType() == choice.accessType; });
            }
        },
        filter.value);
    return kept;
}

QString AIProviderService::canonicalDisplayName(
    AIProvider provider, const QString& modelId, const std::optional<QString>& fallback) const
{
    // For provider "openai" and id " OpenAI/GPT-X ", normalized is "openai/gpt-x", stripped is
    // "gpt-x" and qualified is "openai/gpt-x". A backend entry of that provider listed as plain
    // "gpt-x" then matches through the stripped form.
    const QString providerKey = catalogueProviderKey(provider);
    const QString normalized = catalogueNormalizedId(modelId);
    const QString stripped = catalogueStrippedId(normalized);
    const QString qualified = providerKey + u'/' + stripped;

    // Searches the backend list only, never the selection list, because computeSelectionModels()
    // calls this while the selection list is still being built. The first matching entry wins,
    // whichever of the three comparisons it meets.
    for (const AIModel& entry : m_models) {
        if (entry.provider().rawValue().toLower() != providerKey)
            continue;
        const QString entryNormalized = catalogueNormalizedId(entry.id());
        if (entryNormalized == normalized || catalogueStrippedId(entryNormalized) == stripped
            || entryNormalized == qualified)
            return entry.displayName();
    }
    // Consulted only after the catalogue, so a name from the backend takes precedence over the
    // built-in one. The qualified form lets an id given without its provider prefix match a
    // default id that is written with one.
    const auto isDefault = [&](QLatin1StringView id) {
        const QString lowered = QString(id).toLower();
        return normalized == lowered || qualified == lowered;
    };
    if (isDefault(AIModelIdentifiers::defaultLLMModel))
        return AIModelIdentifiers::defaultLLMModelDisplayName;
    if (isDefault(AIModelIdentifiers::defaultSTTModel))
        return AIModelIdentifiers::defaultSTTModelDisplayName;
    return fallback.value_or(modelId);
}

QString AIProviderService::canonicalDisplayName(const AIModel& model) const
{
    return canonicalDisplayName(model.provider(), model.id(), model.displayName());
}

namespace {

AIModel catalogueRenamed(const AIModel& model, const QString& displayName)
{
    // The visitor takes the payload by value, so the change is made to a copy and the model passed
    // in keeps its name. Every payload type must have a displayName and be convertible back to
    // AIModel.
    return std::visit(
        [&](auto payload) {
            payload.displayName = displayName;
            return AIModel(std::move(payload));
        },
        model.payload());
}

} // namespace

QList<AIModel> AIProviderService::canonicalizedModels(const QList<AIModel>& models) const
{
    // The result has the same length and order as the input; entries that already carry the
    // canonical name are copied as they are.
    QList<AIModel> result;
    result.reserve(models.size());
    for (const AIModel& model : models) {
        const QString canonical = canonicalDisplayName(model);
        result.append(canonical == model.displayName() ? model : catalogueRenamed(model, canonical));
    }
    return result;
}

std::optional<AIModel> AIProviderService::backendModel(const QString& modelId) const
{
    // Compares ids exactly, with no trimming, case folding or prefix handling, unlike
    // canonicalDisplayName(). If several providers list the same id, the first entry is returned.
    for (const AIModel& entry : m_models) {
        if (entry.id() == modelId)
            return entry;
    }
    return std::nullopt;
}

// The id is taken by value because it is read again after the fetch, when a reference to the
// caller's string could be dangling.
QCoro::Task<std::optional<AIModel>> AIProviderService::model(QString modelId)
{
    if (std::optional<AIModel> found = backendModel(modelId))
        co_return found;
    QPointer<AIProviderService> self(this);
    QCoro::Task<> fetching = fetchModels(true);
    co_await std::move(fetching);
    if (!self)
        co_return std::nullopt;
    // A failed fetch does not throw, so the lookup is simply repeated on the unchanged list and
    // yields nullopt.
    co_return backendModel(modelId);
}

std::optional<AIModel> AIProviderService::model(const QString& modelId, const QString& provider) const
{
    for (const AIModel& entry : m_models) {
        if (entry.id() == modelId && entry.provider().rawValue() == provider)
            return entry;
    }
    return std::nullopt;
}

void AIProviderService::setModelContext(store::ModelContext& context)
{
    m_modelContext = &context;
    // Custom models read from an earlier context must not survive the switch, so the memo goes
    // before the rebuild.
    clearMemo();
    rebuildSelectionModels();
}

void AIProviderService::invalidateCustomModelsCache()
{
    catalogueLog().info(QStringLiteral("Invalidating custom models cache"));
    // Without this the rebuild would reuse the custom models already read and not go back to the
    // store.
    clearMemo();
    rebuildSelectionModels();
}

QList<AIModel> AIProviderService::onDeviceModels() const
{
    return m_options.localModels.models() + m_options.systemLanguageModels();
}

// Works with two memo levels: the custom models read from the store, and the whole combined list
// with the key it was built for. If only the on-device models change, the key differs and the list
// is joined again, but the store is not read. Backend models come first, then custom, then
// on-device ones.
QList<AIModel> AIProviderService::computeSelectionModels()
{
    // Asked for on each call, even when the memo will hit, because the key includes the hash of
    // this list.
    const QList<AIModel> onDevice = onDeviceModels();
    if (!m_modelContext) {
        catalogueLog().error(QStringLiteral("Custom model load skipped: missing store context"));
        return m_models + onDevice;
    }
    // Covers the backend and on-device lists only. Custom models are not part of the key, so edits
    // in the store show up only after clearMemo().
    const size_t key = m_modelsHash ^ catalogueListHash(onDevice);
    if (m_cachedModelsWithCustom && m_cachedBaseModelsHash == key)
        return *m_cachedModelsWithCustom;

    // Filled once and kept until clearMemo(). An empty result is remembered as well, so a user
    // without active custom models does not cause a store read on every rebuild.
    if (!m_cachedCustomModels) {
        QList<std::shared_ptr<CustomAIModel>> records;
        try {
            records = m_modelContext->fetch(store::FetchDescriptor<CustomAIModel>{CustomAIModel::isActiveKey == true});
        } catch (const std::exception&) {
            const std::exception_ptr failure = std::current_exception();
            catalogueLog().error(
                QStringLiteral("Failed to fetch custom models: %1").arg(describeError(failure)), failure);
            return m_models;
        }
        QList<AIModel> custom;
        custom.reserve(records.size());
        for (const std::shared_ptr<CustomAIModel>& record : records) {
            const AIModel entry = AIModel::from(*record);
            const QString canonical = canonicalDisplayName(entry.provider(), entry.id(), entry.displayName());
            custom.append(canonical == entry.displayName() ? entry : catalogueRenamed(entry, canonical));
        }
        m_cachedCustomModels = std::move(custom);
    }
    QList<AIModel> combined = m_models + *m_cachedCustomModels + onDevice;
    // List and key are stored together; a hit needs both to be present and the key to match.
    m_cachedModelsWithCustom = combined;
    m_cachedBaseModelsHash = key;
    return combined;
}

void AIProviderService::rebuildSelectionModels()
{
    // The list is replaced before the version goes up, so a receiver of the version signal reads
    // the new entries. The version rises on every rebuild, even if the list compares equal,
    // whereas selectionModelsChanged() is sent only for a difference.
    setSelectionModels(computeSelectionModels());
    ++m_selectionModelsVersion;
    emit selectionModelsVersionChanged();
}

void AIProviderService::clearMemo()
{
    m_cachedModelsWithCustom.reset();
    m_cachedCustomModels.reset();
    m_cachedBaseModelsHash.reset();
}

void AIProviderService::setModels(QList<AIModel> models)
{
    // Compared before the move, while the old list is still there. The hash is then renewed
    // together with the list and before the signal, since computeSelectionModels() trusts
    // m_modelsHash without recomputing it.
    const bool changed = !catalogueListsEqual(models, m_models);
    m_models = std::move(models);
    m_modelsHash = catalogueListHash(m_models);
    if (changed)
        emit modelsChanged();
}

void AIProviderService::setSelectionModels(QList<AIModel> models)
{
    const bool changed = !catalogueListsEqual(models, m_selectionModels);
    // Stored even when the lists compare equal: equality goes by model identity, so the new
    // entries may still differ in other details such as the display name.
    m_selectionModels = std::move(models);
    if (changed)
        emit selectionModelsChanged();
}

} // namespace orvix
