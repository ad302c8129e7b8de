/*
 * Exposes the summarizer settings to a settings page as properties with change signals. Stored
 * values are read afresh from Settings by each getter; the setters check their input and write it
 * back, and the observers made in the constructor turn the resulting changes into settingsChanged.
 * Only the prompt message and the advanced-section flag live in this object, and appear resets
 * both.
 */
#include "intake/SummarizerSettingsModel.h"

#include "modes/SummarizerSettings.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

namespace orvix {

SummarizerSettingsModel::SummarizerSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Changes made elsewhere (the summary panel's length menu, another process) show here too.
    const auto changed = [this](const auto&, const auto&) { emit settingsChanged(); };
    m_deps.settings.observe(SettingsKeys::summarizerSummaryLength, this, changed);
    m_deps.settings.observe(SettingsKeys::summarizerWindowPosition, this, changed);
    m_deps.settings.observe(SettingsKeys::summarizerLLMModelConfig, this, changed);
    m_deps.settings.observe(SettingsKeys::summarizerSTTModelConfig, this, changed);
    m_deps.settings.observe(SettingsKeys::summarizerCustomSystemPrompt, this, changed);
    // The general defaults are watched as well, because modelInUse falls back on them when the
    // summarizer has no model of its own.
    m_deps.settings.observe(SettingsKeys::defaultLLMModelConfig, this, changed);
    m_deps.settings.observe(SettingsKeys::defaultSTTModelConfig, this, changed);
    // Model displays refresh on every settings change, whichever key it was, so code that emits
    // settingsChanged need not emit modelsChanged too.
    connect(this, &SummarizerSettingsModel::settingsChanged, this, &SummarizerSettingsModel::modelsChanged);
}

QString SummarizerSettingsModel::summaryLength() const
{
    return m_deps.settings.value(SettingsKeys::summarizerSummaryLength).rawValue();
}

void SummarizerSettingsModel::setSummaryLength(const QString& length)
{
    // An unknown raw value gives no length and is ignored, as is the current one, so neither
    // causes a write. setWindowPosition works the same way.
    const std::optional<SummarizerSummaryLength> value = SummarizerSummaryLength::fromRawValue(length);
    if (value && length != summaryLength())
        m_deps.settings.setValue(SettingsKeys::summarizerSummaryLength, *value);
}

QString SummarizerSettingsModel::windowPosition() const
{
    return m_deps.settings.value(SettingsKeys::summarizerWindowPosition).rawValue();
}

void SummarizerSettingsModel::setWindowPosition(const QString& position)
{
    const std::optional<SummarizerWindowPosition> value = SummarizerWindowPosition::fromRawValue(position);
    if (value && position != windowPosition())
        m_deps.settings.setValue(SettingsKeys::summarizerWindowPosition, *value);
}

QString SummarizerSettingsModel::customPrompt() const
{
    return m_deps.settings.value(SettingsKeys::summarizerCustomSystemPrompt).value_or(QString());
}

void SummarizerSettingsModel::setCustomPrompt(const QString& text)
{
    // The limit applies to the text as typed, surrounding blanks included, counted in UTF-16
    // units; a text of exactly maximumPromptLength passes. The figure in the message is written
    // out separately and must be kept in step with that constant.
    if (text.size() > maximumPromptLength) {
        // Nothing is stored: the stored prompt stays as it was, and the field keeps what was typed.
        setPromptMessage(tr("Keep the prompt under 20,000 characters."));
        return;
    }
    setPromptMessage(QString());
    // Blank text is stored as no prompt, which brings back the built-in one. Other text is stored
    // untrimmed, so the field shows what was typed; SummarizerMode::applySettings trims it on use.
    const std::optional<QString> stored = text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (stored == m_deps.settings.value(SettingsKeys::summarizerCustomSystemPrompt)) {
        // A blank text over no prompt stores nothing, yet the field must read empty again.
        emit settingsChanged();
        return;
    }
    m_deps.settings.setValue(SettingsKeys::summarizerCustomSystemPrompt, stored);
}

void SummarizerSettingsModel::setPromptMessage(const QString& message)
{
    if (message == m_promptMessage)
        return;
    m_promptMessage = message;
    emit promptMessageChanged();
}

void SummarizerSettingsModel::setShowAdvancedSettings(bool show)
{
    if (show == m_showAdvancedSettings)
        return;
    m_showAdvancedSettings = show;
    emit showAdvancedSettingsChanged();
}

// Resets what belongs to one showing of the page; stored settings are not touched.
void SummarizerSettingsModel::appear()
{
    setShowAdvancedSettings(false);
    setPromptMessage(QString());
}

ModelInUse SummarizerSettingsModel::modelInUse(AIModelType type) const
{
    // The first model set wins: the summarizer's own choice, then the general default, then the
    // built-in default. With no choice here and a general default of B, the result is B. Any type
    // other than llm takes the transcription branch.
    const bool llm = type == AIModelType::llm;
    const ModelConfig config = llm ? m_deps.settings.value(SettingsKeys::summarizerLLMModelConfig)
                                         .value_or(m_deps.settings.value(SettingsKeys::defaultLLMModelConfig)
                                                       .value_or(AIModel::defaultLLMModel().config()))
                                   : m_deps.settings.value(SettingsKeys::summarizerSTTModelConfig)
                                         .value_or(m_deps.settings.value(SettingsKeys::defaultSTTModelConfig)
                                                       .value_or(AIModel::defaultSTTModel().config()));
    // The callback, when set, decides how the model is presented; otherwise it is looked up in the
    // list of models, which is empty without a models callback.
    if (m_deps.modelInUse)
        return m_deps.modelInUse(type, config);
    return ModelInUse::listed(m_deps.models ? m_deps.models(type) : QList<AIModel>(), config);
}

void SummarizerSettingsModel::chooseModel(const QString& kind, int index)
{
    const bool llm = kind == QLatin1String("llm");
    if (!llm && kind != QLatin1String("transcription"))
        return;
    const QList<AIModel> models
        = m_deps.models ? m_deps.models(llm ? AIModelType::llm : AIModelType::transcription) : QList<AIModel>();
    // The index refers to the list as fetched just now, so it must come from the same order; one
    // out of range is ignored.
    if (index < 0 || index >= models.size())
        return;
    const ModelConfig chosen = models[index].config();
    // Must use the same fallback as modelInUse, or a pick equal to the default would not be
    // recognised. With a general default of A, picking A stores nothing and summaries move to B
    // when the default does; picking C stores C, which stays.
    const ModelConfig general = llm
        ? m_deps.settings.value(SettingsKeys::defaultLLMModelConfig).value_or(AIModel::defaultLLMModel().config())
        : m_deps.settings.value(SettingsKeys::defaultSTTModelConfig).value_or(AIModel::defaultSTTModel().config());
    // The general default is stored as no choice, so that summaries follow a later change of it.
    const std::optional<ModelConfig> stored = chosen == general ? std::nullopt : std::optional<ModelConfig>(chosen);
    m_deps.settings.setValue(
        llm ? SettingsKeys::summarizerLLMModelConfig : SettingsKeys::summarizerSTTModelConfig, stored);
}

} // namespace orvix
