/*
 * Mirrors a device record as the backend reports it: its identity, its software, its time stamps
 * and its revocation state. The record only carries these values; it neither parses the stamps nor
 * checks that the members agree.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The backend's record of one install on one computer. Every field is optional; its time stamps stay the
// backend's text.
struct GithubComAudioTranscriptionBackendInternalModelsDevice {
    std::optional<QString> activatedAt = {};
    std::optional<QString> appVersion = {};
    std::optional<QString> createdAt = {};
    // Separate from id below, with its own JSON key; both are optional strings, so the compiler
    // will not catch a mix-up.
    std::optional<QString> deviceId = {};
    std::optional<QString> id = {};
    std::optional<QString> lastAuthAt = {};
    std::optional<QString> lastSeenAt = {};
    std::optional<QString> model = {};
    std::optional<QString> osVersion = {};
    std::optional<QString> platform = {};
    // Has three states: true, false and not given. A bare if (device.revoked) tests presence and
    // passes for a held false, so read the value, for example with value_or(false).
    std::optional<bool> revoked = {};
    std::optional<QString> revokedAt = {};
    std::optional<QString> revokedReason = {};
    std::optional<QString> secretRotatedAt = {};
    std::optional<QString> updatedAt = {};
    std::optional<QString> userId = {};

    // Includes stamps such as lastSeenAt, so two reads of the same device can compare unequal.
    // Compare an identifier to ask whether it is the same device.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDevice&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDevice;
        return std::tuple{
            field("activated_at", &R::activatedAt),
            field("app_version", &R::appVersion),
            field("created_at", &R::createdAt),
            field("device_id", &R::deviceId),
            field("id", &R::id),
            field("last_auth_at", &R::lastAuthAt),
            field("last_seen_at", &R::lastSeenAt),
            field("model", &R::model),
            field("os_version", &R::osVersion),
            field("platform", &R::platform),
            field("revoked", &R::revoked),
            field("revoked_at", &R::revokedAt),
            field("revoked_reason", &R::revokedReason),
            field("secret_rotated_at", &R::secretRotatedAt),
            field("updated_at", &R::updatedAt),
            field("user_id", &R::userId),
        };
    }
    // As a friend found through its argument, this lets QHash and QSet take the record as a key.
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsDevice& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
