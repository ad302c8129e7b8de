#pragma once

#include <QString>
#include <QVariantList>

namespace orvix {

class Transcript;

// Every stored field of a transcript and the records hanging off it (recording, mode, words, segments,
// speakers), as the read-only debug sheet lists them. Sections: title and items; an item is a "row" (label
// and value on one line), a "text" (label above a long value), a "card" (rows of one word, segment or speaker)
// or a "more" line. At most 20 word cards and 10 segment cards are made, however long the transcript.
namespace TranscriptDebugData {

static constexpr int shownWords = 20;
static constexpr int shownSegments = 10;

QVariantList sections(const Transcript& transcript);
// The shortest text that reads back as the same number, always with a fractional part ("12.0", "1.234").
QString plainDouble(double value);

} // namespace TranscriptDebugData

} // namespace orvix
