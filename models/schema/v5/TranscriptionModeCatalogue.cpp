// Version 5's built-in modes and their descriptions.

#include "schema/OlderSystemModes.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/RecordTraits.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"

namespace orvix::AppSchema5 {

ORVIX_OLDER_SYSTEM_MODES(TranscriptionMode, ToolDefinition)

} // namespace orvix::AppSchema5
