#include "whisper/WhisperWordTimes.h"

#include "local/OnDeviceSample.h"
#include "whisper/WhisperLogMel.h"

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

constexpr qsizetype wordTimesFrameSamples = WhisperLogMel::sampleRate / 100; // 10 ms
constexpr double wordTimesFrameSeconds = double(wordTimesFrameSamples) / WhisperLogMel::sampleRate;
// A frame this far under the span's loudest counts as the quiet around the speech.
constexpr double quietBelowLoudest = 0.03; // about −30 dB
// Quiet shorter than this between loud frames is part of the speech (the gaps between words, the closure of a
// stop); a longer pause takes no words.
constexpr qsizetype bridgedQuietFrames = 30;
// A loud stretch shorter than this is a click or a breath, not a word.
constexpr qsizetype shortestSoundingFrames = 5;
// A pause this long parts sentences: sound after one that runs on past the segment's end is the next
// segment's speech (a segment often ends a little into the next), and so sound before one at its start; and
// a sentence's end a word or two from one moves to it.
constexpr qsizetype longPauseFrames = 100;

// Whether a word ends a sentence ("man.", "himself?\"").
bool wordTimesEndsSentence(const QString& word)
{
    qsizetype end = word.size();
    while (end > 0 && QStringView(u"\"')]\u2019\u201D").contains(word[end - 1]))
        --end;
    return end > 0 && QStringView(u".?!\u2026").contains(word[end - 1]);
}

struct WordTimesStretch {
    double start = 0;
    double end = 0;
};

// The loudness of the samples [from, to) as the engine hears them.
double wordTimesLevel(const float* samples, qsizetype from, qsizetype to)
{
    double energy = 0;
    for (qsizetype i = from; i < to; ++i) {
        const double sample = onDeviceSample(samples[i]);
        energy += sample * sample;
    }
    return to > from ? std::sqrt(energy / double(to - from)) : 0.0;
}

// The stretches of the span [start, end) that hold its speech, in order; the span itself when it is all quiet.
QList<WordTimesStretch> soundingStretches(const float* samples, qsizetype count, double start, double end)
{
    const qsizetype first = std::clamp<qsizetype>(qsizetype(start * WhisperLogMel::sampleRate), 0, count);
    const qsizetype last = std::clamp<qsizetype>(qsizetype(end * WhisperLogMel::sampleRate), first, count);
    QList<double> levels;
    for (qsizetype at = first; at < last; at += wordTimesFrameSamples)
        levels.append(wordTimesLevel(samples, at, std::min(last, at + wordTimesFrameSamples)));
    const auto loudest = std::max_element(levels.cbegin(), levels.cend());
    if (loudest == levels.cend() || *loudest <= 0)
        return {{start, end}};
    const double floor = *loudest * quietBelowLoudest;
    // Runs of loud frames [from, to), joined across short quiet.
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype frame = 0; frame < levels.size(); ++frame) {
        if (levels[frame] < floor)
            continue;
        if (!runs.isEmpty() && frame - runs.last().second < bridgedQuietFrames)
            runs.last().second = frame + 1;
        else
            runs.append({frame, frame + 1});
    }
    const qsizetype edge = shortestSoundingFrames * wordTimesFrameSamples;
    if (runs.size() >= 2 && runs.last().second == levels.size()
        && runs.last().first - runs[runs.size() - 2].second >= longPauseFrames
        && wordTimesLevel(samples, last, std::min(count, last + edge)) >= floor)
        runs.removeLast();
    if (runs.size() >= 2 && runs.first().first == 0 && runs[1].first - runs.first().second >= longPauseFrames
        && wordTimesLevel(samples, std::max<qsizetype>(0, first - edge), first) >= floor)
        runs.removeFirst();
    qsizetype longest = 0;
    for (const auto& [from, to] : runs)
        longest = std::max(longest, to - from);
    const double origin = double(first) / WhisperLogMel::sampleRate;
    QList<WordTimesStretch> stretches;
    for (const auto& [from, to] : runs) {
        // Clicks go, unless nothing longer sounds.
        if (to - from < std::min(shortestSoundingFrames, longest))
            continue;
        stretches.append({std::max(start, origin + double(from) * wordTimesFrameSeconds),
            std::min(end, origin + double(to) * wordTimesFrameSeconds)});
    }
    return stretches;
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
        const QList<WordTimesStretch> stretches
            = soundingStretches(samples, count, segment.start, std::max(segment.start, segment.end));
        double sounding = 0;
        for (const WordTimesStretch& stretch : stretches)
            sounding += stretch.end - stretch.start;
        qsizetype characters = 0;
        for (const QString& word : words)
            characters += word.size();
        // Laid end to end, the stretches share their time among the words by length; each word then goes
        // wholly to the stretch that holds its middle, so that no word reaches over a pause.
        QList<qsizetype> stretchOf(words.size());
        qsizetype before = 0;
        qsizetype stretch = 0;
        double stretchEnd = stretches[0].end - stretches[0].start;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const double middle = sounding * (double(before) + double(words[i].size()) / 2) / double(characters);
            while (stretch + 1 < stretches.size() && middle > stretchEnd) {
                ++stretch;
                stretchEnd += stretches[stretch].end - stretches[stretch].start;
            }
            stretchOf[i] = stretch;
            before += words[i].size();
        }
        // A long pause inside a segment comes after a sentence: where the share puts a word or two of the
        // sentence on the wrong side of it (the sentences spoken at different speeds), the nearest sentence
        // end moves there.
        for (qsizetype i = 1; i < words.size(); ++i) {
            const qsizetype from = stretchOf[i - 1];
            if (stretchOf[i] != from + 1 || wordTimesEndsSentence(words[i - 1])
                || stretches[from + 1].start - stretches[from].end < double(longPauseFrames) * wordTimesFrameSeconds)
                continue;
            for (const qsizetype offset : {1, -1, 2, -2}) {
                // j: the first word after the pause, each side keeping a word.
                const qsizetype j = i + offset;
                if (j < 1 || j >= words.size() || (j < i && stretchOf[j - 1] != from)
                    || (j > i && stretchOf[j] != from + 1) || !wordTimesEndsSentence(words[j - 1]))
                    continue;
                for (qsizetype k = std::min(i, j); k < std::max(i, j); ++k)
                    stretchOf[k] = k < j ? from : from + 1;
                break;
            }
        }
        for (qsizetype i = 0; i < words.size();) {
            qsizetype next = i;
            qsizetype share = 0;
            while (next < words.size() && stretchOf[next] == stretchOf[i])
                share += words[next++].size();
            const WordTimesStretch& place = stretches[stretchOf[i]];
            const double perCharacter = (place.end - place.start) / double(std::max<qsizetype>(share, 1));
            double at = place.start;
            for (; i < next; ++i) {
                const double end = i + 1 == next ? place.end : at + perCharacter * double(words[i].size());
                timings.append({QStringLiteral("\u2581") + words[i], 0, at, end, confidence});
                at = end;
            }
        }
    }
    return timings;
}

} // namespace orvix
