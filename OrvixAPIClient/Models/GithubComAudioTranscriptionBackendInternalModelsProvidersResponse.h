#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo.h"

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <tuple>

namespace orvix {

// The backend's transcription-provider catalogue. One provider that fails to decode fails the whole
// catalogue. "provider_count" is the backend's own count and is never checked against the list.
struct GithubComAudioTranscriptionBackendInternalModelsProvidersResponse {
    // How the backend chooses among its providers.
    class RoutingStrategy {
    public:
        enum Value { simple, cost, quality, speed, intelligent };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {simple, u"simple"},
            {cost, u"cost"},
            {quality, u"quality"},
            {speed, u"speed"},
            {intelligent, u"intelligent"},
        };
        ORVIX_RAW_ENUM(RoutingStrategy)
    };

    QString defaultProvider;
    bool fallbackEnabled;
    qint64 providerCount;
    QList<GithubComAudioTranscriptionBackendInternalModelsTranscriptionProviderInfo> providers;
    RoutingStrategy routingStrategy;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsProvidersResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsProvidersResponse;
        return std::tuple{
            field("default_provider", &R::defaultProvider),
            field("fallback_enabled", &R::fallbackEnabled),
            field("provider_count", &R::providerCount),
            field("providers", &R::providers),
            field("routing_strategy", &R::routingStrategy),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsProvidersResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
