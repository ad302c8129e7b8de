// Version 1's built-in modes and their descriptions.

#include "schema/OlderSystemModes.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"

namespace orvix::AppSchema1 {

ORVIX_OLDER_SYSTEM_MODES(TranscriptionMode, ToolDefinition)

} // namespace orvix::AppSchema1
