/*
 * Describes one speech model as a plain value that can be compared, hashed and coded under
 * snake_case keys, with codingFields() tying each key to its member.
 */
#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <optional>

namespace orvix {

// The backend's record of one speech model of a transcription provider
// (snake_case wire keys). Its id carries no provider prefix.
struct GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo {
    class CostTier {
    public:
        enum Value { premium, standard, economy };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {{premium, u"premium"}, {standard, u"standard"}, {economy, u"economy"}};
        ORVIX_RAW_ENUM(CostTier)
    };

    // Optional, so a model without a rating stays distinct from one rated 0.
    std::optional<double> accuracyRating = {};
    CostTier costTier;
    std::optional<QString> description = {};
    QString displayName;
    QString id;
    bool isDefault = false;
    // An absent list and an empty one are different values and compare unequal.
    std::optional<QList<QString>> languages = {};
    std::optional<double> speedRating = {};
    bool supportsDiarization = false;
    bool supportsStreaming = false;

    // Compares whole records, not identities: two entries with the same id but different speed
    // ratings are unequal.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo&) const = default;

    // A new member needs its own entry here to take part in coding, whereas the defaulted
    // operator== picks it up by itself. The key strings are the wire format, so a member can be
    // renamed freely as long as its key stays.
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo;
        return std::tuple{
            field("accuracy_rating", &R::accuracyRating),
            field("cost_tier", &R::costTier),
            field("description", &R::description),
            field("display_name", &R::displayName),
            field("id", &R::id),
            field("is_default", &R::isDefault),
            field("languages", &R::languages),
            field("speed_rating", &R::speedRating),
            field("supports_diarization", &R::supportsDiarization),
            field("supports_streaming", &R::supportsStreaming),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
