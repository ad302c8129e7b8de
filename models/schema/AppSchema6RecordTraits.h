#pragma once

// What the current records give the shared record operations
// (schema/RecordOperations.h). Included by the current records' .cpp files only.

#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "schema/RecordOperations.h"

namespace orvix {
class AudioRecording;
class Speaker;
class SpeakerSegment;
class ToolDefinition;
class Transcript;
class TranscriptionMode;
} // namespace orvix

namespace orvix::AppSchema6 {

struct RecordTraits {
    using AudioRecording = orvix::AudioRecording;
    using Transcript = orvix::Transcript;
    using Speaker = orvix::Speaker;
    using SpeakerSegment = orvix::SpeakerSegment;
    using TranscriptionMode = orvix::TranscriptionMode;
    using ToolDefinition = orvix::ToolDefinition;
    using ModelConfig = orvix::ModelConfig;

    static constexpr records::CompletionDuration completionDuration
        = records::CompletionDuration::millisecondsWhenUnset;
    static constexpr records::SpeakerCreation speakerCreation = records::SpeakerCreation::make;
    static constexpr records::SegmentWordJoin segmentWordJoin = records::SegmentWordJoin::spaced;

    // A tool without a model of its own runs with the user's default language
    // model, else the built-in one.
    static ModelConfig defaultToolModelConfig(Settings& settings)
    {
        return OnDeviceLanguageModelSupport::preferredToolModelConfig(settings);
    }
};

} // namespace orvix::AppSchema6
