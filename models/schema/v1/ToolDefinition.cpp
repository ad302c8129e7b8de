/*
 * Connects the version 1 tool to the shared tool operations, the preset table and the transfer
 * record. Presets take their rows from PresetTools::longPrompts, while the default model comes
 * from RecordTraits, which narrows the user's setting to this version's configuration.
 */
#include "schema/v1/ToolDefinition.h"

#include "schema/ModeExchange.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "tools/PresetTools.h"

namespace orvix::AppSchema1 {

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

AppSchema1::ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    return RecordTraits::defaultToolModelConfig(settings);
}

ORVIX_PRESET_TOOLS(ToolDefinition, PresetTools::longPrompts)

std::shared_ptr<ToolDefinition> ToolDefinition::emailFormatting()
{
    // The second argument is an empty optional from RecordTraits, which leaves this preset without
    // a model.
    return PresetTools::makePreset<ToolDefinition>(
        PresetTools::row(PresetTools::longPrompts, PresetTools::emailFormatting), RecordTraits::emailToolModelConfig());
}

ToolDefinitionDTO ToolDefinition::toDTO() const
{
    return records::olderToolToDTO(*this);
}

// The context is unnamed because the import never uses it: the caller has to insert the returned
// tool.
std::shared_ptr<ToolDefinition> ToolDefinition::fromDTO(const ToolDefinitionDTO& dto, store::ModelContext&)
{
    return records::olderToolFromDTO<ToolDefinition>(dto);
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix::AppSchema1
