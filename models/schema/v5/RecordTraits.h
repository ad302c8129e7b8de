#pragma once

// What the version-5 records give the shared record operations
// (schema/RecordOperations.h, schema/ModeOperations.h). Included by the
// version-5 records' .cpp files only.

#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "schema/ModeOperations.h"
#include "schema/RecordOperations.h"

namespace orvix::AppSchema5 {

class AudioRecording;
class Speaker;
class SpeakerSegment;
class ToolDefinition;
class Transcript;
class TranscriptionMode;

struct RecordTraits {
    using AudioRecording = AppSchema5::AudioRecording;
    using Transcript = AppSchema5::Transcript;
    using Speaker = AppSchema5::Speaker;
    using SpeakerSegment = AppSchema5::SpeakerSegment;
    using TranscriptionMode = AppSchema5::TranscriptionMode;
    using ToolDefinition = AppSchema5::ToolDefinition;
    using ModelConfig = orvix::ModelConfig;

    static constexpr records::CompletionDuration completionDuration
        = records::CompletionDuration::millisecondsWhenUnset;
    static constexpr records::SpeakerCreation speakerCreation = records::SpeakerCreation::createFromBackend;
    // Version 5 runs a segment's words together as they come: any spacing is
    // already inside the words.
    static constexpr records::SegmentWordJoin segmentWordJoin = records::SegmentWordJoin::asGiven;
    // A built-in mode's description comes from the version's own table.
    static constexpr records::ModeDescriptionTable modeDescriptionTable = records::ModeDescriptionTable::own;

    // The user's default language model, else the built-in one: the rule
    // every version from 3 on shares.
    static ModelConfig defaultToolModelConfig(Settings& settings)
    {
        return OnDeviceLanguageModelSupport::preferredToolModelConfig(settings);
    }
    // The configuration a mode falls back to for speech-to-text, in this
    // version's form.
    static ModelConfig modelConfigOf(const orvix::ModelConfig& config) { return config; }
};

} // namespace orvix::AppSchema5
