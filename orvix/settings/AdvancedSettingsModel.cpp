#include "settings/AdvancedSettingsModel.h"

#include "library/RecordSaver.h"
#include "local/LocalLanguageModelManager.h"
#include "local/LocalModelDownloads.h"
#include "local/LocalSpeechModelManager.h"
#include "providers/APIKeyManager.h"
#include "providers/LocalModelPaths.h"
#include "providers/ModelConfig.h"
#include "providers/ModelListHelpers.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/LocalModelInstaller.h"
#include "settings/ModelDetailsCard.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/LogCategories.h"
#include "store/ModelContext.h"
#include "transcription/LocalModelIdleUnload.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace orvix {

namespace {

QString accessSymbol(ModelAccessType access)
{
    switch (access) {
    case ModelAccessType::direct:
        return QStringLiteral("key.fill");
    case ModelAccessType::local:
        return QStringLiteral("laptopcomputer");
    default:
        return QStringLiteral("cloud.fill");
    }
}

QVariantList advancedModelRows(const QList<AIModel>& models, const std::optional<AIModel>& defaultModel)
{
    const std::optional<ModelConfig> defaultConfig
        = defaultModel ? std::optional<ModelConfig>(defaultModel->config()) : std::nullopt;
    QVariantList rows;
    rows.reserve(models.size());
    for (const AIModel& model : models) {
        const bool recommended = defaultConfig && model.config() == *defaultConfig;
        rows.append(QVariantMap{
            {QStringLiteral("name"), model.displayName()},
            {QStringLiteral("label"),
                recommended ? AdvancedSettingsModel::tr("%1 (Recommended)").arg(model.displayName())
                            : model.displayName()},
            {QStringLiteral("provider"), model.displayProvider().displayName()},
            {QStringLiteral("accessType"), model.accessType().rawValue()},
            {QStringLiteral("symbol"), accessSymbol(model.accessType())},
            {QStringLiteral("identity"), model.stableIdentity()},
            {QStringLiteral("recommended"), recommended},
        });
    }
    return rows;
}

QList<AIProvider::Configurable> advancedProviders(AIProvider::Capability capability)
{
    QList<AIProvider::Configurable> providers;
    for (AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (provider.capabilities().contains(capability))
            providers.append(provider);
    }
    return providers;
}

QVariantList advancedProviderRows(AIProvider::Capability capability)
{
    QVariantList rows;
    for (AIProvider::Configurable provider : advancedProviders(capability))
        rows.append(
            QVariantMap{{QStringLiteral("id"), provider.rawValue()}, {QStringLiteral("name"), provider.displayName()}});
    return rows;
}

// Where a picker's note sends the user for an on-device model and for a provider's key.
QString onDeviceModelsPlace(ModelPickerPlace place)
{
    return place == ModelPickerPlace::advancedPage
        ? AdvancedSettingsModel::tr("under On-Device Models")
        : AdvancedSettingsModel::tr("in Settings \u203a Advanced \u203a On-Device Models");
}

QString providerKeysPlace(ModelPickerPlace place)
{
    return place == ModelPickerPlace::advancedPage ? AdvancedSettingsModel::tr("below")
                                                   : AdvancedSettingsModel::tr("in Settings \u203a Advanced");
}

QString advancedSizeText(LocalTranscriptionModelId id)
{
    // A built-in model comes with a Debian package: nothing is downloaded.
    const int megabytes = LocalSpeechModelManager::expectedDownloadSizeMegabytes(id);
    return megabytes > 0 ? AdvancedSettingsModel::tr("%1 MB").arg(megabytes) : QString();
}

QString advancedLanguagesText(LocalTranscriptionModelId id)
{
    const qsizetype count = id.supportedLanguages().size();
    return count == 1 ? AdvancedSettingsModel::tr("English") : AdvancedSettingsModel::tr("%1 languages").arg(count);
}

} // namespace

AdvancedSettingsModel::AdvancedSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_llmKeyValidation(keyValidationDependencies())
    , m_transcriptionKeyValidation(keyValidationDependencies())
    , m_customModels({.context = m_deps.context,
          .saver = m_deps.saver,
          .keychain = m_deps.keychain,
          .settings = m_deps.settings,
          .testConnection = m_deps.testConnection,
          .modelsChanged = [this] { m_deps.customModelsChanged(); }})
    , m_modelLists({.keys = m_deps.keys, .listModels = m_deps.listProviderModels})
{
    // The sheet's state is read by several bindings per change: its rows are kept for them until the next change.
    connect(this, &AdvancedSettingsModel::pickerChanged, this, [this] { m_pickerRowsCache.reset(); });
    connect(this, &AdvancedSettingsModel::configuredModelsChanged, this, [this] {
        m_pickerRowsCache.reset();
        if (m_pickerType)
            emit pickerChanged();
    });
    connect(&m_modelLists, &ProviderModelLists::pickerChanged, this, &AdvancedSettingsModel::pickerChanged);
    for (APIKeyValidation* validation : {&m_llmKeyValidation, &m_transcriptionKeyValidation})
        connect(validation, &APIKeyValidation::changed, this, [this] {
            emit keyRowsChanged();
            emit configuredModelsChanged();
        });
    for (const auto* key : {&SettingsKeys::defaultLLMModelConfig, &SettingsKeys::defaultSTTModelConfig,
             &SettingsKeys::aiChatLLMModelConfig})
        m_deps.settings.observe(*key, this, [this](const auto&, const auto&) { emit modelsChanged(); });
    for (const auto* key : {&SettingsKeys::captureFocusedInputContext, &SettingsKeys::useClipboardContextMacOS,
             &SettingsKeys::useSelectedTextContext, &SettingsKeys::automaticallyDeleteData})
        m_deps.settings.observe(*key, this, [this](const auto&, const auto&) { emit contextSettingsChanged(); });
    connect(&m_deps.localModels, &OnDeviceSpeechModelManager::snapshotsChanged, this,
        &AdvancedSettingsModel::localModelsChanged);
    // A model installed or deleted may change the one that transcribes in place of the chosen one, which the voice
    // model row shows.
    const auto defaultStandIn = [this] {
        return m_deps.transcriptionStandIn(
            m_deps.settings.value(SettingsKeys::defaultSTTModelConfig).value_or(AIModel::defaultSTTModel().config()));
    };
    // The other pickers (the summarizer's) ask about models of their own, whose stand-in can change while the
    // default's does not: any model installed or gone tells them all, a download's progress none.
    const auto installedModels = [this] {
        QList<LocalTranscriptionModelId> installed;
        for (const LocalModelDownloadSnapshot& snapshot : m_deps.localModels.snapshots())
            if (snapshot.state.kind == LocalModelInstallState::Kind::installed)
                installed << snapshot.modelId;
        return installed;
    };
    m_transcriptionStandIn = defaultStandIn();
    m_installedSpeechModels = installedModels();
    connect(&m_deps.localModels, &OnDeviceSpeechModelManager::snapshotsChanged, this,
        [this, defaultStandIn, installedModels] {
            const std::optional<LocalTranscriptionModelId> standIn = defaultStandIn();
            const QList<LocalTranscriptionModelId> installed = installedModels();
            const bool standInChanged = std::exchange(m_transcriptionStandIn, standIn) != standIn;
            if (std::exchange(m_installedSpeechModels, installed) != installed || standInChanged)
                emit modelsChanged();
        });
    if (m_deps.languageModels)
        connect(m_deps.languageModels, &LocalLanguageModelManager::changed, this,
            &AdvancedSettingsModel::languageModelsChanged);
    m_deps.settings.observe(SettingsKeys::localModelIdleUnloadMinutes, this,
        [this](const auto&, const auto&) { emit idleUnloadChanged(); });
    restoreSelectedProviders();
}

APIKeyValidation::Dependencies AdvancedSettingsModel::keyValidationDependencies()
{
    return {.keys = m_deps.keys,
        .checker = m_deps.checker,
        .scheduler = m_deps.scheduler,
        .selectedLLMProvider = [this] { return m_selectedLLMProvider; },
        .selectedTranscriptionProvider = [this] { return m_selectedTranscriptionProvider; },
        .keyStored =
            [this](AIProvider::Configurable provider) {
                emit configuredModelsChanged();
                QCoro::Task<> loading = m_modelLists.loadModels(provider);
                Q_UNUSED(loading);
            }};
}

AdvancedSettingsModel::~AdvancedSettingsModel()
{
    *m_alive = false;
}

void AdvancedSettingsModel::appear()
{
    restoreSelectedProviders();
    QCoro::Task<> appearing = runAppearance();
    Q_UNUSED(appearing);
}

QCoro::Task<> AdvancedSettingsModel::runAppearance()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<> loading = m_deps.loadKeysAndCatalogue();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    emit keyRowsChanged();
    emit configuredModelsChanged();
    emit modelsChanged();
    m_modelLists.loadModelsIfNeeded(m_selectedLLMProvider, AIModelType::llm);
    m_modelLists.loadModelsIfNeeded(m_selectedTranscriptionProvider, AIModelType::transcription);
    m_modelLists.loadAllProviderModels();
}

void AdvancedSettingsModel::disappear()
{
    m_llmKeyValidation.cancelAll();
    m_transcriptionKeyValidation.cancelAll();
    closeModelPicker();
    emit keyRowsChanged();
}

void AdvancedSettingsModel::restoreSelectedProviders()
{
    const auto restore = [](const QString& stored, AIProvider::Capability capability, AIProvider::Configurable& field) {
        const std::optional<AIProvider::Configurable> provider = AIProvider::Configurable::fromRawValue(stored);
        if (provider && provider->capabilities().contains(capability))
            field = *provider;
    };
    restore(
        m_deps.settings.value(SettingsKeys::selectedLLMProvider), AIProvider::Capability::llm, m_selectedLLMProvider);
    restore(m_deps.settings.value(SettingsKeys::selectedTranscriptionProvider), AIProvider::Capability::transcription,
        m_selectedTranscriptionProvider);
    emit providersChanged();
    emit keyRowsChanged();
    emit configuredModelsChanged();
}

// MARK: Models

QList<std::shared_ptr<CustomAIModel>> AdvancedSettingsModel::configured(AIModelType type) const
{
    QList<std::shared_ptr<CustomAIModel>> records;
    for (const std::shared_ptr<CustomAIModel>& record : m_customModels.records()) {
        if (record->modelType() == type)
            records.append(record);
    }
    return records;
}

QList<AIModel> AdvancedSettingsModel::availableLLMModels() const
{
    QList<AIModel> models = m_deps.catalogueModels(AIModelType::llm);
    for (const std::shared_ptr<CustomAIModel>& record : configured(AIModelType::llm))
        models.append(AIModel::from(*record));
    return uniqueModelsSortedByName(models);
}

QList<AIModel> AdvancedSettingsModel::availableTranscriptionModels() const
{
    QList<AIModel> models = m_deps.catalogueModels(AIModelType::transcription);
    for (const std::shared_ptr<CustomAIModel>& record : configured(AIModelType::transcription))
        models.append(AIModel::from(*record));
    return uniqueModelsSortedByName(models);
}

QList<AIModel> AdvancedSettingsModel::availableChatModels() const
{
    QList<AIModel> custom;
    for (const std::shared_ptr<CustomAIModel>& record : configured(AIModelType::llm))
        custom.append(AIModel::from(*record));
    return chatCapableModels(availableLLMModels(), custom);
}

QVariantList AdvancedSettingsModel::llmModels() const
{
    return advancedModelRows(availableLLMModels(), AIModel::defaultLLMModel());
}

QVariantList AdvancedSettingsModel::transcriptionModels() const
{
    return advancedModelRows(availableTranscriptionModels(), AIModel::defaultSTTModel());
}

QVariantList AdvancedSettingsModel::chatModels() const
{
    const QList<AIModel> models = availableChatModels();
    return advancedModelRows(models, AIChatModelPreferenceResolver::firstAvailableCandidate(models));
}

int AdvancedSettingsModel::selectedLLMIndex() const
{
    return llmRowUse().index;
}

int AdvancedSettingsModel::selectedTranscriptionIndex() const
{
    return transcriptionRowUse().index;
}

ModelInUse AdvancedSettingsModel::transcriptionRowUse() const
{
    return transcriptionModelInUse(
        m_deps.settings.value(SettingsKeys::defaultSTTModelConfig).value_or(AIModel::defaultSTTModel().config()),
        ModelPickerPlace::advancedPage);
}

ModelInUse AdvancedSettingsModel::transcriptionModelInUse(const ModelConfig& config, ModelPickerPlace place) const
{
    const QList<AIModel> models = availableTranscriptionModels();
    if (const ModelInUse chosen = ModelInUse::listed(models, config); chosen.index >= 0)
        return chosen;
    // The chosen model is not offered here: the row shows the on-device model that transcribes instead.
    if (const std::optional<LocalTranscriptionModelId> standIn = m_deps.transcriptionStandIn(config)) {
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (models[i].accessType() == ModelAccessType::local && models[i].id() == standIn->rawValue())
                return {int(i), {}, {}};
        }
    }
    // No backend and no on-device model installed: nothing transcribes.
    if (config.accessType() == ModelAccessType::serverMediated && !m_deps.hasBackend())
        return {-1, tr("No voice model set up"),
            tr("Download a speech model %1, or add a provider key %2 and choose one of its models.")
                .arg(onDeviceModelsPlace(place), providerKeysPlace(place))};
    return {-1, tr("Choose a model"), {}};
}

std::optional<AIModel> AdvancedSettingsModel::modelInUse(AIModelType type, const ModelConfig& config) const
{
    const bool llm = type == AIModelType::llm;
    const QList<AIModel> models = llm ? availableLLMModels() : availableTranscriptionModels();
    const ModelInUse used = llm ? languageModelInUse(config) : transcriptionModelInUse(config);
    return used.index >= 0 && used.index < models.size() ? std::optional<AIModel>(models[used.index]) : std::nullopt;
}

int AdvancedSettingsModel::selectedChatIndex() const
{
    return chatRowUse().index;
}

ModelInUse AdvancedSettingsModel::llmRowUse() const
{
    return languageModelInUse(
        m_deps.settings.value(SettingsKeys::defaultLLMModelConfig).value_or(AIModel::defaultLLMModel().config()),
        ModelPickerPlace::advancedPage);
}

ModelInUse AdvancedSettingsModel::languageModelInUse(const ModelConfig& config, ModelPickerPlace place) const
{
    const QList<AIModel> models = availableLLMModels();
    if (const ModelInUse chosen = ModelInUse::listed(models, config); chosen.index >= 0)
        return chosen;
    // The chosen model is not offered here: the steps go where the router sends them, the on-device model
    // standing in for the backend's when there is none.
    const ModelConfig routed = m_deps.routedLanguageModel(config);
    if (const ModelInUse standIn = ModelInUse::listed(models, routed); standIn.index >= 0)
        return standIn;
    const OnDeviceLanguageModelSupport::Status onDevice
        = OnDeviceLanguageModelSupport::currentStatus(OnDeviceLanguageModelUseCase::general);
    if (routed.accessType() == ModelAccessType::local)
        return {-1, onDevice.modelName.isEmpty() ? tr("On-device model") : onDevice.modelName,
            OnDeviceLanguageModelSupport::unavailableDescription(onDevice)};
    if (routed.accessType() == ModelAccessType::serverMediated && !m_deps.hasBackend())
        return {-1, tr("No AI model set up"),
            models.isEmpty()
                ? tr("Download a language model %1, or add a provider key %2 and choose one of its models.")
                      .arg(onDeviceModelsPlace(place), providerKeysPlace(place))
                : tr("Choose one of these models, or download a language model %1.").arg(onDeviceModelsPlace(place))};
    return {-1, tr("Choose a model"), {}};
}

ModelInUse AdvancedSettingsModel::chatRowUse() const
{
    const QList<AIModel> models = availableChatModels();
    const ModelConfig config
        = AIChatModelPreferenceResolver::resolve(m_deps.settings.value(SettingsKeys::aiChatLLMModelConfig), models);
    if (const ModelInUse chosen = ModelInUse::listed(models, config); chosen.index >= 0)
        return chosen;
    // None of the models that call tools answers. A transcript's chat and the live assistant send a plain prompt,
    // which the router gives to the on-device model without a backend; the AI Chat across the library calls
    // tools, which the on-device model cannot.
    const QString needsTools = models.isEmpty()
        ? tr("Chat across all your transcripts needs a model that calls tools: add a provider key below.")
        : tr("Chat across all your transcripts needs a model that calls tools: choose one of these models.");
    const ModelConfig routed = m_deps.routedLanguageModel(config);
    if (routed.accessType() == ModelAccessType::local) {
        const OnDeviceLanguageModelSupport::Status onDevice
            = OnDeviceLanguageModelSupport::currentStatus(OnDeviceLanguageModelUseCase::general);
        if (onDevice.availability.isAvailable)
            return {-1,
                OnDeviceLanguageModelSupport::pickerName(OnDeviceLanguageModelUseCase::general, onDevice.modelName),
                tr("Answers about the transcript or meeting you have open.") + u' ' + needsTools};
        return {-1, onDevice.modelName.isEmpty() ? tr("On-device model") : onDevice.modelName,
            OnDeviceLanguageModelSupport::unavailableDescription(onDevice) + u' ' + needsTools};
    }
    if (routed.accessType() == ModelAccessType::serverMediated && !m_deps.hasBackend())
        return {-1, tr("No chat model set up"),
            models.isEmpty() ? tr("Add a provider key below and choose one of its models to ask questions about your "
                                  "meetings and transcripts.")
                             : tr("Choose one of these models to ask questions about your meetings and transcripts.")};
    return {-1, tr("Choose a model"), {}};
}

void AdvancedSettingsModel::chooseModel(const QString& kind, int index)
{
    const SettingsKey<std::optional<ModelConfig>>* key = nullptr;
    QList<AIModel> models;
    std::optional<AIModel> defaultModel;
    if (kind == QLatin1String("llm")) {
        key = &SettingsKeys::defaultLLMModelConfig;
        models = availableLLMModels();
        defaultModel = AIModel::defaultLLMModel();
    } else if (kind == QLatin1String("transcription")) {
        key = &SettingsKeys::defaultSTTModelConfig;
        models = availableTranscriptionModels();
        defaultModel = AIModel::defaultSTTModel();
    } else if (kind == QLatin1String("chat")) {
        key = &SettingsKeys::aiChatLLMModelConfig;
        models = availableChatModels();
        defaultModel = AIChatModelPreferenceResolver::firstAvailableCandidate(models);
    }
    if (!key || index < 0 || index >= models.size())
        return;
    const ModelConfig chosen = models[index].config();
    // The default model is stored as no choice, so that a new default reaches the user.
    if (defaultModel && chosen == defaultModel->config())
        m_deps.settings.setValue(*key, std::optional<ModelConfig>());
    else
        m_deps.settings.setValue(*key, std::optional<ModelConfig>(chosen));
    emit modelsChanged();
}

QVariantMap AdvancedSettingsModel::modelCard(const QString& kind, int index) const
{
    const QList<AIModel> models = kind == QLatin1String("transcription") ? availableTranscriptionModels()
        : kind == QLatin1String("chat")                                  ? availableChatModels()
                                                                         : availableLLMModels();
    if (index < 0 || index >= models.size() || !ModelDetailsCard::hasCard(models[index]))
        return {};
    return ModelDetailsCard::content(models[index], m_deps.localModels);
}

QRectF AdvancedSettingsModel::cardFrame(const QRectF& entry, const QRectF& screen) const
{
    return ModelDetailsCard::panelFrame(entry, screen.isEmpty() ? std::nullopt : std::optional<QRectF>(screen));
}

QVariantList AdvancedSettingsModel::localModels() const
{
    QVariantList rows;
    for (const LocalTranscriptionModelDescriptor& descriptor : m_deps.localDescriptors()) {
        const LocalModelInstallState state = m_deps.localModels.state(descriptor.id);
        const bool canRun = m_deps.localModels.canRun(descriptor.id);
        const bool installed = m_deps.localModels.isInstalled(descriptor.id);
        // A built-in model is the system's package: nothing to download, import or delete here.
        const bool packaged = descriptor.id.isBuiltIn();
        const bool downloading = state.kind == LocalModelInstallState::Kind::downloading;
        // While an import copies and checks the files, nothing else may touch the model's folder.
        const bool importing = state.kind == LocalModelInstallState::Kind::importing;
        // A failed download's text is the download panel's; the row says only why a model cannot run at all.
        const bool failed = state.kind == LocalModelInstallState::Kind::failed && !state.message.isEmpty();
        QString detail;
        if (!canRun)
            detail = failed ? state.message : PlatformHardware::onDeviceSpeechRequirementDescription();
        else if (packaged)
            detail = installed ? tr("Installed with the pocketsphinx-en-us package.")
                               : tr("Install the pocketsphinx-en-us package to use it.");
        else if (importing)
            detail = tr("Importing from the folder, checking its files…");
        else if (installed)
            detail = tr("Installed");
        rows.append(QVariantMap{
            {QStringLiteral("id"), descriptor.id.rawValue()},
            {QStringLiteral("name"), descriptor.displayName},
            {QStringLiteral("description"), descriptor.description},
            {QStringLiteral("size"), advancedSizeText(descriptor.id)},
            {QStringLiteral("languages"), advancedLanguagesText(descriptor.id)},
            {QStringLiteral("canRun"), canRun},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("state"), LocalModelInstaller::stateName(state.kind)},
            {QStringLiteral("progress"), downloading ? state.progress : 0.0},
            {QStringLiteral("isDownloading"), downloading},
            {QStringLiteral("isImporting"), importing},
            // Not installed, downloading or failed: the download button (a retry after a failure).
            {QStringLiteral("offersDownload"), canRun && !packaged && !installed && !importing},
            {QStringLiteral("offersCancel"), canRun && !packaged && downloading},
            {QStringLiteral("offersImport"), canRun && !packaged && !installed && !downloading && !importing},
            {QStringLiteral("offersRemoval"), canRun && !packaged && installed && !importing},
        });
    }
    return rows;
}

QVariantList AdvancedSettingsModel::idleUnloadOptions()
{
    return LocalModelIdleUnload::options();
}

QString AdvancedSettingsModel::idleUnloadSelection() const
{
    return QString::number(std::max<qint64>(0, m_deps.settings.value(SettingsKeys::localModelIdleUnloadMinutes)));
}

void AdvancedSettingsModel::setIdleUnload(const QString& id)
{
    bool isNumber = false;
    const int minutes = id.toInt(&isNumber);
    if (!isNumber || !std::ranges::count(LocalModelIdleUnload::choices, minutes))
        return;
    m_deps.settings.setValue(SettingsKeys::localModelIdleUnloadMinutes, qint64(minutes));
}

QString AdvancedSettingsModel::languageModelBytesText(qint64 bytes)
{
    constexpr qint64 megabyte = 1000 * 1000;
    if (bytes < 1000 * megabyte)
        return tr("%1 MB").arg((bytes + megabyte - 1) / megabyte);
    return tr("%1 GB").arg(QLocale().toString(double(bytes) / (1000.0 * megabyte), 'f', 1));
}

QVariantList AdvancedSettingsModel::languageModels() const
{
    QVariantList rows;
    if (!m_deps.languageModels)
        return rows;
    const LocalLanguageModelManager& manager = *m_deps.languageModels;
    const LocalLanguageModelId chosen = manager.chosenModel();
    const LocalLanguageModelId byDefault = manager.computersDefault();
    for (LocalLanguageModelId modelId : manager.models()) {
        const LocalModelInstallState state = manager.state(modelId);
        const bool installed = manager.isInstalled(modelId);
        const bool downloading = state.kind == LocalModelInstallState::Kind::downloading;
        const bool importing = state.kind == LocalModelInstallState::Kind::importing;
        const bool busy = downloading || importing;
        QString detail;
        if (downloading)
            detail = tr("Downloading… %1%").arg(int(state.progress * 100));
        else if (importing)
            detail = tr("Importing from the folder, checking its files…");
        else if (state.kind == LocalModelInstallState::Kind::failed)
            detail = state.message;
        else if (installed)
            detail = tr("Installed");
        const qint64 size = manager.sizeBytes(modelId);
        const qint64 memory = manager.memoryBytes(modelId);
        rows.append(QVariantMap{
            {QStringLiteral("id"), modelId.rawValue()},
            {QStringLiteral("name"), manager.displayName(modelId)},
            {QStringLiteral("bestFor"), modelId.bestFor()},
            {QStringLiteral("size"),
                size <= 0                      ? QString()
                    : modelId.isDownloadable() ? tr("%1 download").arg(languageModelBytesText(size))
                                               : tr("%1 on disk").arg(languageModelBytesText(size))},
            {QStringLiteral("memory"),
                memory > 0 ? tr("about %1 of memory").arg(languageModelBytesText(memory)) : QString()},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("state"), LocalModelInstaller::stateName(state.kind)},
            {QStringLiteral("progress"), downloading ? state.progress : 0.0},
            {QStringLiteral("isDownloading"), downloading},
            {QStringLiteral("isImporting"), importing},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("chosen"), modelId == chosen},
            // This computer's default (a smaller one stands in for it while it is not there): said whether or not it
            // is installed or in use.
            {QStringLiteral("isDefault"), modelId == byDefault},
            // The choice runs only once its files are there: until then no model of the list is in use.
            {QStringLiteral("inUse"), installed && modelId == chosen},
            {QStringLiteral("offersDownload"), modelId.isDownloadable() && !installed && !busy},
            {QStringLiteral("offersCancel"), downloading},
            {QStringLiteral("offersRemoval"), installed && !busy},
            {QStringLiteral("offersUse"), installed && !busy && modelId != chosen},
        });
    }
    return rows;
}

void AdvancedSettingsModel::downloadLanguageModel(const QString& id)
{
    const std::optional<LocalLanguageModelId> modelId = LocalLanguageModelId::fromRawValue(id);
    if (!m_deps.languageModels || !modelId)
        return;
    // Runs on by itself: its progress and end come back through the manager's changes.
    QCoro::Task<LocalModelInstallState> downloading = m_deps.languageModels->download(*modelId);
    Q_UNUSED(downloading);
}

void AdvancedSettingsModel::cancelLanguageModelDownload(const QString& id)
{
    if (const std::optional<LocalLanguageModelId> modelId = LocalLanguageModelId::fromRawValue(id);
        m_deps.languageModels && modelId)
        m_deps.languageModels->cancelDownload(*modelId);
}

void AdvancedSettingsModel::removeLanguageModel(const QString& id)
{
    const std::optional<LocalLanguageModelId> modelId = LocalLanguageModelId::fromRawValue(id);
    if (!m_deps.languageModels || !modelId)
        return;
    try {
        m_deps.languageModels->remove(*modelId);
    } catch (const Error& error) {
        settingsLog().error(QStringLiteral("Failed to remove language model: %1").arg(error.errorDescription()));
        m_deps.reportFailure(tr("The Model Could Not Be Deleted"), error.errorDescription());
    }
}

void AdvancedSettingsModel::useLanguageModel(const QString& id)
{
    if (const std::optional<LocalLanguageModelId> modelId = LocalLanguageModelId::fromRawValue(id);
        m_deps.languageModels && modelId)
        m_deps.languageModels->choose(*modelId);
}

void AdvancedSettingsModel::importLanguageModel()
{
    QCoro::Task<> importing = importLanguageModelFolder();
    Q_UNUSED(importing);
}

QCoro::Task<> AdvancedSettingsModel::importLanguageModelFolder()
{
    if (!m_deps.languageModels)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> choosing
        = m_deps.chooseFolder(tr("Choose the folder of a Llama-shaped language model"));
    const std::optional<QString> folder = co_await std::move(choosing);
    if (!*alive || !folder)
        co_return;
    QCoro::Task<std::optional<QString>> importing = m_deps.languageModels->importFromFolder(*folder);
    const std::optional<QString> refusal = co_await std::move(importing);
    if (!*alive || !refusal)
        co_return;
    m_deps.reportFailure(tr("The Model Could Not Be Imported"), *refusal);
}

QString AdvancedSettingsModel::localModelsEmptyText() const
{
    return PlatformHardware::supportsOnDeviceSpeechModels() ? tr("No local models are available.")
                                                            : PlatformHardware::onDeviceSpeechRequirementDescription();
}

// MARK: Providers and keys

QVariantList AdvancedSettingsModel::llmProviders() const
{
    return advancedProviderRows(AIProvider::Capability::llm);
}

QVariantList AdvancedSettingsModel::transcriptionProviders() const
{
    return advancedProviderRows(AIProvider::Capability::transcription);
}

void AdvancedSettingsModel::setSelectedLLMProvider(const QString& raw)
{
    const std::optional<AIProvider::Configurable> provider = AIProvider::Configurable::fromRawValue(raw);
    if (!provider || !provider->capabilities().contains(AIProvider::Capability::llm)
        || *provider == m_selectedLLMProvider)
        return;
    m_selectedLLMProvider = *provider;
    m_deps.settings.setValue(SettingsKeys::selectedLLMProvider, provider->rawValue());
    m_modelLists.loadModelsIfNeeded(*provider, AIModelType::llm);
    emit providersChanged();
    emit keyRowsChanged();
    emit configuredModelsChanged();
}

void AdvancedSettingsModel::setSelectedTranscriptionProvider(const QString& raw)
{
    const std::optional<AIProvider::Configurable> provider = AIProvider::Configurable::fromRawValue(raw);
    if (!provider || !provider->capabilities().contains(AIProvider::Capability::transcription)
        || *provider == m_selectedTranscriptionProvider)
        return;
    m_selectedTranscriptionProvider = *provider;
    m_deps.settings.setValue(SettingsKeys::selectedTranscriptionProvider, provider->rawValue());
    m_modelLists.loadModelsIfNeeded(*provider, AIModelType::transcription);
    emit providersChanged();
    emit keyRowsChanged();
    emit configuredModelsChanged();
}

QVariantMap AdvancedSettingsModel::keyRow(const APIKeyValidation& validation, AIProvider::Configurable provider) const
{
    const APIKeyValidation::ProviderState state = validation.state(provider);
    const bool stored = m_deps.keys.hasAPIKey(provider);
    QString note;
    if (stored && !m_deps.keychain.isPersistent())
        note = tr("Kept until Orvix quits");
    return {
        {QStringLiteral("provider"), provider.rawValue()},
        {QStringLiteral("providerName"), provider.displayName()},
        {QStringLiteral("hasStoredKey"), stored},
        {QStringLiteral("text"), state.input.isEmpty() && stored ? APIKeyValidation::maskedKey() : state.input},
        {QStringLiteral("isValidating"), state.isValidating},
        {QStringLiteral("status"),
            state.status == APIKeyValidation::Status::valid      ? QStringLiteral("valid")
                : state.status == APIKeyValidation::Status::none ? QString()
                                                                 : QStringLiteral("error")},
        {QStringLiteral("statusText"), APIKeyValidation::statusText(state.status)},
        {QStringLiteral("offersRetry"), state.status == APIKeyValidation::Status::unreachable && !state.isValidating},
        {QStringLiteral("note"), note},
        {QStringLiteral("placeholder"), keyPlaceholder(provider)},
        {QStringLiteral("keyPageTitle"), tr("Get %1 API key").arg(provider.displayName())},
    };
}

void AdvancedSettingsModel::editKey(const QString& kind, const QString& text, bool pasted)
{
    const AIProvider::Configurable provider
        = kind == QLatin1String("transcription") ? m_selectedTranscriptionProvider : m_selectedLLMProvider;
    APIKeyValidation& validation = keyValidation(kind);
    // The mask shown for a stored key is not a new key.
    if (text == APIKeyValidation::maskedKey() && validation.state(provider).input.isEmpty())
        return;
    validation.edit(provider, text, pasted);
}

void AdvancedSettingsModel::retryKey(const QString& kind)
{
    keyValidation(kind).retry(
        kind == QLatin1String("transcription") ? m_selectedTranscriptionProvider : m_selectedLLMProvider);
}

void AdvancedSettingsModel::clearKey(const QString& kind)
{
    const bool voice = kind == QLatin1String("transcription");
    const AIProvider::Configurable provider = voice ? m_selectedTranscriptionProvider : m_selectedLLMProvider;
    if (!keyValidation(kind).clear(provider))
        return;
    keyValidation(voice ? QStringLiteral("llm") : QStringLiteral("transcription")).forget(provider);
    m_modelLists.forget(provider);
    // The configured models that need this key go with it, in each block that shows its provider; the same
    // provider's models of a block that shows another provider stay, marked as missing their key.
    QList<std::shared_ptr<CustomAIModel>> dependent;
    if (m_selectedLLMProvider == provider)
        dependent += configured(AIModelType::llm);
    if (m_selectedTranscriptionProvider == provider)
        dependent += configured(AIModelType::transcription);
    int removed = 0;
    for (const std::shared_ptr<CustomAIModel>& record : std::as_const(dependent)) {
        if (record->provider() == provider && m_customModels.remove(record))
            ++removed;
    }
    settingsLog().info(
        QStringLiteral("Cleared API key and deleted %1 models for %2").arg(removed).arg(provider.displayName()));
    recordsChanged();
}

QUrl AdvancedSettingsModel::apiKeyPageURL(AIProvider::Configurable provider)
{
    switch (provider) {
    case AIProvider::Configurable::openai:
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    case AIProvider::Configurable::anthropic:
        return QUrl(QStringLiteral("https://console.anthropic.com/settings/keys"));
    case AIProvider::Configurable::google:
        return QUrl(QStringLiteral("https://aistudio.google.com/app/apikey"));
    case AIProvider::Configurable::openrouter:
        return QUrl(QStringLiteral("https://openrouter.ai/keys"));
    case AIProvider::Configurable::deepgram:
        return QUrl(QStringLiteral("https://console.deepgram.com/project/keys"));
    case AIProvider::Configurable::elevenlabs:
        return QUrl(QStringLiteral("https://elevenlabs.io/app/speech-synthesis"));
    case AIProvider::Configurable::groq:
        return QUrl(QStringLiteral("https://console.groq.com/keys"));
    case AIProvider::Configurable::cerebras:
        return QUrl(QStringLiteral("https://cloud.cerebras.ai/platform/api-keys"));
    case AIProvider::Configurable::openaiCompatible:
        return {};
    }
    return {};
}

QString AdvancedSettingsModel::keyPlaceholder(AIProvider::Configurable provider)
{
    switch (provider) {
    case AIProvider::Configurable::openai:
        return QStringLiteral("sk-...");
    case AIProvider::Configurable::anthropic:
        return QStringLiteral("sk-ant-...");
    case AIProvider::Configurable::google:
        return QStringLiteral("AIzaSy...");
    case AIProvider::Configurable::openrouter:
        return QStringLiteral("sk-or-...");
    case AIProvider::Configurable::deepgram:
        return QStringLiteral("Token ...");
    case AIProvider::Configurable::elevenlabs:
        return QStringLiteral("sk_...");
    case AIProvider::Configurable::groq:
        return QStringLiteral("gsk_...");
    case AIProvider::Configurable::cerebras:
        return QStringLiteral("csk-...");
    case AIProvider::Configurable::openaiCompatible:
        return {};
    }
    return {};
}

void AdvancedSettingsModel::openKeyPage(const QString& kind)
{
    const AIProvider::Configurable provider
        = kind == QLatin1String("transcription") ? m_selectedTranscriptionProvider : m_selectedLLMProvider;
    if (const QUrl url = apiKeyPageURL(provider); url.isValid() && !url.isEmpty())
        m_deps.openUrl(url);
}

// MARK: Configured models

QVariantList AdvancedSettingsModel::configuredRows(AIModelType type, AIProvider::Configurable provider) const
{
    const bool keyMissing = provider != AIProvider::Configurable::openaiCompatible && !m_deps.keys.hasAPIKey(provider);
    QVariantList rows;
    for (const std::shared_ptr<CustomAIModel>& record : configured(type)) {
        if (record->provider() != provider)
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("id"), record->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), record->name()},
            {QStringLiteral("modelId"), record->modelId()},
            {QStringLiteral("providerName"), record->providerDisplayName()},
            {QStringLiteral("baseURL"), record->customEndpointBaseURL()},
            {QStringLiteral("usesCustomEndpoint"), record->usesCustomEndpoint()},
            // A model with an endpoint of its own carries its own key, so the provider's missing one is no fault.
            {QStringLiteral("keyWarning"),
                keyMissing && !record->usesCustomEndpoint() ? tr("API key missing") : QString()},
        });
    }
    return rows;
}

QVariantList AdvancedSettingsModel::configuredLLMModels() const
{
    return configuredRows(AIModelType::llm, m_selectedLLMProvider);
}

QVariantList AdvancedSettingsModel::configuredTranscriptionModels() const
{
    return configuredRows(AIModelType::transcription, m_selectedTranscriptionProvider);
}

std::shared_ptr<CustomAIModel> AdvancedSettingsModel::recordWithId(const QString& id) const
{
    const QUuid uuid(id);
    for (const std::shared_ptr<CustomAIModel>& record : m_customModels.records()) {
        if (record->id() == uuid)
            return record;
    }
    return nullptr;
}

QString AdvancedSettingsModel::deleteQuestion(const QString& id) const
{
    const std::shared_ptr<CustomAIModel> record = recordWithId(id);
    return record ? tr("Are you sure you want to delete '%1'? This action cannot be undone.").arg(record->name())
                  : QString();
}

bool AdvancedSettingsModel::deleteConfiguredModel(const QString& id)
{
    const std::shared_ptr<CustomAIModel> record = recordWithId(id);
    if (!record || !m_customModels.remove(record))
        return false;
    recordsChanged();
    return true;
}

void AdvancedSettingsModel::recordsChanged()
{
    emit configuredModelsChanged();
    emit modelsChanged();
}

// MARK: The custom endpoint form

QVariantMap AdvancedSettingsModel::form() const
{
    return {
        {QStringLiteral("name"), m_form.name},
        {QStringLiteral("modelId"), m_form.modelId},
        {QStringLiteral("baseURL"), m_form.baseURL},
        {QStringLiteral("usesAuthHeader"), m_form.usesAuthHeader},
        {QStringLiteral("headerName"), m_form.headerName},
        {QStringLiteral("apiKey"), m_form.apiKey},
    };
}

QVariantMap AdvancedSettingsModel::formErrors() const
{
    return {
        {QStringLiteral("name"), m_formErrors.name},
        {QStringLiteral("modelId"), m_formErrors.modelId},
        {QStringLiteral("baseURL"), m_formErrors.baseURL},
        {QStringLiteral("headerName"), m_formErrors.headerName},
        {QStringLiteral("form"), m_formErrors.form},
    };
}

QVariantMap AdvancedSettingsModel::testStatus() const
{
    if (!m_testStatus)
        return {};
    return {{QStringLiteral("message"), m_testStatus->message}, {QStringLiteral("isSuccess"), m_testStatus->isSuccess}};
}

void AdvancedSettingsModel::beginAddingCustomModel()
{
    cancelForm();
}

void AdvancedSettingsModel::beginEditingCustomModel(const QString& id)
{
    cancelForm();
    m_editing = recordWithId(id);
    if (m_editing)
        m_form = m_customModels.beginEditing(*m_editing);
    emit formChanged();
}

void AdvancedSettingsModel::setFormField(const QString& field, const QVariant& value)
{
    if (field == QLatin1String("name")) {
        m_form.name = value.toString();
        m_formErrors.name.clear();
    } else if (field == QLatin1String("modelId")) {
        m_form.modelId = value.toString();
        m_formErrors.modelId.clear();
    } else if (field == QLatin1String("baseURL")) {
        m_form.baseURL = value.toString();
        m_formErrors.baseURL.clear();
    } else if (field == QLatin1String("usesAuthHeader")) {
        m_form.usesAuthHeader = value.toBool();
        // Turning the header off forgets its name.
        if (!m_form.usesAuthHeader)
            m_form.headerName.clear();
        m_formErrors.headerName.clear();
    } else if (field == QLatin1String("headerName")) {
        m_form.headerName = value.toString();
        m_formErrors.headerName.clear();
    } else if (field == QLatin1String("apiKey")) {
        m_form.apiKey = value.toString();
    } else {
        return;
    }
    m_formErrors.form.clear();
    emit formChanged();
}

bool AdvancedSettingsModel::saveForm()
{
    m_formErrors = m_editing ? m_customModels.update(m_editing, m_form) : m_customModels.add(m_form);
    if (m_formErrors.any()) {
        emit formChanged();
        if (m_editing)
            recordsChanged();
        return false;
    }
    cancelForm();
    recordsChanged();
    return true;
}

void AdvancedSettingsModel::cancelForm()
{
    m_form = {};
    m_formErrors = {};
    m_editing.reset();
    m_isTesting = false;
    m_testStatus.reset();
    ++m_formGeneration;
    emit formChanged();
}

void AdvancedSettingsModel::testConnection()
{
    if (!canSubmitForm() || m_isTesting)
        return;
    m_isTesting = true;
    m_testStatus.reset();
    emit formChanged();
    QCoro::Task<> testing = runConnectionTest(m_form, m_formGeneration);
    Q_UNUSED(testing);
}

QCoro::Task<> AdvancedSettingsModel::runConnectionTest(CustomModelForm form, quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<CustomOpenAITestStatus> testing = m_customModels.testConnection(form);
    const CustomOpenAITestStatus status = co_await std::move(testing);
    // A form closed or opened afresh since then is not the one that was tested.
    if (!*alive || generation != m_formGeneration)
        co_return;
    m_isTesting = false;
    m_testStatus = status;
    emit formChanged();
}

// MARK: The model picker sheet

QString AdvancedSettingsModel::pickerKind() const
{
    return m_pickerType ? m_pickerType->rawValue() : QString();
}

QVariantList AdvancedSettingsModel::pickerRows() const
{
    if (!m_pickerType)
        return {};
    QVariantList& rows = m_pickerRowsCache.emplace();
    const QList<std::shared_ptr<CustomAIModel>> records = configured(*m_pickerType);
    for (const AIModel& model : m_modelLists.picker(*m_pickerType).models) {
        if (!modelMatchesSearch(model, m_pickerSearch))
            continue;
        bool isConfigured = false;
        for (const std::shared_ptr<CustomAIModel>& record : records)
            isConfigured = isConfigured || record->matches(model.provider().rawValue(), model.id());
        const QString identity = model.stableIdentity();
        rows.append(QVariantMap{
            {QStringLiteral("identity"), identity},
            {QStringLiteral("name"), model.displayName()},
            {QStringLiteral("provider"), model.displayProvider().displayName()},
            {QStringLiteral("ticked"), isConfigured || m_pickerTicked.contains(identity)},
            {QStringLiteral("configured"), isConfigured},
        });
    }
    return rows;
}

QString AdvancedSettingsModel::pickerContent() const
{
    if (!m_pickerType)
        return {};
    bool anyAvailable = false;
    // The rows of this change, once any binding read them.
    const QVariantList rows = m_pickerRowsCache ? *m_pickerRowsCache : pickerRows();
    for (const QVariant& row : rows)
        anyAvailable = anyAvailable || !row.toMap().value(QStringLiteral("configured")).toBool();
    if (anyAvailable)
        return QStringLiteral("list");
    const ProviderModelLists::Phase phase = m_modelLists.picker(*m_pickerType).phase;
    const bool loading = phase == ProviderModelLists::Phase::loading || phase == ProviderModelLists::Phase::partial;
    if (loading && m_pickerSearch.isEmpty())
        return QStringLiteral("loading");
    if (phase == ProviderModelLists::Phase::failed)
        return QStringLiteral("failed");
    // A search that matches nothing lands here too, whatever the phase but a failure.
    return QStringLiteral("allConfigured");
}

bool AdvancedSettingsModel::showsConfiguredLLMModels() const
{
    for (AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (provider != AIProvider::Configurable::openaiCompatible
            && provider.capabilities().contains(AIProvider::Capability::llm) && m_deps.keys.hasAPIKey(provider))
            return true;
    }
    return false;
}

bool AdvancedSettingsModel::showsConfiguredTranscriptionModels() const
{
    return m_deps.keys.hasAPIKey(m_selectedTranscriptionProvider);
}

QString AdvancedSettingsModel::pickerPhase() const
{
    return m_pickerType ? ProviderModelLists::phaseName(m_modelLists.picker(*m_pickerType).phase) : QString();
}

QString AdvancedSettingsModel::pickerMessage() const
{
    return m_pickerType ? m_modelLists.picker(*m_pickerType).message : QString();
}

void AdvancedSettingsModel::setPickerSearch(const QString& search)
{
    if (search == m_pickerSearch)
        return;
    m_pickerSearch = search;
    emit pickerChanged();
}

void AdvancedSettingsModel::openModelPicker(const QString& kind)
{
    const std::optional<AIModelType> type = AIModelType::fromRawValue(kind);
    if (!type)
        return;
    if (m_pickerType)
        m_modelLists.closePicker(*m_pickerType);
    m_pickerType = type;
    m_pickerSearch.clear();
    m_pickerTicked.clear();
    m_modelLists.openPicker(*type);
    emit pickerChanged();
}

void AdvancedSettingsModel::closeModelPicker()
{
    if (!m_pickerType)
        return;
    m_modelLists.closePicker(*m_pickerType);
    m_pickerType.reset();
    m_pickerSearch.clear();
    m_pickerTicked.clear();
    emit pickerChanged();
}

void AdvancedSettingsModel::togglePickerModel(const QString& identity)
{
    if (!m_pickerTicked.remove(identity))
        m_pickerTicked.insert(identity);
    emit pickerChanged();
}

bool AdvancedSettingsModel::confirmPicker()
{
    if (!m_pickerType)
        return false;
    const QList<std::shared_ptr<CustomAIModel>> records = configured(*m_pickerType);
    QList<std::shared_ptr<store::PersistentModel>> added;
    for (const AIModel& model : m_modelLists.picker(*m_pickerType).models) {
        if (!m_pickerTicked.contains(model.stableIdentity()))
            continue;
        const std::optional<AIProvider::Configurable> provider = model.provider().configurable();
        if (!provider)
            continue;
        bool isConfigured = false;
        for (const std::shared_ptr<CustomAIModel>& record : records)
            isConfigured = isConfigured || record->matches(model.provider().rawValue(), model.id());
        if (isConfigured)
            continue;
        std::shared_ptr<CustomAIModel> record = CustomAIModel::make({.name = model.displayName(),
            .provider = *provider,
            .modelId = model.id(),
            .modelType = *m_pickerType,
            .isActive = true,
            .createdAt = QDateTime::currentDateTimeUtc(),
            .metadata = std::nullopt,
            .customEndpointBaseURL = QString()});
        m_deps.context.insert(record);
        added.append(record);
    }
    if (!added.isEmpty() && !m_deps.saver.save(added))
        return false; // the saver took the new records back out and said why; the sheet stays
    if (!added.isEmpty()) {
        m_deps.customModelsChanged();
        recordsChanged();
    }
    closeModelPicker();
    return true;
}

// MARK: Context and history

bool AdvancedSettingsModel::captureFocusedInputContext() const
{
    return m_deps.settings.value(SettingsKeys::captureFocusedInputContext);
}

bool AdvancedSettingsModel::useClipboardContext() const
{
    return m_deps.settings.value(SettingsKeys::useClipboardContextMacOS);
}

bool AdvancedSettingsModel::useSelectedTextContext() const
{
    return m_deps.settings.value(SettingsKeys::useSelectedTextContext);
}

bool AdvancedSettingsModel::automaticallyDeleteData() const
{
    return m_deps.settings.value(SettingsKeys::automaticallyDeleteData);
}

void AdvancedSettingsModel::setCaptureFocusedInputContext(bool on)
{
    m_deps.settings.setValue(SettingsKeys::captureFocusedInputContext, on);
}

void AdvancedSettingsModel::setUseClipboardContext(bool on)
{
    m_deps.settings.setValue(SettingsKeys::useClipboardContextMacOS, on);
}

void AdvancedSettingsModel::setUseSelectedTextContext(bool on)
{
    m_deps.settings.setValue(SettingsKeys::useSelectedTextContext, on);
}

void AdvancedSettingsModel::setAutomaticallyDeleteData(bool on)
{
    m_deps.settings.setValue(SettingsKeys::automaticallyDeleteData, on);
}

} // namespace orvix
