// Version 4's built-in modes and their descriptions.

#include "schema/OlderSystemModes.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/RecordTraits.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"

namespace orvix::AppSchema4 {

ORVIX_OLDER_SYSTEM_MODES(TranscriptionMode, ToolDefinition)

} // namespace orvix::AppSchema4
