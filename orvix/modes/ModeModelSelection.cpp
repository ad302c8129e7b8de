#include "modes/ModeModelSelection.h"

#include "logging/AppLogger.h"
#include "providers/ModelListHelpers.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/ModelDetailsCard.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace orvix {

namespace {

const Logger& modelSelectionLog()
{
    static const Logger logger(QStringLiteral("TranscriptionSettingsSectionView"));
    return logger;
}

QString modelSelectionText(const char* text)
{
    return QCoreApplication::translate("ModeModelSelection", text);
}

QString modePickerOptionDescription(const std::optional<ModelPickerOption>& option)
{
    const QString model = option && option->model ? option->model->id() : QStringLiteral("nil");
    const QString isDefault
        = option ? (option->isDefault ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("nil");
    return model + QStringLiteral(", isDefault: ") + isDefault;
}

// The same model for the skip test: id, access type and provider; a custom model id is not compared.
bool modePickerIsSameModel(const std::optional<AIModel>& previous, const AIModel& model)
{
    return previous && previous->id() == model.id() && previous->accessType() == model.accessType()
        && previous->provider() == model.provider();
}

std::optional<AIModel> modePickerResolvedDefault(const std::optional<ModelConfig>& stored, const ModelConfig& builtIn,
    const QList<AIModel>& models, AIModelType type, const ModeModelSelection::Dependencies& deps)
{
    const ModelConfig config = stored.value_or(builtIn);
    if (deps.modelInUse) {
        // The entry of the model a mode without its own runs on, or none: never a model it would not run on.
        const std::optional<AIModel> used = deps.modelInUse(type, config);
        return used ? used->config().findModel(models) : std::nullopt;
    }
    if (std::optional<AIModel> found = config.findModel(models))
        return found;
    if (models.isEmpty())
        return std::nullopt;
    return models.first();
}

QList<ModelPickerOption> modePickerOptionsOf(const std::optional<AIModel>& defaultModel, const QList<AIModel>& models)
{
    QList<ModelPickerOption> options;
    options.reserve(models.size() + 1);
    if (defaultModel)
        options.append({defaultModel, true});
    for (const AIModel& model : models)
        options.append({model, false});
    return options;
}

} // namespace

ModeModelSelection::ModeModelSelection(Dependencies dependencies, Values& values, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_values(values)
{
    connect(
        &m_deps.localModels, &OnDeviceSpeechModelManager::snapshotsChanged, this, &ModeModelSelection::listsChanged);
}

void ModeModelSelection::loadAvailableModels()
{
    m_stt = m_deps.transcriptionModels ? m_deps.transcriptionModels() : QList<AIModel>();
    m_llm = m_deps.languageModels ? m_deps.languageModels() : QList<AIModel>();
    bool direct = false;
    bool mediated = false;
    for (const AIModel& model : m_llm) {
        direct = direct || model.accessType() == ModelAccessType::direct;
        mediated = mediated || model.accessType() == ModelAccessType::serverMediated;
    }
    m_hasDirectAccessLLM = direct && mediated;
    // What every entry asks, worked out once per load: the defaults and whether voice entries show access icons.
    m_defaultSTT = modePickerResolvedDefault(m_deps.settings.value(SettingsKeys::defaultSTTModelConfig),
        ModelConfig::defaultSTTModel(), m_stt, AIModelType::transcription, m_deps);
    m_defaultLLM = modePickerResolvedDefault(m_deps.settings.value(SettingsKeys::defaultLLMModelConfig),
        ModelConfig::defaultLLMModel(), m_llm, AIModelType::llm, m_deps);
    QSet<QString> kinds;
    for (const AIModel& model : m_stt)
        kinds.insert(model.accessType().rawValue());
    m_showsSTTIcons = kinds.size() > 1
        || (kinds.size() == 1 && *kinds.begin() == ModelAccessType(ModelAccessType::local).rawValue());

    auto resolve = [](const std::optional<ModelConfig>& chosen, const QList<AIModel>& list,
                       std::optional<AIModel> defaultModel, std::optional<AIModel>& cached) {
        if (!chosen) {
            cached = std::move(defaultModel);
            return;
        }
        // A stored model the catalogue lacks stays stored: it may come back.
        cached = chosen->findModel(list);
    };
    resolve(m_values.stt, m_stt, resolvedDefaultSTTModel(), m_cachedSTT);
    resolve(m_values.llm, m_llm, resolvedDefaultLLMModel(), m_cachedLLM);
    updateSTTCapabilities();
    emit listsChanged();
    emit selectionChanged();
}

std::optional<AIModel> ModeModelSelection::resolvedDefaultSTTModel() const
{
    return m_defaultSTT;
}

std::optional<AIModel> ModeModelSelection::resolvedDefaultLLMModel() const
{
    return m_defaultLLM;
}

QList<ModelPickerOption> ModeModelSelection::sttModelOptions() const
{
    return modePickerOptionsOf(resolvedDefaultSTTModel(), m_stt);
}

QList<ModelPickerOption> ModeModelSelection::llmModelOptions() const
{
    return modePickerOptionsOf(resolvedDefaultLLMModel(), m_llm);
}

std::optional<ModelPickerOption> ModeModelSelection::selectedSTTOption() const
{
    if (!m_cachedSTT)
        return std::nullopt;
    return ModelPickerOption{m_cachedSTT, !m_values.stt.has_value()};
}

std::optional<ModelPickerOption> ModeModelSelection::selectedLLMOption() const
{
    if (!m_cachedLLM)
        return std::nullopt;
    return ModelPickerOption{m_cachedLLM, !m_values.llm.has_value()};
}

void ModeModelSelection::updateSelectedSTTModel(const std::optional<ModelPickerOption>& option)
{
    modelSelectionLog().debug(
        QStringLiteral("updateSelectedSTTModel called with model: ") + modePickerOptionDescription(option));
    const std::optional<AIModel> previous = m_cachedSTT;
    if (!option) {
        m_cachedSTT.reset();
        m_values.stt.reset();
        modelSelectionLog().debug(QStringLiteral("Cleared cached selected STT model"));
    } else {
        if (option->model && !isModelSelectable(*option->model))
            return;
        m_cachedSTT = option->model;
        if (option->isDefault || !option->model) {
            m_values.stt.reset();
        } else {
            const ModelConfig config = option->model->config();
            if (modePickerIsSameModel(previous, *option->model) && m_values.stt == config)
                modelSelectionLog().debug(QStringLiteral("STT Model already selected, skipping update"));
            else
                m_values.stt = config;
        }
    }
    applySTTCapabilities();
    emit valuesChanged();
    emit selectionChanged();
}

void ModeModelSelection::updateSelectedLLMModel(const std::optional<ModelPickerOption>& option)
{
    modelSelectionLog().debug(
        QStringLiteral("updateSelectedLLMModel called with model: ") + modePickerOptionDescription(option));
    const std::optional<AIModel> previous = m_cachedLLM;
    if (!option) {
        m_cachedLLM.reset();
        m_values.llm.reset();
        modelSelectionLog().debug(QStringLiteral("Cleared cached selected LLM model"));
    } else {
        m_cachedLLM = option->model;
        if (option->isDefault || !option->model) {
            m_values.llm.reset();
        } else {
            const ModelConfig config = option->model->config();
            if (modePickerIsSameModel(previous, *option->model) && m_values.llm == config)
                modelSelectionLog().debug(QStringLiteral("LLM Model already selected, skipping update"));
            else
                m_values.llm = config;
        }
    }
    emit valuesChanged();
    emit selectionChanged();
}

void ModeModelSelection::updateSTTCapabilities()
{
    const bool speech = m_cachedSTT && m_cachedSTT->isTranscription();
    m_diarizationSupported = speech && m_cachedSTT->supportsDiarization();
    m_streamingSupported = speech && m_cachedSTT->supportsStreaming();
    modelSelectionLog().debug(QStringLiteral("Updated STT capabilities diarization=%1 streaming=%2")
                                  .arg(m_diarizationSupported ? 1 : 0)
                                  .arg(m_streamingSupported ? 1 : 0));
}

void ModeModelSelection::applySTTCapabilities()
{
    updateSTTCapabilities();
    // Only ever off: a capable model chosen later leaves them for the user to turn on.
    if (!m_diarizationSupported)
        m_values.identifySpeakers = false;
    if (!m_streamingSupported)
        m_values.enableStreaming = false;
}

LocalModelInstallState ModeModelSelection::installState(const AIModel& model) const
{
    const std::optional<LocalTranscriptionModelId> id = localTranscriptionModelId(model);
    if (!id)
        return LocalModelInstallState::installed();
    for (const LocalModelDownloadSnapshot& snapshot : m_deps.localModels.snapshots()) {
        if (snapshot.modelId == *id)
            return snapshot.state;
    }
    return m_deps.localModels.isInstalled(*id) ? LocalModelInstallState::installed()
                                               : LocalModelInstallState::notInstalled();
}

bool ModeModelSelection::isModelSelectable(const AIModel& model) const
{
    if (model.accessType() != ModelAccessType::local || !localTranscriptionModelId(model))
        return true;
    return installState(model).kind == LocalModelInstallState::Kind::installed;
}

std::optional<QString> ModeModelSelection::downloadTooltip(const AIModel& model) const
{
    if (!localTranscriptionModelId(model))
        return std::nullopt;
    switch (installState(model).kind) {
    case LocalModelInstallState::Kind::downloading:
        return modelSelectionText("Downloading ") + model.displayName();
    case LocalModelInstallState::Kind::failed:
        return modelSelectionText("Retry download");
    case LocalModelInstallState::Kind::notInstalled:
        return modelSelectionText("Click to download ") + model.displayName();
    case LocalModelInstallState::Kind::importing:
        return modelSelectionText("Importing ") + model.displayName();
    case LocalModelInstallState::Kind::installed:
        break;
    }
    return std::nullopt;
}

void ModeModelSelection::startLocalModelDownload(const AIModel& model)
{
    const std::optional<LocalTranscriptionModelId> id = localTranscriptionModelId(model);
    if (!id)
        return;
    const LocalModelInstallState::Kind kind = installState(model).kind;
    if (kind == LocalModelInstallState::Kind::downloading || kind == LocalModelInstallState::Kind::installed
        || kind == LocalModelInstallState::Kind::importing)
        return;
    if (m_deps.startDownload)
        m_deps.startDownload(*id);
}

bool ModeModelSelection::handleModelTap(const std::optional<AIModel>& model)
{
    if (!model || !localTranscriptionModelId(*model))
        return false;
    const LocalModelInstallState::Kind kind = installState(*model).kind;
    if (kind != LocalModelInstallState::Kind::failed && kind != LocalModelInstallState::Kind::notInstalled)
        return false;
    startLocalModelDownload(*model);
    return true;
}

void ModeModelSelection::handleModelHover(const std::optional<AIModel>& model, const QRectF& entry)
{
    ++m_hideGeneration;
    if (!model) {
        const int generation = m_hideGeneration;
        m_deps.scheduler.after(specHideDelay, this, [this, generation] {
            if (generation == m_hideGeneration)
                setSpecCard(false, std::nullopt, m_specRect);
        });
        return;
    }
    if (!ModelDetailsCard::hasCard(*model)) {
        setSpecCard(false, std::nullopt, m_specRect);
        return;
    }
    if (m_hovered && m_hovered->id() == model->id())
        return;
    setSpecCard(true, model, ModelDetailsCard::panelFrame(entry, m_deps.screen ? m_deps.screen() : std::nullopt));
}

void ModeModelSelection::setSpecCard(bool shown, std::optional<AIModel> model, QRectF rect)
{
    if (m_showsSpecCard == shown && m_hovered == model && m_specRect == rect)
        return;
    m_showsSpecCard = shown;
    m_hovered = std::move(model);
    m_specRect = rect;
    emit specCardChanged();
}

QVariantMap ModeModelSelection::specCard() const
{
    if (!m_hovered || !ModelDetailsCard::hasCard(*m_hovered))
        return {};
    return ModelDetailsCard::content(*m_hovered, m_deps.localModels);
}

QStringList ModeModelSelection::keys(const QList<ModelPickerOption>& options)
{
    QStringList list;
    list.reserve(options.size());
    int position = 0;
    for (const ModelPickerOption& option : options) {
        if (option.isDefault)
            list << QStringLiteral("default");
        else
            list << QString::number(position++);
    }
    return list;
}

QString ModeModelSelection::key(const std::optional<ModelPickerOption>& option, const QList<AIModel>& list)
{
    if (!option || !option->model)
        return {};
    if (option->isDefault)
        return QStringLiteral("default");
    const qsizetype position = list.indexOf(*option->model);
    return position < 0 ? QString() : QString::number(position);
}

std::optional<ModelPickerOption> ModeModelSelection::option(const QString& key, bool stt) const
{
    if (key == QLatin1String("default")) {
        std::optional<AIModel> model = stt ? resolvedDefaultSTTModel() : resolvedDefaultLLMModel();
        if (!model)
            return std::nullopt;
        return ModelPickerOption{std::move(model), true};
    }
    bool ok = false;
    const int position = key.toInt(&ok);
    const QList<AIModel>& list = stt ? m_stt : m_llm;
    if (!ok || position < 0 || position >= list.size())
        return std::nullopt;
    return ModelPickerOption{list[position], false};
}

QString ModeModelSelection::accessSymbol(const AIModel& model, bool stt) const
{
    const ModelAccessType access = model.accessType();
    if (stt) {
        if (!showsSTTAccessTypeIcons())
            return {};
        return access == ModelAccessType::local ? QStringLiteral("laptopcomputer")
            : access == ModelAccessType::direct ? QStringLiteral("key.fill")
                                                : QStringLiteral("cloud.fill");
    }
    if (!m_hasDirectAccessLLM)
        return {};
    return access == ModelAccessType::direct ? QStringLiteral("key.fill") : QStringLiteral("cloud.fill");
}

QVariantMap ModeModelSelection::row(const std::optional<ModelPickerOption>& option, bool stt) const
{
    if (!option)
        return {};
    const std::optional<AIModel>& model = option->model;
    const QString name = model
        ? model->displayName()
        : (option->isDefault ? modelSelectionText("Default Model") : modelSelectionText("Unknown Model"));
    QVariantMap map{
        {QStringLiteral("text"), option->isDefault ? name + modelSelectionText(" (Default)") : name},
        {QStringLiteral("provider"), model ? model->displayProvider().displayName() : QString()},
        {QStringLiteral("accessSymbol"), model ? accessSymbol(*model, stt) : QString()},
        {QStringLiteral("selectable"), true},
        {QStringLiteral("tooltip"), QString()},
        {QStringLiteral("showsDownload"), false},
        {QStringLiteral("downloading"), false},
        {QStringLiteral("progress"), 0.0},
    };
    if (stt && model) {
        map[QStringLiteral("selectable")] = isModelSelectable(*model);
        map[QStringLiteral("tooltip")] = downloadTooltip(*model).value_or(QString());
        if (localTranscriptionModelId(*model)) {
            const LocalModelInstallState state = installState(*model);
            const bool downloading = state.kind == LocalModelInstallState::Kind::downloading;
            // A model being imported has nothing to download; its tooltip says what is under way.
            map[QStringLiteral("showsDownload")] = state.kind != LocalModelInstallState::Kind::installed
                && state.kind != LocalModelInstallState::Kind::importing;
            map[QStringLiteral("downloading")] = downloading;
            map[QStringLiteral("progress")] = downloading ? state.progress : 0.0;
        }
    }
    return map;
}

QVariantMap ModeModelSelection::label(bool stt) const
{
    const std::optional<ModelPickerOption> selected = stt ? selectedSTTOption() : selectedLLMOption();
    if (selected && selected->model) {
        QVariantMap map = row(selected, stt);
        map[QStringLiteral("hasModel")] = true;
        return map;
    }
    const std::optional<ModelConfig>& stored = stt ? m_values.stt : m_values.llm;
    const QString text
        = stored ? modelSelectionText("Unavailable: ") + stored->modelId : modelSelectionText("Select a model");
    return {{QStringLiteral("text"), text}, {QStringLiteral("provider"), QString()},
        {QStringLiteral("accessSymbol"), QString()}, {QStringLiteral("hasModel"), false}};
}

QVariantMap ModeModelSelection::sttRow(const QString& key) const
{
    return row(option(key, true), true);
}

QStringList ModeModelSelection::llmItems() const
{
    QStringList items = keys(llmModelOptions());
    const bool listed = std::any_of(m_llm.cbegin(), m_llm.cend(),
        [](const AIModel& model) { return model.provider() == AIProvider::onDeviceLanguageModel; });
    if (!listed)
        items << QString(onDeviceUnavailableKey);
    return items;
}

QVariantMap ModeModelSelection::llmRow(const QString& key) const
{
    if (key == onDeviceUnavailableKey) {
        const QString why = modelSelectionText("Not available on this computer yet");
        return {
            {QStringLiteral("text"), OnDeviceLanguageModelUseCase(OnDeviceLanguageModelUseCase::general).displayName()},
            {QStringLiteral("provider"), why}, {QStringLiteral("accessSymbol"), QString()},
            {QStringLiteral("selectable"), false}, {QStringLiteral("tooltip"), why},
            {QStringLiteral("showsDownload"), false}, {QStringLiteral("downloading"), false},
            {QStringLiteral("progress"), 0.0}};
    }
    return row(option(key, false), false);
}

bool ModeModelSelection::isLLMSelectable(const QString& key) const
{
    return key != onDeviceUnavailableKey;
}

void ModeModelSelection::chooseSTT(const QString& key)
{
    updateSelectedSTTModel(option(key, true));
}

void ModeModelSelection::chooseLLM(const QString& key)
{
    if (!isLLMSelectable(key))
        return;
    updateSelectedLLMModel(option(key, false));
}

bool ModeModelSelection::isSTTSelectable(const QString& key) const
{
    const std::optional<ModelPickerOption> chosen = option(key, true);
    return !chosen || !chosen->model || isModelSelectable(*chosen->model);
}

bool ModeModelSelection::tapSTT(const QString& key)
{
    const std::optional<ModelPickerOption> chosen = option(key, true);
    return handleModelTap(chosen ? chosen->model : std::nullopt);
}

void ModeModelSelection::downloadSTT(const QString& key)
{
    const std::optional<ModelPickerOption> chosen = option(key, true);
    if (chosen && chosen->model)
        startLocalModelDownload(*chosen->model);
}

void ModeModelSelection::hover(const QString& kind, const QString& key, const QRectF& entry)
{
    const std::optional<ModelPickerOption> chosen
        = key.isEmpty() ? std::nullopt : option(key, kind == QLatin1String("stt"));
    handleModelHover(chosen ? chosen->model : std::nullopt, entry);
}

} // namespace orvix
