#pragma once

// What the version-3 records give the shared record operations
// (schema/RecordOperations.h, schema/ModeOperations.h). Included by the
// version-3 records' .cpp files only.

#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "schema/ModeOperations.h"
#include "schema/RecordOperations.h"

#include <optional>

namespace orvix::AppSchema3 {

class AudioRecording;
class Speaker;
class SpeakerSegment;
class ToolDefinition;
class Transcript;
class TranscriptionMode;

struct RecordTraits {
    using AudioRecording = AppSchema3::AudioRecording;
    using Transcript = AppSchema3::Transcript;
    using Speaker = AppSchema3::Speaker;
    using SpeakerSegment = AppSchema3::SpeakerSegment;
    using TranscriptionMode = AppSchema3::TranscriptionMode;
    using ToolDefinition = AppSchema3::ToolDefinition;
    using ModelConfig = orvix::ModelConfig;

    // Completing a transcript writes its duration in seconds every time; the
    // milliseconds this version also stores are left as they are.
    static constexpr records::CompletionDuration completionDuration = records::CompletionDuration::secondsEveryTime;
    // A transcript makes its speakers with the speaker's own initialiser and
    // lists them itself.
    static constexpr records::SpeakerCreation speakerCreation = records::SpeakerCreation::make;
    // Version 3 runs a segment's words together as they come: any spacing is
    // already inside the words.
    static constexpr records::SegmentWordJoin segmentWordJoin = records::SegmentWordJoin::asGiven;
    // A built-in mode's description comes from the current record's table,
    // not from this version's own.
    static constexpr records::ModeDescriptionTable modeDescriptionTable = records::ModeDescriptionTable::current;

    // The user's default language model, else the built-in one: the rule
    // every version from 3 on shares.
    static ModelConfig defaultToolModelConfig(Settings& settings)
    {
        return OnDeviceLanguageModelSupport::preferredToolModelConfig(settings);
    }
    // The Email Formatting preset runs on the built-in default language model.
    static std::optional<ModelConfig> emailToolModelConfig() { return AIModel::defaultLLMModel().config(); }
    // The configuration a mode falls back to for speech-to-text: version 3 is
    // the first to store the shared one.
    static ModelConfig modelConfigOf(const orvix::ModelConfig& config) { return config; }
};

} // namespace orvix::AppSchema3
