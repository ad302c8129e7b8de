#pragma once

// Export and import of modes and tools as the versions before the current one
// do them: their records are written as format version 1 and only version 1
// is read; a tool travels without its configuration, in either direction, so
// an imported tool never brings a completion command. Written once over each
// version's classes and forwarded to from their .cpp files.

#include "modes/TranscriptionModeDTO.h"
#include "modes/TranscriptionModeSharingError.h"
#include "schema/AppSchema1ModelConfig.h"
#include "schema/ModeOperations.h"
#include "store/ModelContext.h"
#include "tools/ToolVocabulary.h"

#include <QSet>

#include <memory>

namespace orvix::records {

// The format version older exports write and older imports read.
inline constexpr qint64 olderExchangeVersion = 1;

// Spaces (Unicode Zs) and tabs at both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text);

// The base name when no mode of the context has it (unsaved inserts count),
// else with " (Imported)", else " (Imported 2)", 3, …. Names compare exactly,
// canonically equivalent ones as equal; a failed fetch counts as no modes.
template <class Mode>
QString uniqueImportedName(const QString& name, store::ModelContext& context)
{
    QSet<QString> taken;
    try {
        for (const auto& mode : context.fetch<Mode>())
            taken.insert(mode->name().normalized(QString::NormalizationForm_C));
    } catch (const Error&) {
        // An unreadable store counts as one without modes.
    }
    const auto isFree
        = [&](const QString& candidate) { return !taken.contains(candidate.normalized(QString::NormalizationForm_C)); };
    if (isFree(name))
        return name;
    const QString imported = name + QStringLiteral(" (Imported)");
    if (isFree(imported))
        return imported;
    for (qint64 n = 2;; ++n) {
        const QString numbered = name + QStringLiteral(" (Imported %1)").arg(n);
        if (isFree(numbered))
            return numbered;
    }
}

// The transfer records carry the current configuration. A version-1 one
// converts on export, its access text read as one of the three; on import a
// version keeps the record's three texts in its own form.
inline std::optional<ModelConfig> exchangedModelConfig(const std::optional<ModelConfig>& config)
{
    return config;
}
inline std::optional<ModelConfig> exchangedModelConfig(const std::optional<AppSchema1::ModelConfig>& config)
{
    if (!config)
        return std::nullopt;
    return config->toSharedModelConfig();
}
template <class Config>
std::optional<Config> importedModelConfig(const std::optional<ModelConfig>& config)
{
    if (!config)
        return std::nullopt;
    return Config(*config);
}

template <class Tool>
ToolDefinitionDTO olderToolToDTO(const Tool& tool)
{
    return ToolDefinitionDTO{.name = tool.name(),
        .prompt = tool.prompt(),
        .toolType = tool.toolType().rawValue(),
        .modelConfig = exchangedModelConfig(tool.modelConfig()),
        .isEnabled = tool.isEnabled(),
        .order = tool.order(),
        .configuration = std::nullopt};
}

// Checks name, prompt and type in this order and makes a tool in no store.
template <class Tool>
std::shared_ptr<Tool> olderToolFromDTO(const ToolDefinitionDTO& dto)
{
    if (trimmedSpacesAndTabs(dto.name).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Tool name cannot be empty"));
    if (trimmedSpacesAndTabs(dto.prompt).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Tool prompt cannot be empty"));
    const std::optional<ToolTypeCase> type = ToolTypeCase::fromRawValue(dto.toolType);
    if (!type)
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Invalid tool type: ") + dto.toolType);
    return Tool::make({.name = dto.name,
        .prompt = dto.prompt,
        .toolType = *type,
        .modelConfig
        = importedModelConfig<typename decltype(Tool::Arguments::modelConfig)::value_type>(dto.modelConfig),
        .isEnabled = dto.isEnabled,
        .order = dto.order});
}

template <class Mode>
TranscriptionModeDTO olderModeToDTO(const Mode& mode)
{
    QList<ToolDefinitionDTO> tools;
    for (const auto& tool : sortedByOrder(mode.toolDefinitions()))
        tools.append(tool->toDTO());
    return TranscriptionModeDTO{.name = mode.name(),
        .icon = mode.icon(),
        .toolDefinitions = tools,
        .recordDeviceOutput = mode.recordDeviceOutput(),
        .identifySpeakers = mode.identifySpeakers(),
        .sttModelConfig = exchangedModelConfig(mode.sttModelConfig()),
        .enableStreaming = mode.enableStreaming(),
        .language = mode.language(),
        .version = olderExchangeVersion};
}

// A new user mode with a name no mode of the context has, and its tools
// numbered by position, inserted but not saved. Every tool is checked before
// anything is inserted: a rejected tool leaves nothing behind.
template <class Mode, class Tool>
std::shared_ptr<Mode> olderModeFromDTO(const TranscriptionModeDTO& dto, store::ModelContext& context)
{
    if (dto.version != olderExchangeVersion)
        throw TranscriptionModeSharingError::unsupportedVersion(dto.version);
    if (trimmedSpacesAndTabs(dto.name).isEmpty())
        throw TranscriptionModeSharingError::invalidData(QStringLiteral("Mode name cannot be empty"));
    QList<std::shared_ptr<Tool>> tools;
    for (const ToolDefinitionDTO& toolDTO : dto.toolDefinitions)
        tools.append(Tool::fromDTO(toolDTO, context));
    auto mode = Mode::make({.name = uniqueImportedName<Mode>(dto.name, context),
        .icon = dto.icon,
        .recordDeviceOutput = dto.recordDeviceOutput,
        .identifySpeakers = dto.identifySpeakers,
        .sttModelConfig
        = importedModelConfig<typename decltype(Mode::Arguments::sttModelConfig)::value_type>(dto.sttModelConfig),
        .enableStreaming = dto.enableStreaming,
        .language = dto.language});
    context.insert(mode);
    for (qsizetype i = 0; i < tools.size(); ++i) {
        tools[i]->setOrder(i);
        tools[i]->setTranscriptionMode(mode);
        context.insert(tools[i]);
    }
    mode->setToolDefinitions(tools);
    return mode;
}

} // namespace orvix::records
