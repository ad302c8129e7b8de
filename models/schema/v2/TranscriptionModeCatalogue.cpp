// Version 2's built-in modes and their descriptions.

#include "schema/OlderSystemModes.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/RecordTraits.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"

namespace orvix::AppSchema2 {

ORVIX_OLDER_SYSTEM_MODES(TranscriptionMode, ToolDefinition)

} // namespace orvix::AppSchema2
