/*
 * Loads and saves the preferred display mode and fits it to a given transcript. `stored` gives the
 * preference and `resolved` turns it into a mode the transcript has content for, without writing
 * that back, so the preference survives a transcript that cannot show it.
 */
#include "transcripts/TranscriptDisplayModePreference.h"

#include "settings/defaults/UserDefaults.h"
#include "transcripts/Transcript.h"

namespace orvix {

TranscriptDisplayMode TranscriptDisplayModePreference::stored(const DefaultsAccess& defaults)
{
    const std::optional<QString> raw = defaults.string(key);
    if (!raw)
        return TranscriptDisplayMode::aiEnhanced;
    // An unknown raw value reads like a missing one, and the stored string stays as it is.
    return TranscriptDisplayMode::fromRawValue(*raw).value_or(TranscriptDisplayMode::aiEnhanced);
}

void TranscriptDisplayModePreference::store(DefaultsAccess& defaults, TranscriptDisplayMode mode)
{
    defaults.setObject(key, mode.rawValue());
}

bool TranscriptDisplayModePreference::hasProcessedText(const Transcript& transcript)
{
    const std::optional<QString> processed = transcript.processedText();
    return processed && !processed->trimmed().isEmpty();
}

TranscriptDisplayMode TranscriptDisplayModePreference::resolved(
    const Transcript& transcript, TranscriptDisplayMode preferred)
{
    // Diarized without diarization data also ends here: enhanced if the processed text is not
    // blank, else original.
    TranscriptDisplayMode fallback = TranscriptDisplayMode::original;
    if (hasProcessedText(transcript))
        fallback = TranscriptDisplayMode::aiEnhanced;
    switch (preferred) {
    case TranscriptDisplayMode::original:
        return TranscriptDisplayMode::original;
    case TranscriptDisplayMode::aiEnhanced:
        return fallback;
    case TranscriptDisplayMode::diarized:
        if (transcript.hasDiarizationData())
            return TranscriptDisplayMode::diarized;
        return fallback;
    case TranscriptDisplayMode::chat:
        return fallback;
    }
    return fallback;
}

} // namespace orvix
