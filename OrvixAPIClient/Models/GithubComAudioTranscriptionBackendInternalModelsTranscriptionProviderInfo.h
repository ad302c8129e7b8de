/*
 * Joins a provider's capabilities, health, prices and models into one catalogue entry. The parts
 * are nested by value, so copying, comparing or hashing an entry takes in everything below it.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo.h"

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <tuple>

namespace orvix {

// One provider of the backend's transcription catalogue, with its models. Its status is a type of its own,
// distinct from the health record's, though both have the same three values.
struct GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo {
    class Status {
    public:
        enum Value { healthy, degraded, unhealthy };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        // Separate from the table in the health record: a state added to one is not added to the
        // other, so a new state common to both has to be entered in each.
        static constexpr Row table[] = {
            {healthy, u"healthy"},
            {degraded, u"degraded"},
            {unhealthy, u"unhealthy"},
        };
        ORVIX_RAW_ENUM(Status)
    };

    GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities capabilities;
    QString displayName;
    GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo health;
    QString id;
    // The list may be empty, so check it before taking a first model.
    QList<GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo> models;
    GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo pricing;
    // Stands beside health.status, and nothing here makes the two agree: an entry can be healthy
    // here while its health record says degraded.
    Status status;

    // This compares the full content, not identity. If only health.consecutiveFailures goes from 0
    // to 1, the old and new entries are unequal.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo;
        return std::tuple{
            field("capabilities", &R::capabilities),
            field("display_name", &R::displayName),
            field("health", &R::health),
            field("id", &R::id),
            field("models", &R::models),
            field("pricing", &R::pricing),
            field("status", &R::status),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
