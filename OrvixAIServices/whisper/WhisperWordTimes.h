#pragma once

#include "localstreaming/LocalStreamingTranscription.h"
#include "whisper/WhisperTranscriber.h"

#include <QList>

namespace orvix {

// Times for each word of a transcript whose segments carry only a start and an end (Whisper times segments,
// not words): a segment's words share the part of its span that is louder than the quiet around it, each in
// proportion to its length in characters. Each word is one token "▁word", as the batch service's words are
// made from. `samples` are the 16 kHz samples the transcript was made from.
QList<LocalStreamingTokenTiming> whisperWordTimings(
    const WhisperTranscript& transcript, const float* samples, qsizetype count, float confidence);

} // namespace orvix
