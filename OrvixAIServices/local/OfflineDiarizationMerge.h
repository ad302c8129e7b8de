#pragma once

#include "local/OnDeviceSpeechToolkit.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "speechtotext/DirectTranscription.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Turns the batch recogniser's tokens into words, gives each word the speaker of the diarizer segment it
// belongs to, and builds the speaker segments of a recording or a meeting. Pure.
namespace orvix::OfflineDiarizationMerge {

// A token starting with "▁" or a blank opens a word; empty, "<blank>" and "<pad>" tokens carry nothing.
std::optional<QList<DirectTranscriptionWord>> makeWords(const std::optional<QList<LocalStreamingTokenTiming>>& tokens);

// The segment with the largest overlap, else the first containing the word's middle, else the nearest;
// ties go to the earlier segment. None without segments.
std::optional<qsizetype> segmentIndex(
    const DirectTranscriptionWord& word, const QList<OnDeviceDiarizerSegment>& sorted);

struct DiarizedWords {
    QList<DirectTranscriptionWord> words;
    std::optional<QList<DirectSpeakerSegment>> speakerSegments{};
};
// Speakers numbered in order of first appearance over all segments; one speaker segment per segment that
// received words, neighbours of one speaker merged.
DiarizedWords applyDiarization(
    const QList<OnDeviceDiarizerSegment>& segments, const QList<DirectTranscriptionWord>& words);

// The system stem's speaker names, and "Me" for the microphone.
QHash<QString, QString> meetingSpeakerNames(const std::optional<QList<DirectSpeakerSegment>>& systemSegments);
// Runs of consecutive words of one speaker ("unknown" for none), merged.
QList<DirectSpeakerSegment> meetingSpeakerSegments(
    const QList<DirectTranscriptionWord>& words, const QHash<QString, QString>& speakerNames);

} // namespace orvix::OfflineDiarizationMerge
