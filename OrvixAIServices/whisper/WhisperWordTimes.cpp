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

// The stretches of the span [start, end) that hold its speech, in order; the span itself when it is past the
// samples or, in a recording that is all digital silence, all quiet. `quiet` is the level under which a frame
// is quiet whatever the span holds (the recording's room between its sentences): a span that is all room tone
// has no stretch.
QList<WordTimesStretch> soundingStretches(const float* samples, qsizetype count, double start, double end, double quiet)
{
    const qsizetype first = std::clamp<qsizetype>(qsizetype(start * WhisperLogMel::sampleRate), 0, count);
    const qsizetype last = std::clamp<qsizetype>(qsizetype(end * WhisperLogMel::sampleRate), first, count);
    QList<double> levels;
    for (qsizetype at = first; at < last; at += wordTimesFrameSamples)
        levels.append(onDeviceLevel(samples, at, std::min(last, at + wordTimesFrameSamples)));
    const auto loudest = std::max_element(levels.cbegin(), levels.cend());
    if (quiet > 0 && first < count && (loudest == levels.cend() || *loudest < quiet))
        return {};
    if (loudest == levels.cend() || *loudest <= 0)
        return {{start, end}};
    const double floor = std::max(*loudest * quietBelowLoudest, quiet);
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
        && onDeviceLevel(samples, last, std::min(count, last + edge)) >= floor)
        runs.removeLast();
    if (runs.size() >= 2 && runs.first().first == 0 && runs[1].first - runs.first().second >= longPauseFrames
        && onDeviceLevel(samples, std::max<qsizetype>(0, first - edge), first) >= floor)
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
    // The recording's loudest frame sets what is quiet anywhere in it: a segment's span that holds only room
    // tone (multilingual tiny timed seven words at one instant inside 14 s of it) must not place words there.
    double recordingLoudest = 0;
    for (qsizetype at = 0; at < count; at += wordTimesFrameSamples)
        recordingLoudest
            = std::max(recordingLoudest, onDeviceLevel(samples, at, std::min(count, at + wordTimesFrameSamples)));
    const double quiet = recordingLoudest * quietBelowLoudest;
    // Each segment's words with the stretches they share. A segment with no sounding part of its own takes the
    // sounding part between its neighbours' spans; with none there either, its words join the segment before
    // (or, for the first, the one after), so that every word lies in sound and the words stay in order.
    struct Group {
        QStringList words;
        QList<WordTimesStretch> stretches;
    };
    QList<Group> groups;
    QStringList orphans; // words waiting for a segment after them, and the span of their segments
    WordTimesStretch orphanSpan;
    const QList<WhisperSegment>& segments = transcript.segments;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        const WhisperSegment& segment = segments[s];
        const QStringList words = segment.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QList<WordTimesStretch> stretches
            = soundingStretches(samples, count, segment.start, std::max(segment.start, segment.end), quiet);
        if (stretches.isEmpty()) {
            const double after = s > 0 ? std::min(segments[s - 1].end, segment.start) : 0.0;
            double before = double(count) / WhisperLogMel::sampleRate;
            for (qsizetype next = s + 1; next < segments.size(); ++next) {
                if (!segments[next].text.trimmed().isEmpty()) {
                    before = std::max(segments[next].start, segment.end);
                    break;
                }
            }
            stretches = soundingStretches(samples, count, after, std::max(after, before), quiet);
        }
        if (stretches.isEmpty() && !groups.isEmpty()) {
            groups.last().words.append(words);
            continue;
        }
        if (stretches.isEmpty()) {
            if (orphans.isEmpty())
                orphanSpan = {segment.start, segment.end};
            orphanSpan.end = std::max(orphanSpan.end, segment.end);
            orphans.append(words);
            continue;
        }
        groups.append({orphans + words, stretches});
        orphans.clear();
    }
    // Nothing sounds anywhere about them (which the search above leaves to no recording with sound in it): they
    // keep their own spans.
    if (!orphans.isEmpty())
        groups.append({orphans, {orphanSpan}});
    QList<LocalStreamingTokenTiming> timings;
    for (const Group& group : std::as_const(groups)) {
        const QStringList& words = group.words;
        const QList<WordTimesStretch>& stretches = group.stretches;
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
