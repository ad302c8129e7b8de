/*
 * Holds a provider's prices and free allowance as one value, with optional members for the charges
 * that may be left out.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// What a transcription provider of the backend's catalogue charges. "bulk_discounts" is a flag, not a list.
struct GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo {
    bool bulkDiscounts;
    QString currency;
    // An absent allowance and an allowance of 0 minutes are unequal, so callers have to handle
    // both.
    std::optional<qint64> freeTierMinutes = {};
    // A binary double compared exactly: a price computed as 0.1 + 0.2 does not equal a stored 0.3.
    // The amount means nothing without currency beside it.
    double pricePerMinute;
    std::optional<double> pricePerRequest = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo;
        return std::tuple{
            field("bulk_discounts", &R::bulkDiscounts),
            field("currency", &R::currency),
            field("free_tier_minutes", &R::freeTierMinutes),
            field("price_per_minute", &R::pricePerMinute),
            field("price_per_request", &R::pricePerRequest),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionPricingInfo& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
