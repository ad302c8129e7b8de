#pragma once

#include "Error.h"
#include "RawEnum.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>

namespace orvix {

// A failure of the waveform analysis itself, in the "AudioProcessor" domain:
// -1 the file has no frames, -2 no audio buffer, -3 no float sample data.
class AudioProcessorError : public Error {
public:
    static constexpr const char* domain = "AudioProcessor";
    AudioProcessorError(int code, QString description) : code(code), description(std::move(description)) { }
    int code;
    QString description;
    QString errorDescription() const override { return description; }
};

// Reduces an audio file to a fixed number of amplitude values: the peak
// absolute value of the channel mix in each equal share of the file's frames.
namespace AudioProcessor {

class ProcessingStrategy {
public:
    enum Value { adaptive, sequential, parallel };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{adaptive, u"adaptive"}, {sequential, u"sequential"}, {parallel, u"parallel"}};
    ORVIX_RAW_ENUM(ProcessingStrategy)
};

// Frames read and accumulated as one unit.
inline constexpr qint64 blockFrameCount = 65'536;

struct ChunkRange {
    qint64 frameStart = 0;
    qint64 frameCount = 0; // at most blockFrameCount
    bool operator==(const ChunkRange&) const = default;
};

// Peaks and frame counts per bin.
struct BinAccumulator {
    QList<float> peaks;
    QList<qint64> counts;
};

// Reads the file off the calling thread and returns max(1, targetSampleCount)
// values. Throws AudioFileError when the file cannot be opened or read, and
// AudioProcessorError for an empty file.
QCoro::Task<QList<float>> extractSamples(QUrl url, qint64 targetSampleCount, ProcessingStrategy strategy);
// The same work on the calling thread.
QList<float> extractSamplesBlocking(const QUrl& url, qint64 targetSampleCount, ProcessingStrategy strategy);

// adaptive → sequential for short files (two blocks or less) or a single
// processor, else parallel.
ProcessingStrategy resolvedStrategy(ProcessingStrategy strategy, qint64 frameCount, int activeProcessorCount);
QList<ChunkRange> makeChunkRanges(qint64 frameCount);
// Bins without frames take the value of their only neighbour with frames, or
// a linear interpolation between the two nearest ones.
QList<float> fillEmptyBins(QList<float> peaks, const QList<qint64>& counts);

// Adds `frames` interleaved frames starting at global frame `start` of a file
// of `totalFrames` frames to the bins.
void accumulate(
    BinAccumulator& bins, const float* samples, qint64 frames, int channelCount, qint64 start, qint64 totalFrames);

} // namespace AudioProcessor

} // namespace orvix
