#pragma once

// What the version-1 records give the shared record operations
// (schema/RecordOperations.h, schema/ModeOperations.h). Included by the
// version-1 records' .cpp files only.

#include "providers/ModelConfig.h"
#include "schema/AppSchema1ModelConfig.h"
#include "schema/ModeOperations.h"
#include "schema/RecordOperations.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <optional>

namespace orvix::AppSchema1 {

class AudioRecording;
class Speaker;
class SpeakerSegment;
class ToolDefinition;
class Transcript;
class TranscriptionMode;

struct RecordTraits {
    using AudioRecording = AppSchema1::AudioRecording;
    using Transcript = AppSchema1::Transcript;
    using Speaker = AppSchema1::Speaker;
    using SpeakerSegment = AppSchema1::SpeakerSegment;
    using TranscriptionMode = AppSchema1::TranscriptionMode;
    using ToolDefinition = AppSchema1::ToolDefinition;
    // Modes and tools keep the three-field configuration of version 1.
    using ModelConfig = AppSchema1::ModelConfig;

    // Completing a transcript writes its duration in seconds every time, the
    // only duration this version stores.
    static constexpr records::CompletionDuration completionDuration = records::CompletionDuration::secondsEveryTime;
    // A built-in mode's description comes from the version's own table.
    static constexpr records::ModeDescriptionTable modeDescriptionTable = records::ModeDescriptionTable::own;

    // The user's default language model without its custom model id, which
    // this form has no place for; else version 1's built-in default.
    static ModelConfig defaultToolModelConfig(Settings& settings)
    {
        if (std::optional<orvix::ModelConfig> chosen = settings.value(SettingsKeys::defaultLLMModelConfig))
            return ModelConfig(*chosen);
        return ModelConfig::defaultLLMModel();
    }
    // The Email Formatting preset carries no model of its own.
    static std::optional<ModelConfig> emailToolModelConfig() { return std::nullopt; }
    // The configuration a mode falls back to for speech-to-text, its custom
    // model id dropped.
    static ModelConfig modelConfigOf(const orvix::ModelConfig& config) { return ModelConfig(config); }
};

} // namespace orvix::AppSchema1
