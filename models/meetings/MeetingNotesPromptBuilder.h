#pragma once

#include "meetings/MeetingTypeDefinition.h"

#include <QString>

#include <optional>

namespace orvix {

// The instructions of the tool that writes a meeting's notes. The transcript
// is not part of them: whoever runs the tool passes it as the text to work on.
namespace MeetingNotesPromptBuilder {

// Blocks separated by one empty line: the task, "Meeting type: <name>", the
// style rules, the template's instructions, the trimmed scratch notes (only
// when something is left), and the two closing rules.
QString buildInstructions(const MeetingTypeDefinition& meetingType, const std::optional<QString>& scratchNotes);

} // namespace MeetingNotesPromptBuilder

} // namespace orvix
