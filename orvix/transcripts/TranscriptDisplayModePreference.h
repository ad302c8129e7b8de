#pragma once

#include "transcripts/TranscriptDisplayMode.h"

#include <QString>

namespace orvix {

class DefaultsAccess;
class Transcript;

// The display mode a transcript's page opens in, and the preference it is resolved from.
namespace TranscriptDisplayModePreference {

// The key in the standard defaults; "aiEnhanced" when nothing (or no mode's raw value) is stored.
inline const QString key = QStringLiteral("transcriptPreferredDisplayMode");

TranscriptDisplayMode stored(const DefaultsAccess& defaults);
void store(DefaultsAccess& defaults, TranscriptDisplayMode mode);

// Processed text that is not blank.
bool hasProcessedText(const Transcript& transcript);

// The preferred mode when the transcript can show it, else the enhanced text when there is one, else the
// original; a page never opens in the chat.
TranscriptDisplayMode resolved(const Transcript& transcript, TranscriptDisplayMode preferred);

} // namespace TranscriptDisplayModePreference

} // namespace orvix
