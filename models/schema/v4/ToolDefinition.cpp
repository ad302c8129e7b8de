/*
 * Builds, copies and exchanges version-4 tools through the shared record operations, and creates
 * the built-in presets from the short-prompt table. The email preset is written out by hand
 * because it carries a model configuration of its own.
 */
#include "schema/v4/ToolDefinition.h"

#include "schema/ModeExchange.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/RecordTraits.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "tools/PresetTools.h"

namespace orvix::AppSchema4 {

std::shared_ptr<ToolDefinition> ToolDefinition::make(Arguments a)
{
    return records::makeTool<ToolDefinition>(a);
}

void ToolDefinition::markAsModified()
{
    records::markAsModified(*this);
}

std::shared_ptr<ToolDefinition> ToolDefinition::copy() const
{
    return records::copyTool(*this);
}

ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    // Depends on the settings alone; the tool's own stored configuration is not consulted.
    return RecordTraits::defaultToolModelConfig(settings);
}

ORVIX_PRESET_TOOLS(ToolDefinition, PresetTools::shortPrompts)

std::shared_ptr<ToolDefinition> ToolDefinition::emailFormatting()
{
    // The second argument is what sets this preset apart: the built-in default language model goes
    // with it, whatever the user's default is.
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::shortPrompts, PresetTools::emailFormatting),
        RecordTraits::emailToolModelConfig());
}

QList<std::shared_ptr<ToolDefinition>> ToolDefinition::defaultWritingTools()
{
    // Version 5 passes true as the last argument, so the two versions' lists are not
    // interchangeable.
    return PresetTools::makeWritingTools<ToolDefinition>(PresetTools::shortPrompts, false);
}

ToolDefinitionDTO ToolDefinition::toDTO() const
{
    return records::olderToolToDTO(*this);
}

std::shared_ptr<ToolDefinition> ToolDefinition::fromDTO(const ToolDefinitionDTO& dto, store::ModelContext&)
{
    return records::olderToolFromDTO<ToolDefinition>(dto);
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix::AppSchema4
