// Version 3's built-in modes and their descriptions.

#include "schema/OlderSystemModes.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/RecordTraits.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"

namespace orvix::AppSchema3 {

ORVIX_OLDER_SYSTEM_MODES(TranscriptionMode, ToolDefinition)

} // namespace orvix::AppSchema3
