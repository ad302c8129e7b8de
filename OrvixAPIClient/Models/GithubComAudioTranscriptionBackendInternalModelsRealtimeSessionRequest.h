/*
 * Describes the session to open as a value in which the model is the one member without an
 * optional wrapper; codingFields supplies the wire key for each choice.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// Asks the backend to open a realtime transcription session.
struct GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest {
    std::optional<bool> enableSpeakerLabels = {};
    std::optional<QString> language = {};
    // A default-built request holds a null string here, so the caller has to fill it in.
    QString model;
    std::optional<QString> provider = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest&) const = default;
    // Keys are spelled out by hand, so renaming enableSpeakerLabels leaves "enable_speaker_labels"
    // unchanged on the wire.
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest;
        return std::tuple{
            field("enable_speaker_labels", &R::enableSpeakerLabels),
            field("language", &R::language),
            field("model", &R::model),
            field("provider", &R::provider),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
