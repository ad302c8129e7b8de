/*
 * Fetches model lists per provider and kind, and keeps the state that the two picker sheets show.
 * Single loads and sheet loads run as detached coroutines that write into the same list maps, and
 * tokens from one rising counter decide whether an answer still counts when it arrives. openPicker
 * shows what is known, then starts one coroutine per provider; these share a PickerLoad, and each
 * republishes the merged result. After each await the shared alive flag must be read before any
 * member, because the object may have been destroyed meanwhile.
 */
#include "settings/ProviderModelLists.h"

#include "Error.h"
#include "providers/APIKeyManager.h"
#include "providers/ModelListHelpers.h"
#include "shell/LogCategories.h"

#include <exception>

namespace orvix {

namespace {

QString providerListFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

AIProvider::Capability providerListCapability(AIModelType type)
{
    return type == AIModelType::llm ? AIProvider::Capability::llm : AIProvider::Capability::transcription;
}

} // namespace

// One sheet load: the lists it merges and what is still to come.
struct ProviderModelLists::PickerLoad {
    // Compared with the kind's current picker token; once they differ, this load is stale.
    quint64 token = 0;
    // Starts with the lists already known, so a provider that fails keeps its earlier entry in the
    // merge.
    QHash<AIProvider::Configurable, QList<AIModel>> merged;
    // Providers that have not answered yet; a failure counts as an answer.
    int pending = 0;
    int failures = 0;
};

ProviderModelLists::ProviderModelLists(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

ProviderModelLists::~ProviderModelLists()
{
    *m_alive = false;
}

QString ProviderModelLists::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::loading:
        return QStringLiteral("loading");
    case Phase::partial:
        return QStringLiteral("partial");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QCoro::Task<> ProviderModelLists::loadModels(AIProvider::Configurable provider, std::optional<AIModelType> type)
{
    if (provider == AIProvider::Configurable::openaiCompatible || !m_deps.keys.hasAPIKey(provider))
        co_return;
    // A copy of the shared pointer stays readable after the object is gone, which a member would
    // not.
    const std::shared_ptr<bool> alive = m_alive;
    const QList<AIModelType> types
        = type ? QList<AIModelType>{*type} : QList<AIModelType>{AIModelType::llm, AIModelType::transcription};
    // The kinds are loaded one after the other: the second request starts only when the first has
    // answered or failed.
    for (const AIModelType kind : types) {
        if (!provider.capabilities().contains(providerListCapability(kind)))
            continue;
        const QString key = kind.rawValue() + QLatin1Char('-') + provider.rawValue();
        const quint64 token = ++m_nextToken;
        // Registered before the await, so that a later load of the same key can replace it while
        // this one is waiting.
        m_latestLoadByKey.insert(key, token);
        std::exception_ptr failure;
        QList<AIModel> models;
        try {
            QCoro::Task<QList<AIModel>> listing = m_deps.listModels(provider, kind);
            models = co_await std::move(listing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure) {
            settingsLog().error(QStringLiteral("Failed to load %1 models for %2: %3")
                                    .arg(kind.rawValue(), provider.displayName(), providerListFailure(failure)));
            // The earlier list stays as it was, and a failure of one kind does not stop the next.
            continue;
        }
        // If loads 5 and 6 ask for the same key and 5 answers last, the stored value is 6 and the
        // answer of 5 is dropped.
        if (m_latestLoadByKey.value(key) == token) {
            lists(kind).insert(provider, models);
            emit listsChanged();
        }
    }
}

void ProviderModelLists::loadModelsIfNeeded(AIProvider::Configurable provider, AIModelType type)
{
    // A known list counts even when it is empty. One still being fetched does not, so a second
    // call then starts another load and the newer token wins.
    if (provider == AIProvider::Configurable::openaiCompatible
        || !provider.capabilities().contains(providerListCapability(type)) || !m_deps.keys.hasAPIKey(provider)
        || lists(type).contains(provider))
        return;
    // Dropping a QCoro task does not cancel it; the coroutine runs on by itself.
    QCoro::Task<> loading = loadModels(provider, type);
    Q_UNUSED(loading);
}

void ProviderModelLists::loadAllProviderModels()
{
    for (AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (provider == AIProvider::Configurable::openaiCompatible || !m_deps.keys.hasAPIKey(provider))
            continue;
        QCoro::Task<> loading = loadModels(provider);
        Q_UNUSED(loading);
    }
}

bool ProviderModelLists::hasList(AIProvider::Configurable provider, AIModelType type) const
{
    return lists(type).contains(provider);
}

void ProviderModelLists::forget(AIProvider::Configurable provider)
{
    m_llmLists.remove(provider);
    m_transcriptionLists.remove(provider);
    emit listsChanged();
}

QList<AIModel> ProviderModelLists::cachedPickerModels(AIModelType type) const
{
    QList<AIModel> models;
    const Lists& known = lists(type);
    for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
        // Keys are checked on reading, as a list can still be held for a provider whose key is
        // gone.
        if (m_deps.keys.hasAPIKey(it.key()))
            models.append(it.value());
    }
    return uniqueModelsSortedByName(models);
}

const ProviderModelLists::Picker& ProviderModelLists::picker(AIModelType type) const
{
    return type == AIModelType::llm ? m_llmPicker : m_transcriptionPicker;
}

void ProviderModelLists::openPicker(AIModelType type)
{
    // A fresh token for this kind makes answers to an earlier opening of the same sheet stale; the
    // other kind's sheet is untouched.
    const quint64 token = ++m_nextToken;
    (type == AIModelType::llm ? m_llmPickerToken : m_transcriptionPickerToken) = token;
    Picker& shown = pickerState(type);
    shown.models = cachedPickerModels(type);
    shown.phase = shown.models.isEmpty() ? Phase::loading : Phase::partial;
    shown.message = shown.models.isEmpty() ? tr("Loading models...") : tr("Updating model list...");

    QList<AIProvider::Configurable> providers;
    for (AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (provider != AIProvider::Configurable::openaiCompatible && m_deps.keys.hasAPIKey(provider)
            && provider.capabilities().contains(providerListCapability(type)))
            providers.append(provider);
    }
    // With nobody to ask, no coroutine would ever end the loading phase, so the sheet is finished
    // here.
    if (providers.isEmpty()) {
        shown.models.clear();
        shown.phase = Phase::ready;
        shown.message = tr("No providers with API keys are configured.");
        emit pickerChanged();
        return;
    }
    auto load = std::make_shared<PickerLoad>();
    load->token = token;
    for (AIProvider::Configurable provider : providers) {
        if (lists(type).contains(provider))
            load->merged.insert(provider, lists(type).value(provider));
    }
    // The full count and the first signal come before the loop, because a QCoro task starts
    // running at once and may finish inside the call. Counting up per provider could show the load
    // as complete too early.
    load->pending = int(providers.size());
    emit pickerChanged();
    for (AIProvider::Configurable provider : providers) {
        QCoro::Task<> loading = loadPickerProvider(type, provider, load);
        Q_UNUSED(loading);
    }
}

QCoro::Task<> ProviderModelLists::loadPickerProvider(
    AIModelType type, AIProvider::Configurable provider, std::shared_ptr<PickerLoad> load)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    QList<AIModel> models;
    try {
        QCoro::Task<QList<AIModel>> listing = m_deps.listModels(provider, type);
        models = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    const quint64 current = type == AIModelType::llm ? m_llmPickerToken : m_transcriptionPickerToken;
    if (current != load->token)
        co_return; // closed or opened afresh: this load writes nothing more
    --load->pending;
    if (failure) {
        settingsLog().error(QStringLiteral("Failed to load %1 models for picker from %2: %3")
                                .arg(type.rawValue(), provider.displayName(), providerListFailure(failure)));
        ++load->failures;
    } else {
        load->merged.insert(provider, models);
    }
    QList<AIModel> all;
    for (const QList<AIModel>& list : std::as_const(load->merged))
        all.append(list);
    Picker& shown = pickerState(type);
    shown.models = uniqueModelsSortedByName(all);
    // With three providers, a failure followed by a non-empty list leaves pending 1 and failures
    // 1: partial, with the note about failures. If the last one succeeds, the phase is ready but
    // the note stays; failed is reached only when the merge holds no models at all.
    if (load->pending > 0) {
        shown.phase = shown.models.isEmpty() ? Phase::loading : Phase::partial;
        shown.message
            = load->failures == 0 ? tr("Loading models...") : tr("Some providers failed. Loading remaining models...");
    } else if (load->failures == 0) {
        shown.phase = Phase::ready;
        shown.message.clear();
    } else {
        shown.phase = shown.models.isEmpty() ? Phase::failed : Phase::ready;
        shown.message = tr("Some providers could not be loaded.");
    }
    // Stored after each answer, so lists already received stay known if the sheet is closed before
    // the rest arrive.
    lists(type) = load->merged;
    emit listsChanged();
    emit pickerChanged();
}

// Takes a token that no load holds: if the running load has 4, the current one becomes 5 and late
// answers are ignored. The requests themselves are not cancelled, and the models shown stay in
// place.
void ProviderModelLists::closePicker(AIModelType type)
{
    (type == AIModelType::llm ? m_llmPickerToken : m_transcriptionPickerToken) = ++m_nextToken;
    Picker& shown = pickerState(type);
    shown.phase = Phase::idle;
    shown.message.clear();
    emit pickerChanged();
}

} // namespace orvix
