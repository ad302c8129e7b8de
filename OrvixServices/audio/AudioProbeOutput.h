#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace orvix {

// What ffprobe's JSON ("-of json") says of a file's first audio stream. A value that is missing, not a number,
// not finite or out of range reads as 0 ("unknown"): the output describes a file the user picked, which may say
// anything.
struct ProbedAudioStream {
    double sampleRate = 0;
    quint32 channelCount = 0;
    // The stream's length, else the container's; 0 when the sample rate is unknown.
    double duration = 0;
    bool operator==(const ProbedAudioStream&) const = default;
};

namespace AudioProbeOutput {
// Whether the output lists an audio stream.
bool hasAudioStream(const QByteArray& json);
// The first audio stream, absent when there is none (or the output is not ffprobe's JSON).
std::optional<ProbedAudioStream> firstAudioStream(const QByteArray& json);
// Bits per second of a file as stored, else of plain 16-bit samples; truncated toward zero, 0 when unknown and
// held within the 64-bit range.
qint64 bitRate(qint64 fileSize, double duration, quint32 channelCount, double sampleRate);
} // namespace AudioProbeOutput

} // namespace orvix
