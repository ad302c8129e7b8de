/*
 * Holds a speech model as plain data and compares it by identity alone. Equality and hash both go
 * through identity(), so they agree, and details such as name or ratings can change without making
 * it a different model.
 */
#pragma once

#include "providers/AIModelProviding.h"

namespace orvix {

// A speech-to-text model. Same id convention and identity as LLMModel.
struct TranscriptionModel {
    // The factories in ModelConversions.cpp use designated initializers, which must follow the
    // order of these members; reordering them breaks the build.
    QString id;
    QString displayName;
    AIProvider provider;
    ModelAccessType accessType;
    std::optional<QString> customModelId{};
    bool supportsStreaming = false;
    bool supportsDiarization = false;
    QList<QString> supportedLanguages{};
    // Unset means no rating is known, which differs from a rating of 0.
    std::optional<double> accuracyRating{};
    std::optional<QString> description{};
    std::optional<double> speedRating{};

    // The orvix:: qualifier is needed, since this method's name hides the free function.
    AIProvider displayProvider() const { return orvix::displayProvider(provider, accessType, id); }

    ModelIdentity identity() const { return {id, provider, accessType, customModelId}; }
    bool operator==(const TranscriptionModel& other) const { return identity() == other.identity(); }
    friend size_t qHash(const TranscriptionModel& model, size_t seed = 0) { return model.identity().hash(seed); }

    // A member added above is not covered until it is listed here too.
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("id", &TranscriptionModel::id),
            field("displayName", &TranscriptionModel::displayName),
            field("provider", &TranscriptionModel::provider),
            field("accessType", &TranscriptionModel::accessType),
            field("customModelId", &TranscriptionModel::customModelId),
            field("supportsStreaming", &TranscriptionModel::supportsStreaming),
            field("supportsDiarization", &TranscriptionModel::supportsDiarization),
            field("supportedLanguages", &TranscriptionModel::supportedLanguages),
            field("accuracyRating", &TranscriptionModel::accuracyRating),
            field("description", &TranscriptionModel::description),
            field("speedRating", &TranscriptionModel::speedRating),
        };
    }
};

} // namespace orvix
