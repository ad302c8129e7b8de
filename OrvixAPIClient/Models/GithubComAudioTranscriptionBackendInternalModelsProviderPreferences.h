/*
 * Groups optional routing choices for a chat request into one comparable, hashable value whose
 * members all start out absent.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// Provider preferences of a chat request. No other record holds it and no operation carries it.
struct GithubComAudioTranscriptionBackendInternalModelsProviderPreferences {
    // Three states: absent, false and true. Testing the optional itself asks only whether a value
    // is present, so an optional holding false still passes an if; read the value to get the
    // choice.
    std::optional<bool> allowFallbacks = {};
    std::optional<QString> dataCollection = {};
    std::optional<bool> ignoreUnknownTools = {};
    // Sequence counts in comparison: a list of "a", "b" differs from "b", "a", and an empty list
    // differs from an absent one.
    std::optional<QList<QString>> order = {};
    std::optional<bool> requireParameters = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsProviderPreferences&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsProviderPreferences;
        return std::tuple{
            field("allow_fallbacks", &R::allowFallbacks),
            field("data_collection", &R::dataCollection),
            field("ignore_unknown_tools", &R::ignoreUnknownTools),
            field("order", &R::order),
            field("require_parameters", &R::requireParameters),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsProviderPreferences& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
