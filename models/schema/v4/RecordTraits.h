#pragma once

// What the version-4 records give the shared record operations
// (schema/RecordOperations.h, schema/ModeOperations.h). Included by the
// version-4 records' .cpp files only.

#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "schema/ModeOperations.h"
#include "schema/RecordOperations.h"

#include <optional>

namespace orvix::AppSchema4 {

class AudioRecording;
class Speaker;
class SpeakerSegment;
class ToolDefinition;
class Transcript;
class TranscriptionMode;

struct RecordTraits {
    using AudioRecording = AppSchema4::AudioRecording;
    using Transcript = AppSchema4::Transcript;
    using Speaker = AppSchema4::Speaker;
    using SpeakerSegment = AppSchema4::SpeakerSegment;
    using TranscriptionMode = AppSchema4::TranscriptionMode;
    using ToolDefinition = AppSchema4::ToolDefinition;
    using ModelConfig = orvix::ModelConfig;

    static constexpr records::CompletionDuration completionDuration
        = records::CompletionDuration::millisecondsWhenUnset;
    // A transcript makes its speakers with the speaker's own initialiser and
    // lists them itself.
    static constexpr records::SpeakerCreation speakerCreation = records::SpeakerCreation::make;
    // Version 4 runs a segment's words together as they come: any spacing is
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
    // The Email Formatting preset runs on the built-in default language model.
    static std::optional<ModelConfig> emailToolModelConfig() { return AIModel::defaultLLMModel().config(); }
    // The configuration a mode falls back to for speech-to-text, in this
    // version's form.
    static ModelConfig modelConfigOf(const orvix::ModelConfig& config) { return config; }
};

} // namespace orvix::AppSchema4
