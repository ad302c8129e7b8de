/*
 * Export copies a mode and its enabled tools into plain records stamped with the current version.
 * Import runs the other way in two phases: it first checks the version, the mode name and each
 * tool without storing anything, then inserts the new mode and its tools into the context. A
 * failed check throws and ends the whole import, while a tool that has only a completion command
 * is skipped and reported through a notice. Completion commands are taken out on the way in, so an
 * imported tool works from its prompt alone.
 */
#include "modes/TranscriptionMode.h"

#include "UnicodeText.h"
#include "modes/TranscriptPostProcessingConfiguration.h"
#include "modes/TranscriptionModeSharingError.h"
#include "schema/ModeExchange.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

// Writing a mode and its tool out as transfer records and reading them back
// as a new user mode with new tools.

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(sharingLog, "com.brentavox.orvix.TranscriptionModeSharing")

const QLatin1String completionCommandKey("completionCommandShellTemplate");

using records::trimmedSpacesAndTabs;

// The configuration as it came, less its completion command.
std::optional<QByteArray> withoutCompletionCommand(const std::optional<QByteArray>& configuration)
{
    if (!configuration)
        return configuration;
    const QJsonDocument document = QJsonDocument::fromJson(*configuration);
    // Bytes that are not a JSON object, or that lack the key, go back byte for byte. Only a
    // configuration that carries a command is written anew, and its spacing and key order may then
    // differ from the input.
    if (!document.isObject() || !document.object().contains(completionCommandKey))
        return configuration;
    QJsonObject object = document.object();
    object.remove(completionCommandKey);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

ToolDefinitionDTO ToolDefinition::toDTO() const
{
    return ToolDefinitionDTO{.name = name(),
        .prompt = prompt(),
        .toolType = toolType().rawValue(),
        .modelConfig = modelConfig(),
        .isEnabled = isEnabled(),
        .order = order(),
        .configuration = configuration()};
}

// Has three outcomes: a tool, a null pointer with a notice when the tool only had a command, or an
// exception when the record is invalid. The checks run before the skip, so a command-only tool
// with an unknown type throws instead of being skipped.
std::shared_ptr<ToolDefinition> ToolDefinition::fromDTO(
    const ToolDefinitionDTO& dto, store::ModelContext& context, QString* notice)
{
    Q_UNUSED(context); // the mode import inserts the tool, not this
    if (trimmedSpacesAndTabs(dto.name).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Tool name cannot be empty"));
    std::optional<TranscriptPostProcessingConfiguration> configuration;
    if (dto.configuration) {
        try {
            configuration = decodeJson<TranscriptPostProcessingConfiguration>(*dto.configuration);
        } catch (const DecodingError&) {
            // Bytes that do not decode count as no configuration.
        }
    }
    // The decoded configuration serves only this test. If it did not decode, there is no command
    // to find, and a blank prompt then makes the record invalid. For example, a blank prompt with
    // the command "ls" passes here and is skipped below, while a blank prompt with a blank command
    // throws.
    const bool hasCommand = configuration && configuration->completionCommandShellTemplate
        && !unicode::trimmed(*configuration->completionCommandShellTemplate).isEmpty();
    const bool hasPrompt = !unicode::trimmed(dto.prompt).isEmpty();
    if (!hasPrompt && !hasCommand)
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Tool prompt cannot be empty"));
    const std::optional<ToolTypeCase> type = ToolTypeCase::fromRawValue(dto.toolType);
    if (!type)
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Invalid tool type: ") + dto.toolType);
    if (!hasPrompt) {
        const QString message = QStringLiteral("The tool \"%1\" was not imported: it only ran a completion "
                                               "command, and shared modes do not bring commands.")
                                    .arg(dto.name);
        qCInfo(sharingLog) << message;
        if (notice)
            *notice = message;
        return nullptr;
    }
    auto tool = make({.name = dto.name,
        .prompt = dto.prompt,
        .toolType = *type,
        .modelConfig = dto.modelConfig,
        .isEnabled = dto.isEnabled,
        .order = dto.order,
        .icon = std::nullopt,
        .scope = ToolScope::transcription,
        .isWritingToolEligible = true});
    // A tool with both a prompt and a command arrives here and keeps its prompt, losing just the
    // command.
    tool->setConfiguration(withoutCompletionCommand(dto.configuration));
    return tool;
}

TranscriptionModeDTO TranscriptionMode::toDTO() const
{
    QList<ToolDefinitionDTO> tools;
    // Disabled tools are left out of the record, so an import cannot bring them back.
    for (const auto& tool : enabledToolDefinitions())
        tools.append(tool->toDTO());
    return TranscriptionModeDTO{.name = name(),
        .icon = icon(),
        .toolDefinitions = tools,
        .recordDeviceOutput = recordDeviceOutput(),
        .identifySpeakers = identifySpeakers(),
        .sttModelConfig = sttModelConfig(),
        .enableStreaming = enableStreaming(),
        .language = language(),
        .version = TranscriptionModeDTO::currentVersion};
}

QString TranscriptionMode::uniqueImportedName(const QString& name, store::ModelContext& context)
{
    return records::uniqueImportedName<TranscriptionMode>(name, context);
}

// Throws before the first insert or returns the stored mode. Callers that pass no notice list get
// the same mode but do not learn which tools were skipped.
std::shared_ptr<TranscriptionMode> TranscriptionMode::fromDTO(
    const TranscriptionModeDTO& dto, store::ModelContext& context, QStringList* notices)
{
    if (!TranscriptionModeDTO::isSupportedVersion(dto.version))
        throw TranscriptionModeSharingError::unsupportedVersion(dto.version);
    if (trimmedSpacesAndTabs(dto.name).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Mode name cannot be empty"));

    // Every tool is checked before anything is inserted, so a rejected tool
    // leaves no half-imported mode behind.
    ToolList tools;
    for (const ToolDefinitionDTO& toolDTO : dto.toolDefinitions) {
        // A fresh string for each tool, so one tool's message cannot be reported for another. It
        // is appended only when no tool came back.
        QString notice;
        if (auto tool = ToolDefinition::fromDTO(toolDTO, context, &notice))
            tools.append(tool);
        else if (notices)
            notices->append(notice);
    }

    // The incoming name is trimmed only for the emptiness check above and goes to the name lookup
    // as it came.
    auto mode = make({.name = uniqueImportedName(dto.name, context),
        .icon = dto.icon,
        .recordDeviceOutput = dto.recordDeviceOutput,
        .identifySpeakers = dto.identifySpeakers,
        .sttModelConfig = dto.sttModelConfig,
        .enableStreaming = dto.enableStreaming,
        .kind = TranscriptionModeKind::user});
    mode->setLanguage(dto.language);
    context.insert(mode);

    const ToolList kept = normalizedToolDefinitions(tools);
    // Positions are numbered anew from 0, which closes gaps left by skipped tools: kept tools that
    // arrived with orders 2, 5 and 9 become 0, 1 and 2. Only tools in the normalized list are
    // linked to the mode and inserted.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        kept[i]->setOrder(i);
        kept[i]->setTranscriptionMode(mode);
        context.insert(kept[i]);
    }
    mode->setToolDefinitions(kept);
    return mode;
}

} // namespace orvix
