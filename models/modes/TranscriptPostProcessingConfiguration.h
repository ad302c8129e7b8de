#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <optional>

namespace orvix {

// What a tool definition's configuration bytes say about it: an ordinary
// prompt step, or one of the two built-in transcript steps, plus the speaker
// mapping's confidence threshold and the command run once a transcript is
// complete. Kept as JSON in ToolDefinition::configuration.
struct TranscriptPostProcessingConfiguration {
    class Kind {
    public:
        enum Value { customPrompt, generateTitle, mapSpeakers };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[]
            = {{customPrompt, u"customPrompt"}, {generateTitle, u"generateTitle"}, {mapSpeakers, u"mapSpeakers"}};
        ORVIX_RAW_ENUM(Kind)
    };

    Kind kind = Kind::customPrompt;
    std::optional<double> speakerMappingConfidenceThreshold;
    std::optional<QString> completionCommandShellTemplate;

    bool operator==(const TranscriptPostProcessingConfiguration&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple{
            field("kind", &TranscriptPostProcessingConfiguration::kind),
            field("speakerMappingConfidenceThreshold",
                &TranscriptPostProcessingConfiguration::speakerMappingConfidenceThreshold),
            field("completionCommandShellTemplate",
                &TranscriptPostProcessingConfiguration::completionCommandShellTemplate),
        };
    }
};

// Positive and negative zero thresholds compare equal, so they hash alike.
inline size_t qHash(const TranscriptPostProcessingConfiguration& value, size_t seed = 0)
{
    TranscriptPostProcessingConfiguration normalized = value;
    if (normalized.speakerMappingConfidenceThreshold && *normalized.speakerMappingConfidenceThreshold == 0.0)
        normalized.speakerMappingConfidenceThreshold = 0.0;
    return qHashRecord(normalized, seed);
}

} // namespace orvix
