/*
 * Turns a mode into a transfer record and builds a user mode from such a record. On the way out,
 * toDTO copies the mode's settings and its enabled tools. On the way in, fromDTO checks version
 * and name, strips completion commands, has toolFromDTO check each remaining tool, and only then
 * picks a free name and inserts the mode and its tools into the context. Failed checks throw
 * TranscriptionModeSharingError, while a tool that only ran a command is skipped with a notice.
 * The import inserts but does not itself save the context.
 */
#include "TranscriptionMode.h"

#include "TranscriptPostProcessingConfiguration.h"
#include "TranscriptionModeSharingError.h"
#include "UnicodeText.h"
#include "store/ModelContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

// Writing a mode out as its transfer record and reading one back as a new
// user mode.

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(sharingLog, "com.brentavox.orvix.TranscriptionModeSharing")

const QLatin1String completionCommandKey("completionCommandShellTemplate");

// Spaces (Unicode Zs) and tabs at both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text)
{
    // Tab is a control character and not in Zs, so it needs its own test. Line breaks match
    // neither test, so a name made of a single line break does not count as empty.
    auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    // Testing start < end first keeps the index in range. For a text of blanks only, start reaches
    // end, the second loop does not run, and the result is empty.
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The configuration without its completion command, and whether it held a
// non-blank one. A shared mode must not bring a shell command that would run
// after every transcript on this machine; the user sets commands locally.
std::pair<std::optional<QByteArray>, bool> withoutCompletionCommand(const std::optional<QByteArray>& configuration)
{
    if (!configuration)
        return {configuration, false};
    const QJsonDocument document = QJsonDocument::fromJson(*configuration);
    // Bytes that are not a JSON object, or that lack the key, go back exactly as they came instead
    // of being written anew.
    if (!document.isObject() || !document.object().contains(completionCommandKey))
        return {configuration, false};
    QJsonObject object = document.object();
    const QJsonValue command = object.take(completionCommandKey);
    // The key is removed in either case, but only a non-blank string counts as a command. With
    // "echo hi" the flag is true; with " " or null it is false, and the caller then gives no
    // notice.
    const bool hadCommand = command.isString() && !unicode::trimmed(command.toString()).isEmpty();
    return {QJsonDocument(object).toJson(QJsonDocument::Compact), hadCommand};
}

// A tool from its transfer record, checked and in no store: the name must
// hold more than spaces and tabs, there must be a prompt or a completion
// command, and the type must be one of the raw values exactly.
std::shared_ptr<ToolDefinition> toolFromDTO(const ToolDefinitionDTO& dto)
{
    // Trimming serves the check only; the tool keeps the name as it was sent, outer spaces
    // included.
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
    // A tool may lack a prompt if it has a command to run. On import the command has been taken
    // out before this point, so there the prompt decides.
    const bool hasCommand = configuration && configuration->completionCommandShellTemplate &&
                            !unicode::trimmed(*configuration->completionCommandShellTemplate).isEmpty();
    if (unicode::trimmed(dto.prompt).isEmpty() && !hasCommand)
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Tool prompt cannot be empty"));
    const std::optional<ToolTypeCase> type = ToolTypeCase::fromRawValue(dto.toolType);
    if (!type)
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Invalid tool type: ") + dto.toolType);
    // Icon, scope and writing tool eligibility are not in the record, so an imported tool gets
    // these fixed values. The order is provisional, since fromDTO numbers the tools again.
    auto tool = ToolDefinition::make({.name = dto.name,
                                      .prompt = dto.prompt,
                                      .toolType = *type,
                                      .modelConfig = dto.modelConfig,
                                      .isEnabled = dto.isEnabled,
                                      .order = dto.order,
                                      .icon = std::nullopt,
                                      .scope = ToolScope::transcription,
                                      .isWritingToolEligible = true});
    // Passes on the raw bytes, not the structure decoded above, which served only to look for a
    // command. Fields that the structure does not know are therefore not lost here.
    tool->setConfiguration(dto.configuration);
    return tool;
}

} // namespace

ToolDefinitionDTO toDTO(const ToolDefinition& tool)
{
    return ToolDefinitionDTO{.name = tool.name(),
                             .prompt = tool.prompt(),
                             .toolType = tool.toolType().rawValue(),
                             .modelConfig = tool.modelConfig(),
                             .isEnabled = tool.isEnabled(),
                             .order = tool.order(),
                             .configuration = tool.configuration()};
}

TranscriptionModeDTO TranscriptionMode::toDTO() const
{
    QList<ToolDefinitionDTO> tools;
    // Disabled tools do not travel with the mode. The namespace is spelled out in the call because
    // a plain toDTO would find this member, which takes no argument.
    for (const auto& tool : enabledToolDefinitions())
        tools.append(orvix::toDTO(*tool));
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
    // Names are compared in composed form (NFC), so an accented letter counts as the same whether
    // it is stored as one character or as a letter plus a combining accent. Upper and lower case
    // stay different.
    QSet<QString> taken;
    try {
        for (const auto& mode : context.fetch<TranscriptionMode>())
            taken.insert(mode->name().normalized(QString::NormalizationForm_C));
    } catch (const Error&) {
        // An unreadable store counts as one without modes.
    }
    auto isFree = [&](const QString& candidate) {
        return !taken.contains(candidate.normalized(QString::NormalizationForm_C));
    };
    if (isFree(name))
        return name;
    const QString imported = name + QStringLiteral(" (Imported)");
    if (isFree(imported))
        return imported;
    // With "Email" and "Email (Imported)" taken, the first try is "Email (Imported 2)". The loop
    // ends because the set of taken names is finite. The number is filled into the suffix before
    // joining, so a "%1" inside the name is left alone.
    for (qint64 n = 2;; ++n) {
        const QString numbered = name + QStringLiteral(" (Imported %1)").arg(n);
        if (isFree(numbered))
            return numbered;
    }
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::fromDTO(const TranscriptionModeDTO& dto,
                                                              store::ModelContext& context, QStringList* notices)
{
    if (!TranscriptionModeDTO::isSupportedVersion(dto.version))
        throw TranscriptionModeSharingError::unsupportedVersion(dto.version);
    if (trimmedSpacesAndTabs(dto.name).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Mode name cannot be empty"));

    // Every tool is checked before anything is inserted, so a rejected tool
    // leaves no half-imported mode behind.
    ToolList tools;
    // A copy, because the configuration is replaced below and the caller's record is const.
    for (ToolDefinitionDTO toolDTO : dto.toolDefinitions) {
        const auto [configuration, hadCommand] = withoutCompletionCommand(toolDTO.configuration);
        toolDTO.configuration = configuration;
        // Without this branch, toolFromDTO would throw on the blank prompt and the whole import
        // would fail. A tool with both a prompt and a command is kept and loses just the command;
        // one with neither still ends the import.
        if (hadCommand && unicode::trimmed(toolDTO.prompt).isEmpty()) {
            const QString notice = QStringLiteral("The tool \"%1\" was not imported: it only ran a completion "
                                                  "command, and shared modes do not bring commands.")
                                       .arg(toolDTO.name);
            qCInfo(sharingLog) << notice;
            if (notices)
                notices->append(notice);
            continue;
        }
        tools.append(toolFromDTO(toolDTO));
    }

    // The name is chosen before the insert, so the new mode cannot collide with itself.
    auto mode = make({.name = uniqueImportedName(dto.name, context),
                      .icon = dto.icon,
                      .recordDeviceOutput = dto.recordDeviceOutput,
                      .identifySpeakers = dto.identifySpeakers,
                      .sttModelConfig = dto.sttModelConfig,
                      .enableStreaming = dto.enableStreaming,
                      .kind = TranscriptionModeKind::user});
    mode->setLanguage(dto.language);
    context.insert(mode);

    // Only the tools in the normalized list are inserted. They are numbered from 0 in that order,
    // which replaces the orders in the record, and both directions of the link are set: each tool
    // gets its mode, and the mode gets the list.
    const ToolList kept = normalizedToolDefinitions(tools);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        kept[i]->setOrder(i);
        kept[i]->setTranscriptionMode(mode);
        context.insert(kept[i]);
    }
    mode->setToolDefinitions(kept);
    return mode;
}

} // namespace orvix
