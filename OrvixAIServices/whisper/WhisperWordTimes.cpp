#include "whisper/WhisperWordTimes.h"

#include "local/OnDeviceSample.h"
#include "whisper/WhisperLogMel.h"

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

constexpr qsizetype frameSamples = WhisperLogMel::sampleRate / 100; // 10 ms
// A frame this far under the span's loudest counts as the quiet around the speech.
constexpr double quietBelowLoudest = 0.03; // about −30 dB

// The first and last second of the span [start, end) that hold sound, or the span itself when it is all quiet.
std::pair<double, double> soundingPart(const float* samples, qsizetype count, double start, double end)
{
    const qsizetype first = std::clamp<qsizetype>(qsizetype(start * WhisperLogMel::sampleRate), 0, count);
    const qsizetype last = std::clamp<qsizetype>(qsizetype(end * WhisperLogMel::sampleRate), first, count);
    QList<double> levels;
    for (qsizetype at = first; at < last; at += frameSamples) {
        const qsizetype to = std::min(last, at + frameSamples);
        double energy = 0;
        for (qsizetype i = at; i < to; ++i) {
            const double sample = onDeviceSample(samples[i]);
            energy += sample * sample;
        }
        levels.append(std::sqrt(energy / double(to - at)));
    }
    const auto loudest = std::max_element(levels.cbegin(), levels.cend());
    if (loudest == levels.cend() || *loudest <= 0)
        return {start, end};
    const double floor = *loudest * quietBelowLoudest;
    qsizetype from = 0;
    while (levels[from] < floor)
        ++from;
    qsizetype to = levels.size() - 1;
    while (levels[to] < floor)
        --to;
    const double frame = double(frameSamples) / WhisperLogMel::sampleRate;
    return {std::max(start, double(first) / WhisperLogMel::sampleRate + from * frame),
        std::min(end, double(first) / WhisperLogMel::sampleRate + (to + 1) * frame)};
}

} // namespace

QList<LocalStreamingTokenTiming> whisperWordTimings(
    const WhisperTranscript& transcript, const float* samples, qsizetype count, float confidence)
{
    QList<LocalStreamingTokenTiming> timings;
    for (const WhisperSegment& segment : transcript.segments) {
        const QStringList words = segment.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const auto [start, end] = soundingPart(samples, count, segment.start, std::max(segment.start, segment.end));
        qsizetype characters = 0;
        for (const QString& word : words)
            characters += word.size();
        const double perCharacter = (end - start) / double(std::max<qsizetype>(characters, 1));
        double at = start;
        for (const QString& word : words) {
            const double next = at + perCharacter * double(word.size());
            timings.append({QStringLiteral("\u2581") + word, 0, at, next, confidence});
            at = next;
        }
    }
    return timings;
}

} // namespace orvix
