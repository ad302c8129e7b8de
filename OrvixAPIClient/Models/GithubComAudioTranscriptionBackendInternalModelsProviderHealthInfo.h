/*
 * Models one provider's health measurements as a plain value. codingFields ties each member to its
 * wire key, and equality and hashing work on the whole record.
 */
#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The health of one transcription provider as the backend measures it. "last_checked" stays the text the
// backend sent.
struct GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo {
    class Status {
    public:
        enum Value { healthy, degraded, unhealthy };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        // Each row ties an enumerator to its exact wire text, so u"degraded" belongs to degraded.
        // A new state needs both an enumerator and a row. The views own no characters, which holds
        // because literals live for the whole program.
        static constexpr Row table[] = {
            {healthy, u"healthy"},
            {degraded, u"degraded"},
            {unhealthy, u"unhealthy"},
        };
        ORVIX_RAW_ENUM(Status)
    };

    qint64 consecutiveFailures;
    double errorRate;
    QString lastChecked;
    qint64 responseTimeMs;
    Status status;

    // The errorRate doubles compare exactly, and a NaN there makes a record unequal to itself.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo;
        return std::tuple{
            field("consecutive_failures", &R::consecutiveFailures),
            field("error_rate", &R::errorRate),
            field("last_checked", &R::lastChecked),
            field("response_time_ms", &R::responseTimeMs),
            field("status", &R::status),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsProviderHealthInfo& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
