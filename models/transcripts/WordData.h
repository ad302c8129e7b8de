#pragma once

#include "transcripts/DiarizationResult.h"

#include <QString>

#include <optional>

namespace orvix {

// One recognised word handed to the building of speakers and segments from
// words. Never stored; no coded form.
struct WordData {
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence;
    std::optional<qint64> speakerId;

    // The word in the diarization shape: no punctuated form, confidence 1.0
    // when it has none, the speaker number unchanged.
    UnifiedWord unifiedWord() const
    {
        return {text, std::nullopt, startTime, endTime, confidence.value_or(1.0), speakerId};
    }
};

} // namespace orvix
