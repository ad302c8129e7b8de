#include "modes/ModeEditorModel.h"

#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/LogCategories.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QCoreApplication>

namespace orvix {

namespace {

QString editorText(const char* text)
{
    return QCoreApplication::translate("ModeEditor", text);
}

const Logger& modeEditorLog()
{
    static const Logger logger(QStringLiteral("TranscriptionModeEditorView"));
    return logger;
}

// Shortcuts are the same by key, label and modifiers.
bool modeEditorSameShortcut(const std::optional<GlobalShortcut>& a, const std::optional<GlobalShortcut>& b)
{
    return a == b;
}

} // namespace

ModeEditorModel::ModeEditorModel(
    ModeScreenDependencies dependencies, std::shared_ptr<TranscriptionMode> mode, QObject* parent)
    : ModeFormModel(std::move(dependencies), mode->id(), parent)
    , m_mode(std::move(mode))
{
    loadModeData();
}

QString ModeEditorModel::modeIdText() const
{
    return m_mode->id().toString(QUuid::WithoutBraces);
}

QString ModeEditorModel::storedName() const
{
    return m_mode->name();
}

bool ModeEditorModel::canRename() const
{
    return m_mode->canRename();
}

bool ModeEditorModel::canDelete() const
{
    return m_mode->canDelete();
}

bool ModeEditorModel::usesMeetingModeEditor() const
{
    return m_mode->usesMeetingModeEditor();
}

QUuid ModeEditorModel::ownModeId() const
{
    return m_mode->id();
}

void ModeEditorModel::instructionsChanged()
{
    m_section.setHasValidInstructions(usesMeetingModeEditor() || hasActionPrompt());
}

std::shared_ptr<ToolDefinition> ModeEditorModel::primaryPromptTool() const
{
    for (const std::shared_ptr<ToolDefinition>& tool : m_mode->toolDefinitions()) {
        if (tool->isPrimaryEditablePromptTool())
            return tool;
    }
    return nullptr;
}

std::optional<QString> ModeEditorModel::normalizedCompletionCommand() const
{
    const QString command = m_section.values().completionCommand.trimmed();
    return command.isEmpty() ? std::nullopt : std::optional<QString>(command);
}

void ModeEditorModel::loadModeData()
{
    m_applications = m_mode->applicationIdentifiers();
    m_domains = m_mode->webDomains();
    const std::shared_ptr<ToolDefinition> tool = primaryPromptTool();

    ModeSettingsSection::Values values;
    values.completionCommand = tool ? tool->completionCommandShellTemplate().value_or(QString()) : QString();
    values.recordDeviceOutput = m_mode->recordDeviceOutput();
    values.models.identifySpeakers = m_mode->identifySpeakers();
    values.autoPaste = m_mode->autoPasteTranscribedText();
    values.autoSubmit = m_mode->autoSubmitAfterPaste();
    const ModelConfig defaultSTT
        = m_deps.settings.value(SettingsKeys::defaultSTTModelConfig).value_or(AIModel::defaultSTTModel().config());
    const std::optional<ModelConfig> stt = m_mode->sttModelConfig();
    values.models.stt = stt && *stt == defaultSTT ? std::nullopt : stt;
    const ModelConfig defaultLLM
        = m_deps.settings.value(SettingsKeys::defaultLLMModelConfig).value_or(AIModel::defaultLLMModel().config());
    const std::optional<ModelConfig> llm = tool ? tool->modelConfig() : std::nullopt;
    values.models.llm = llm && *llm == defaultLLM ? std::nullopt : llm;
    values.language = m_mode->language();
    values.models.enableStreaming = m_mode->enableStreaming();
    values.shortcut = m_deps.shortcuts.transcriptionModeShortcut(m_mode->id());
    m_section.setValues(values);

    loadText(m_mode->name(), m_mode->icon().value_or(QString()), tool ? tool->prompt() : QString());
    emit loaded();
}

bool ModeEditorModel::hasChanges() const
{
    const ModeSettingsSection::Values& values = m_section.values();
    const std::shared_ptr<ToolDefinition> tool = primaryPromptTool();
    if (m_mode->name() != m_name)
        return true;
    if (m_mode->icon() != std::optional<QString>(m_icon))
        return true;
    if (m_mode->recordDeviceOutput() != values.recordDeviceOutput
        || m_mode->identifySpeakers() != values.models.identifySpeakers
        || m_mode->autoPasteTranscribedText() != values.autoPaste
        || m_mode->autoSubmitAfterPaste() != values.autoSubmit)
        return true;
    if (m_mode->sttModelConfig() != values.models.stt)
        return true;
    if ((tool ? tool->modelConfig() : std::nullopt) != values.models.llm)
        return true;
    if (!tool || tool->prompt() != m_actionPrompt.trimmed())
        return true;
    if (tool->completionCommandShellTemplate() != normalizedCompletionCommand())
        return true;
    if (m_mode->language() != values.language)
        return true;
    if (m_mode->enableStreaming() != values.models.enableStreaming)
        return true;
    return !modeEditorSameShortcut(m_deps.shortcuts.transcriptionModeShortcut(m_mode->id()), values.shortcut);
}

bool ModeEditorModel::saveChanges()
{
    if (!isValid())
        return false;
    return save(false);
}

bool ModeEditorModel::handleBack()
{
    // An unacceptable name keeps the stored one; the rest is saved.
    return save(true);
}

bool ModeEditorModel::save(bool keepStoredName)
{
    if (!actionPromptMessage().isEmpty() || !m_section.completionCommandMessage().isEmpty())
        return false;
    const ModeSettingsSection::Values& values = m_section.values();
    const QString prompt = m_actionPrompt.trimmed();
    const std::optional<QString> command = normalizedCompletionCommand();
    const bool renames = canRename() && nameMessage().isEmpty();
    if (canRename() && !renames && !keepStoredName)
        return false;
    const QString name = renames ? m_name.trimmed() : m_mode->name();

    if (renames) {
        m_mode->setName(name);
        m_mode->setIcon(m_icon.isEmpty() ? std::nullopt : std::optional<QString>(m_icon));
    }
    m_mode->setApplicationIdentifiers(m_applications);
    m_mode->setWebDomains(m_domains);
    m_mode->setRecordDeviceOutput(values.recordDeviceOutput);
    m_mode->setIdentifySpeakers(values.models.identifySpeakers);
    m_mode->setAutoPasteTranscribedText(values.autoPaste);
    m_mode->setAutoSubmitAfterPaste(values.autoSubmit);
    m_mode->setSttModelConfig(values.models.stt);
    m_mode->setLanguage(values.language);
    m_mode->setEnableStreaming(values.models.enableStreaming);
    m_mode->setCustomKeyboardShortcut(std::nullopt);

    // Only the primary prompt tool changes; the title, speaker and other tools keep their places after it.
    std::shared_ptr<ToolDefinition> tool = primaryPromptTool();
    TranscriptionMode::ToolList others = m_mode->toolDefinitions();
    if (tool)
        others.removeAll(tool);
    QList<std::shared_ptr<store::PersistentModel>> records{m_mode};
    TranscriptionMode::ToolList list;
    if (prompt.isEmpty() && !command && !values.models.llm) {
        if (tool) {
            records.append(tool);
            m_mode->setToolDefinitions(others);
            m_deps.context.remove(tool);
        }
        list = others;
    } else {
        if (!tool) {
            tool = makePromptTool(name, prompt, values.models.llm);
        } else {
            tool->setName(name);
            tool->setPrompt(prompt);
            tool->setModelConfig(values.models.llm);
        }
        tool->setCompletionCommandShellTemplate(command);
        tool->markAsModified();
        records.append(tool);
        list = TranscriptionMode::ToolList{tool} + others;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->order() != i)
            list[i]->setOrder(i);
    }
    if (list.isEmpty() ? !m_mode->toolDefinitions().isEmpty() : m_mode->toolDefinitions() != list)
        m_mode->setToolDefinitions(list);
    if (tool && !tool->modelContext() && list.contains(tool))
        m_deps.context.insert(tool);
    m_mode->markAsModified();

    if (!m_deps.saver.save(records, editorText("Could not save the mode"))) {
        serviceLog().error(QStringLiteral("Failed to save transcription mode: ") + m_mode->name());
        m_deps.toasts.show(ToastType::error, editorText("Could not save the mode"), 3.0);
        emit validityChanged();
        return false;
    }
    m_deps.shortcuts.setTranscriptionModeShortcut(values.shortcut, m_mode->id());
    emit loaded();
    emit validityChanged();
    emit dismissed();
    return true;
}

bool ModeEditorModel::deleteMode()
{
    if (!canDelete())
        return false;
    QList<std::shared_ptr<store::PersistentModel>> records{m_mode};
    for (const std::shared_ptr<ToolDefinition>& tool : m_mode->toolDefinitions()) {
        records.append(tool);
        m_deps.context.remove(tool);
    }
    m_deps.context.remove(m_mode);
    const QString name = m_mode->name();
    if (!m_deps.saver.save(records, editorText("Could not delete the mode"))) {
        modeEditorLog().error(QStringLiteral("Failed to delete transcription mode: ") + name);
        m_deps.toasts.show(ToastType::error, editorText("Could not delete the mode"), 3.0);
        return false;
    }
    // Only a mode that is gone loses its shortcut.
    m_deps.shortcuts.setTranscriptionModeShortcut(std::nullopt, m_mode->id());
    modeEditorLog().info(QStringLiteral("Deleted transcription mode: ") + name);
    emit dismissed();
    return true;
}

} // namespace orvix
