#include "modes/ModeForm.h"

#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QCoreApplication>

namespace orvix {

namespace {

QString formText(const char* text)
{
    return QCoreApplication::translate("ModeForm", text);
}

const Logger& createModeLog()
{
    static const Logger logger(QStringLiteral("CreateTranscriptionModeView"));
    return logger;
}

} // namespace

ModeFormModel::ModeFormModel(ModeScreenDependencies dependencies, const QUuid& ownerId, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_section(m_deps.section, ownerId)
{
    connect(&m_section, &ModeSettingsSection::valuesChanged, this, &ModeFormModel::validityChanged);
}

void ModeFormModel::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    emit validityChanged();
}

void ModeFormModel::setIcon(const QString& icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    emit iconChanged();
    emit validityChanged();
}

void ModeFormModel::setActionPrompt(const QString& prompt)
{
    if (m_actionPrompt == prompt)
        return;
    m_actionPrompt = prompt;
    instructionsChanged();
    emit actionPromptChanged();
    emit validityChanged();
}

void ModeFormModel::instructionsChanged()
{
    m_section.setHasValidInstructions(hasActionPrompt());
}

void ModeFormModel::loadText(const QString& name, const QString& icon, const QString& prompt)
{
    m_name = name;
    m_icon = icon;
    m_actionPrompt = prompt;
    instructionsChanged();
    emit nameChanged();
    emit iconChanged();
    emit actionPromptChanged();
    emit validityChanged();
}

std::shared_ptr<ToolDefinition> ModeFormModel::makePromptTool(
    const QString& name, const QString& prompt, const std::optional<ModelConfig>& model)
{
    return ToolDefinition::make({.name = name,
        .prompt = prompt,
        .toolType = ToolTypeCase::textEnhancement,
        .modelConfig = model,
        .isEnabled = true,
        .order = 0,
        .icon = std::nullopt,
        .scope = ToolScope::transcription,
        .isWritingToolEligible = true});
}

QString ModeFormModel::nameMessage(const QString& name, const QUuid& excluding, store::ModelContext& context)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return formText("Enter a name");
    if (trimmed.size() > maximumNameLength)
        return formText("The name is longer than %1 characters.").arg(maximumNameLength);
    QList<std::shared_ptr<TranscriptionMode>> modes;
    try {
        modes = context.fetch(store::FetchDescriptor<TranscriptionMode>{});
    } catch (const std::exception&) {
        // A store that cannot be read cannot say the name is taken; the save will report the store.
    }
    for (const std::shared_ptr<TranscriptionMode>& mode : modes) {
        if (mode->id() != excluding && mode->name().trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return formText("A mode named \u201C%1\u201D already exists.").arg(trimmed);
    }
    return {};
}

QString ModeFormModel::nameMessage() const
{
    return nameMessage(m_name, ownModeId(), m_deps.context);
}

QString ModeFormModel::actionPromptMessage() const
{
    if (m_actionPrompt.size() > maximumInstructionsLength)
        return formText("The instructions are longer than %1 characters.").arg(maximumInstructionsLength);
    return {};
}

bool ModeFormModel::isValid() const
{
    return nameMessage().isEmpty() && actionPromptMessage().isEmpty() && m_section.completionCommandMessage().isEmpty();
}

// The create form.

CreateModeModel::CreateModeModel(ModeScreenDependencies dependencies, QObject* parent)
    : CreateModeModel(std::move(dependencies), QUuid::createUuid(), parent)
{
}

CreateModeModel::CreateModeModel(ModeScreenDependencies dependencies, const QUuid& formId, QObject* parent)
    : ModeFormModel(std::move(dependencies), formId, parent)
    , m_formId(formId)
{
}

bool CreateModeModel::canCreate() const
{
    return isValid();
}

void CreateModeModel::appeared()
{
    ModeSettingsSection::Values values = m_section.values();
    values.models.stt.reset();
    values.models.llm.reset();
    values.models.enableStreaming = false;
    values.autoPaste = true;
    values.autoSubmit = false;
    m_section.setValues(values);
}

std::shared_ptr<TranscriptionMode> CreateModeModel::create()
{
    if (!canCreate())
        return nullptr;
    const ModeSettingsSection::Values& values = m_section.values();
    const QString name = m_name.trimmed();
    const QString instructions = m_actionPrompt.trimmed();
    const QString command = values.completionCommand.trimmed();

    TranscriptionMode::ToolList tools;
    if (!instructions.isEmpty() || !command.isEmpty() || values.models.llm) {
        auto tool = makePromptTool(name, instructions, values.models.llm);
        tool->setCompletionCommandShellTemplate(command.isEmpty() ? std::nullopt : std::optional<QString>(command));
        tools.append(tool);
    }
    auto mode = TranscriptionMode::make({.name = name,
        .icon = m_icon.isEmpty() ? std::nullopt : std::optional<QString>(m_icon),
        .toolDefinitions = tools,
        .recordDeviceOutput = values.recordDeviceOutput,
        .identifySpeakers = values.models.identifySpeakers,
        .sttModelConfig = values.models.stt,
        .enableStreaming = values.models.enableStreaming,
        .customKeyboardShortcut = std::nullopt,
        .language = values.language,
        .lastUsed = std::nullopt,
        .isDefault = false,
        .kind = std::nullopt,
        .autoPasteTranscribedText = values.autoPaste,
        .autoSubmitAfterPaste = values.autoSubmit,
        .captureApplicationContext = true});

    m_deps.context.insert(mode);
    QList<std::shared_ptr<store::PersistentModel>> records{mode};
    for (const std::shared_ptr<ToolDefinition>& tool : tools) {
        if (!tool->modelContext())
            m_deps.context.insert(tool);
        records.append(tool);
    }
    // A refused save takes the new records out of the context again, so a second Create stores one mode.
    if (!m_deps.saver.save(records, formText("Could not create the mode"))) {
        createModeLog().error(QStringLiteral("Failed to create transcription mode: ") + name);
        m_deps.toasts.show(ToastType::error, formText("Could not create the mode"), 3.0);
        return nullptr;
    }
    // The shortcut lives in the registry under the new mode's id, never under the form's.
    m_deps.shortcuts.setTranscriptionModeShortcut(values.shortcut, mode->id());
    createModeLog().info(QStringLiteral("Created new transcription mode: ") + mode->name());
    emit created(mode->id().toString(QUuid::WithoutBraces));
    return mode;
}

} // namespace orvix
