#pragma once

#include "meetings/MeetingTypeDefinition.h"
#include "providers/ModelConfig.h"
#include "tools/ToolDefinition.h"

#include <memory>
#include <optional>

namespace orvix {

// The tool that writes a meeting's notes, made afresh for every run.
namespace MeetingNotesToolDefinitionFactory {

// A prompt tool named "Meeting Notes Generator" whose prompt is the meeting
// notes instructions for the type and scratch notes, in no store.
std::shared_ptr<ToolDefinition> makeToolDefinition(const MeetingTypeDefinition& meetingType,
    const std::optional<QString>& scratchNotes, const ModelConfig& modelConfig);

} // namespace MeetingNotesToolDefinitionFactory

} // namespace orvix
