/*
 * Holds the backend's description of an opened session, pairing each member with its wire key so
 * that the record can be decoded, compared and hashed as a whole.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// An opened realtime session. Only "websocket_url" is used, but every field but "language" is required.
struct GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse {
    // This flag and sampleRate have no initialiser: a record declared without braces leaves both
    // indeterminate, while empty braces give false and 0.
    bool enableSpeakerLabels;
    // Kept as text, so it must be parsed before it is compared with a clock.
    QString expiresAt;
    // Absent and empty text are different values here.
    std::optional<QString> language = {};
    QString model;
    QString provider;
    qint64 sampleRate;
    QString sessionId;
    QString websocketUrl;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse;
        return std::tuple{
            field("enable_speaker_labels", &R::enableSpeakerLabels),
            field("expires_at", &R::expiresAt),
            field("language", &R::language),
            field("model", &R::model),
            field("provider", &R::provider),
            field("sample_rate", &R::sampleRate),
            field("session_id", &R::sessionId),
            field("websocket_url", &R::websocketUrl),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
