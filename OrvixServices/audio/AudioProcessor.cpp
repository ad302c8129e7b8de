/*
 * Turns an audio file into a fixed number of peak values. extractSamplesBlocking opens the file,
 * settles the bin count and the strategy, then either reads everything in one pass or lets
 * aggregateInParallel spread block-sized ranges over threads. Both ways feed accumulate, which
 * picks a frame's bin from its global number and the file's length alone, so partial results can
 * be merged. fillEmptyBins has to come last, because it relies on the final counts.
 */
#include "audio/AudioProcessor.h"

#include "audio/AudioFileReader.h"
#include "common/BackgroundWork.h"
#include "logging/AppLogger.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvix::AudioProcessor {

namespace {

const Logger& audioProcessorLog()
{
    static const Logger logger(QStringLiteral("AudioProcessor"));
    return logger;
}

// (a × b + c) ÷ d without overflowing 64 bits in between.
qint64 mulDiv(qint64 a, qint64 b, qint64 c, qint64 d)
{
    return qint64((__int128(a) * b + c) / d);
}

std::vector<float> makeBuffer(qint64 frames, int channels, const char* failureMessage)
{
    try {
        // A channel count below 1 still gets room for one float per frame.
        return std::vector<float>(size_t(frames) * size_t(std::max(channels, 1)));
    } catch (const std::bad_alloc&) {
        audioProcessorLog().error(QString::fromLatin1(failureMessage));
        throw AudioProcessorError(-2, QStringLiteral("Failed to create audio buffer"));
    }
}

// The counts start at 0 beside the peaks, so that a bin no frame reached can later be told from a
// bin of silence.
BinAccumulator emptyBins(qint64 binCount)
{
    return {QList<float>(binCount, 0.0f), QList<qint64>(binCount, 0)};
}

BinAccumulator extractSequentially(AudioFileReader& reader, qint64 binCount)
{
    const qint64 total = reader.length();
    std::vector<float> buffer
        = makeBuffer(std::min(total, blockFrameCount), reader.channelCount(), "Failed to create PCM buffer");
    BinAccumulator bins = emptyBins(binCount);
    qint64 consumed = 0;
    while (reader.position() < total) {
        // The request never goes past the reported length, which keeps every frame number passed
        // to accumulate below total.
        const qint64 read = reader.read(buffer.data(), std::min(total - reader.position(), blockFrameCount));
        // A file that ends before its reported length stops the loop; the bins past that point
        // stay empty and are filled later.
        if (read == 0)
            break;
        accumulate(bins, buffer.data(), read, reader.channelCount(), consumed, total);
        consumed += read;
    }
    return bins;
}

// One worker: its own reader, buffer and bins. Stops early once another
// worker has failed, since the whole result is discarded then.
BinAccumulator processChunkRanges(const QString& path, const QList<ChunkRange>& ranges, qint64 totalFrames,
    qint64 binCount, const std::atomic<bool>& stop)
{
    // A reader has a single read position, so workers cannot share one.
    AudioFileReader reader(path);
    std::vector<float> buffer = makeBuffer(std::min(std::max<qint64>(totalFrames, 1), blockFrameCount),
        reader.channelCount(), "Failed to create worker PCM buffer");
    BinAccumulator bins = emptyBins(binCount);
    for (const ChunkRange& range : ranges) {
        if (range.frameCount <= 0)
            continue;
        reader.seek(range.frameStart);
        qint64 done = 0;
        // The flag carries no data with it, so relaxed order is enough: a worker that sees it late
        // merely reads a little more.
        while (done < range.frameCount && !stop.load(std::memory_order_relaxed)) {
            const qint64 read = reader.read(buffer.data(), std::min(range.frameCount - done, blockFrameCount));
            if (read == 0)
                break;
            // The start is counted from the beginning of the file, not of the range, so that all
            // workers agree on the bins.
            accumulate(bins, buffer.data(), read, reader.channelCount(), range.frameStart + done, totalFrames);
            done += read;
        }
    }
    return bins;
}

// Gives each worker a contiguous run of ranges and merges its bins when it is done. totalFrames
// must be positive, as extractSamplesBlocking ensures: with no ranges there would be no workers to
// divide by.
BinAccumulator aggregateInParallel(const QString& path, qint64 totalFrames, qint64 binCount, int processors)
{
    const QList<ChunkRange> ranges = makeChunkRanges(totalFrames);
    const qint64 rangeCount = ranges.size();
    const qint64 workers = std::min<qint64>(rangeCount, std::max(1, processors));
    // Rounded up so that no range is left over: 10 ranges for 4 workers make shares of 3, 3, 3 and
    // 1.
    const qint64 perWorker = (rangeCount + workers - 1) / workers;
    audioProcessorLog().debug(QStringLiteral("Parallel waveform aggregation with %1 workers over %2 chunk ranges")
                                  .arg(workers)
                                  .arg(rangeCount));

    // Workers read stop without the lock. They touch merged and firstError only under the mutex,
    // and this thread reads those two only after the joins.
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::exception_ptr firstError;
    BinAccumulator merged = emptyBins(binCount);
    std::vector<std::thread> threads;
    for (qint64 i = 0; i < workers; ++i) {
        const qint64 from = i * perWorker;
        const qint64 to = std::min((i + 1) * perWorker, rangeCount);
        // Rounding up can leave late workers without work: 9 ranges for 8 workers make shares of
        // 2, so the fifth takes one range and the last three none.
        if (from >= to)
            continue;
        // The share is copied into the thread; the rest is captured by reference, which holds
        // because this function joins every thread before it returns.
        threads.emplace_back([&, share = ranges.mid(from, to - from)] {
            try {
                const BinAccumulator bins = processChunkRanges(path, share, totalFrames, binCount, stop);
                // Maximum and sum do not depend on the order of merging.
                std::lock_guard lock(mutex);
                for (qint64 b = 0; b < binCount; ++b) {
                    merged.peaks[b] = std::max(merged.peaks[b], bins.peaks[b]);
                    merged.counts[b] += bins.counts[b];
                }
            } catch (...) {
                // An exception leaving a thread's function would end the process, so the first one
                // is kept and rethrown on the calling thread.
                std::lock_guard lock(mutex);
                if (!firstError)
                    firstError = std::current_exception();
                stop = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    if (firstError)
        std::rethrow_exception(firstError);
    return merged;
}

} // namespace

ProcessingStrategy resolvedStrategy(ProcessingStrategy strategy, qint64 frameCount, int activeProcessorCount)
{
    if (strategy != ProcessingStrategy::adaptive)
        return strategy;
    // Two blocks are 131072 frames; a file of exactly that length is still read sequentially.
    if (activeProcessorCount < 2 || frameCount <= 2 * blockFrameCount)
        return ProcessingStrategy::sequential;
    return ProcessingStrategy::parallel;
}

QList<ChunkRange> makeChunkRanges(qint64 frameCount)
{
    QList<ChunkRange> ranges;
    // 150000 frames become ranges of 65536, 65536 and 18928.
    for (qint64 start = 0; start < frameCount; start += blockFrameCount)
        ranges.append({start, std::min(blockFrameCount, frameCount - start)});
    return ranges;
}

// Walks the block one bin segment at a time, so the bin is computed once per segment and not per
// frame. The block must lie within totalFrames: for a frame beyond it, binEnd would not be past u
// and the loop would not advance.
void accumulate(
    BinAccumulator& bins, const float* samples, qint64 frames, int channelCount, qint64 start, qint64 totalFrames)
{
    if (channelCount <= 0 || frames <= 0)
        return;
    const qint64 binCount = bins.peaks.size();
    const float ratio = 1.0f / float(channelCount);
    const qint64 end = start + frames;
    qint64 u = start;
    while (u < end) {
        const qint64 bin = std::min(mulDiv(u, binCount, 0, totalFrames), binCount - 1);
        // The end is rounded up to match the rounding down above. With 10 frames and 4 bins, the
        // bins start at frames 0, 3, 5 and 8, and bin 0 ends at (10 + 3) / 4 = 3.
        const qint64 binEnd = mulDiv(bin + 1, totalFrames, binCount - 1, binCount);
        const qint64 segmentEnd = std::min(binEnd, end);
        float peak = bins.peaks[bin];
        for (qint64 frame = u; frame < segmentEnd; ++frame) {
            const float* x = samples + (frame - start) * channelCount;
            float mixed;
            // The channels are averaged before the absolute value is taken, so opposite samples
            // such as 0.5 and -0.5 cancel to 0.
            if (channelCount == 1) {
                mixed = std::fabs(x[0]);
            } else if (channelCount == 2) {
                mixed = std::fabs((x[0] + x[1]) * 0.5f);
            } else {
                float sum = 0;
                for (int c = 0; c < channelCount; ++c)
                    sum += x[c];
                mixed = std::fabs(sum * ratio);
            }
            peak = std::max(peak, mixed);
        }
        bins.peaks[bin] = peak;
        bins.counts[bin] += segmentEnd - u;
        // A segment cut off by the end of the block leaves its bin partly filled; the next block
        // carries on from the stored peak and count.
        u = segmentEnd;
    }
}

QList<float> fillEmptyBins(QList<float> peaks, const QList<qint64>& counts)
{
    const qsizetype n = peaks.size();
    // The nearest bin with frames at or before each bin (-1: none).
    QList<qsizetype> before(n, -1);
    qsizetype last = -1;
    for (qsizetype k = 0; k < n; ++k) {
        if (counts[k] > 0)
            last = k;
        before[k] = last;
    }
    // With no filled bin at all there is nothing to copy from. Past this point, a bin without a
    // filled one before it has one after it.
    if (last < 0)
        return peaks;
    qsizetype next = -1;
    for (qsizetype k = n - 1; k >= 0; --k) {
        if (counts[k] > 0) {
            next = k;
            continue;
        }
        // Only bins with frames serve as ends, so values filled in here never feed others. With
        // 0.2 in bin 1 and 0.8 in bin 4, bins 2 and 3 become 0.4 and 0.6.
        const qsizetype f = before[k];
        const qsizetype g = next;
        if (f < 0)
            peaks[k] = peaks[g];
        else if (g < 0)
            peaks[k] = peaks[f];
        else
            peaks[k] = peaks[f] + (peaks[g] - peaks[f]) * (float(k - f) / float(std::max<qsizetype>(1, g - f)));
    }
    return peaks;
}

QList<float> extractSamplesBlocking(const QUrl& url, qint64 targetSampleCount, ProcessingStrategy strategy)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    audioProcessorLog().info(QStringLiteral("Starting audio sample extraction from: %1").arg(url.fileName()));
    QElapsedTimer timer;
    timer.start();

    // The parallel way uses this reader for the file's figures only; its workers open the path
    // again.
    AudioFileReader reader(path);
    const qint64 frames = reader.length();
    if (frames <= 0) {
        audioProcessorLog().error(QStringLiteral("Audio file has no frames"));
        throw AudioProcessorError(-1, QStringLiteral("Audio file is empty"));
    }
    const qint64 binCount = std::max<qint64>(1, targetSampleCount);
    const int processors = QThread::idealThreadCount();
    const ProcessingStrategy resolved = resolvedStrategy(strategy, frames, processors);
    audioProcessorLog().debug(QStringLiteral("Audio file info - Sample rate: %1, Channels: %2, Frames: %3, Target: %4, "
                                             "Strategy: %5, Resolved: %6")
                                  .arg(QString::number(reader.sampleRate(), 'f', 6))
                                  .arg(reader.channelCount())
                                  .arg(frames)
                                  .arg(binCount)
                                  .arg(strategy.rawValue(), resolved.rawValue()));

    const BinAccumulator bins = resolved == ProcessingStrategy::parallel
        ? aggregateInParallel(path, frames, binCount, processors)
        : extractSequentially(reader, binCount);
    QList<float> values = fillEmptyBins(bins.peaks, bins.counts);
    audioProcessorLog().info(QStringLiteral("Sample extraction completed in %1s - Extracted %2 samples")
                                 .arg(QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 3))
                                 .arg(values.size()));
    return values;
}

QCoro::Task<QList<float>> extractSamples(QUrl url, qint64 targetSampleCount, ProcessingStrategy strategy)
{
    // The arguments are captured by value, since the work may still be running after this function
    // has returned.
    return runInBackground<QList<float>>(
        [url, targetSampleCount, strategy] { return extractSamplesBlocking(url, targetSampleCount, strategy); });
}

} // namespace orvix::AudioProcessor
