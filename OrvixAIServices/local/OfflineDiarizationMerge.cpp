/*
 * Groups recogniser tokens into timed words, matches those words to diarizer segments by time, and
 * builds speaker segments from them. A single recording goes through makeWords and then
 * applyDiarization, which sorts the segments, numbers the speakers and asks segmentIndex where
 * each word belongs. A meeting arrives as words that already carry a speaker: meetingSpeakerNames
 * makes the name table and meetingSpeakerSegments cuts the words into runs. Both paths end in the
 * same merger with the same thresholds. Nothing is kept between calls.
 */
#include "OfflineDiarizationMerge.h"

#include "OnDeviceTranscriptionService.h"

#include "logging/AppLogger.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <algorithm>
#include <cmath>

namespace orvix::OfflineDiarizationMerge {

namespace {

bool isSpecialToken(const QString& token)
{
    return token.isEmpty() || token == u"<blank>" || token == u"<pad>";
}

// Words without a confidence count neither in the sum nor in the divisor: 0.8, none and 0.6 give
// 0.7. With no confidence at all the answer is empty rather than 0, so that applyDiarization can
// fall back to the segment's quality score.
std::optional<double> meanOfPresentConfidences(const QList<DirectTranscriptionWord>& words)
{
    double sum = 0;
    int count = 0;
    for (const DirectTranscriptionWord& word : words) {
        if (word.confidence) {
            sum += *word.confidence;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

QString joinedWordTexts(const QList<DirectTranscriptionWord>& words)
{
    QStringList texts;
    for (const DirectTranscriptionWord& word : words)
        texts.append(word.text);
    return texts.join(u' ');
}

// A numeric id is shown one higher, so "0" becomes "Speaker 1". Any other label is capitalised
// word by word: "guest ONE" becomes "Guest One".
QString diarizedSpeakerName(const QString& speakerId)
{
    bool isNumber = false;
    const qlonglong number = speakerId.toLongLong(&isNumber, 10);
    if (isNumber)
        return QStringLiteral("Speaker %1").arg(number + 1);
    // Each word capitalised: its first letter upper-cased, the rest lower-cased.
    QString name;
    bool wordStart = true;
    for (const QChar c : speakerId) {
        name.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = c.isSpace();
    }
    return name;
}

} // namespace

// Holds one open word at a time. "▁hel" (0.9), "lo" (0.7) and "▁world" give "hello" with
// confidence 0.8, timed from the start of "▁hel" to the end of "lo", and then "world".
std::optional<QList<DirectTranscriptionWord>> makeWords(const std::optional<QList<LocalStreamingTokenTiming>>& tokens)
{
    if (!tokens || tokens->isEmpty())
        return std::nullopt;
    QList<DirectTranscriptionWord> words;
    QString text;
    double start = 0;
    double end = 0;
    double confidenceSum = 0;
    int count = 0;
    const auto close = [&] {
        const QString trimmed = text.trimmed();
        // Text is only ever set together with a count of 1, so the first call, before any token,
        // stops here and never divides by zero.
        if (!trimmed.isEmpty())
            words.append({trimmed, start, std::max(start, end), confidenceSum / count, std::nullopt});
    };
    for (const LocalStreamingTokenTiming& token : *tokens) {
        if (isSpecialToken(token.token))
            continue;
        const bool opensWord = token.token.startsWith(u'\u2581') || token.token.startsWith(u' ');
        // The text is also empty after a marker that stood alone. The next token then starts the
        // word afresh, with its own start time and confidence, and the lone marker's are dropped.
        if (opensWord || text.isEmpty()) {
            close();
            text = opensWord ? token.token.mid(1) : token.token;
            start = token.startTime;
            end = token.endTime;
            confidenceSum = token.confidence;
            count = 1;
        } else {
            text += token.token;
            confidenceSum += token.confidence;
            ++count;
            end = token.endTime;
        }
    }
    // A word is otherwise closed only by the next one opening, so the last needs this call.
    close();
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

std::optional<qsizetype> segmentIndex(const DirectTranscriptionWord& word, const QList<OnDeviceDiarizerSegment>& sorted)
{
    if (sorted.isEmpty())
        return std::nullopt;
    // Ordering the two times first lets a word whose end lies before its start still be matched.
    const double lo = std::min(word.startTime, word.endTime);
    const double hi = std::max(word.startTime, word.endTime);
    const double mid = (lo + hi) * 0.5;

    std::optional<qsizetype> best;
    double bestOverlap = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // Negative when the two do not touch. A word from 1.0 to 1.4 overlaps a segment 0 to 1.1
        // by 0.1 and a segment 1.1 to 3 by 0.3, so the second wins.
        const double overlap = std::min(double(sorted[i].endTime), hi) - std::max(double(sorted[i].startTime), lo);
        if (overlap > 0 && (!best || overlap > bestOverlap)) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (best)
        return best;
    // Reached by words of no length, for example: one at exactly 2.0 has an overlap of 0 with a
    // segment from 1 to 3, yet lies inside it.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (sorted[i].startTime <= mid && mid <= sorted[i].endTime)
            return i;
    }
    std::optional<qsizetype> nearest;
    double nearestDistance = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const double distance = mid < sorted[i].startTime ? sorted[i].startTime - mid : mid - sorted[i].endTime;
        // A NaN taken as the first nearest would stay, since no later distance compares as smaller
        // than it.
        if (std::isnan(distance))
            continue;
        if (!nearest || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

DiarizedWords applyDiarization(
    const QList<OnDeviceDiarizerSegment>& segments, const QList<DirectTranscriptionWord>& words)
{
    if (words.isEmpty() || segments.isEmpty())
        return {words, std::nullopt};
    QList<OnDeviceDiarizerSegment> sorted = segments;
    // The numbering of speakers and the ties in segmentIndex both follow list order, so the
    // segments have to be in time order before either runs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.startTime < b.startTime || (a.startTime == b.startTime && a.endTime < b.endTime);
    });

    DirectSpeakerIdentityMapper mapper;
    QStringList segmentIds;
    for (const OnDeviceDiarizerSegment& segment : sorted) {
        const std::optional<qint64> number = mapper.speakerId(segment.speakerLabel);
        // A label the mapper gives no number to serves as the speaker id itself.
        segmentIds.append(number ? QString::number(*number) : segment.speakerLabel);
    }

    DiarizedWords result{words, std::nullopt};
    // Runs parallel to `sorted` and `segmentIds`: one index means the same segment in all three.
    QList<QList<DirectTranscriptionWord>> assigned(sorted.size());
    for (DirectTranscriptionWord& word : result.words) {
        const std::optional<qsizetype> index = segmentIndex(word, sorted);
        if (!index)
            continue;
        // Set before the word is copied, so that the word list and the segment's own words carry
        // the same speaker.
        word.speakerId = segmentIds[*index];
        assigned[*index].append(word);
    }

    QList<DirectSpeakerSegment> built;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (assigned[i].isEmpty())
            continue;
        const std::optional<double> confidence = meanOfPresentConfidences(assigned[i]);
        built.append({segmentIds[i], diarizedSpeakerName(segmentIds[i]), joinedWordTexts(assigned[i]),
            double(sorted[i].startTime), std::max(double(sorted[i].startTime), double(sorted[i].endTime)),
            confidence ? confidence : std::optional<double>(sorted[i].qualityScore), assigned[i]});
    }
    const DirectSpeakerSegmentMerger::Merged merged = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments(
        built, DirectSpeakerSegmentMergeThresholds::accuracyOriented());
    const DirectSpeakerSegmentMergeStatistics& stats = merged.statistics;
    Logger(QString(onDeviceTranscriptionLogCategory))
        .info(QStringLiteral("On-device diarization merge stats originalSegmentCount=%1 mergedSegmentCount=%2 "
                             "mergeOperations=%3 sameSpeakerAdjacencyBefore=%4 sameSpeakerAdjacencyAfter=%5")
                  .arg(stats.originalSegmentCount)
                  .arg(stats.mergedSegmentCount)
                  .arg(stats.mergeOperations)
                  .arg(stats.sameSpeakerAdjacencyBefore)
                  .arg(stats.sameSpeakerAdjacencyAfter));
    // Left empty when no word found a segment, so callers see "no speakers" rather than an empty
    // list.
    if (!merged.segments.isEmpty())
        result.speakerSegments = merged.segments;
    return result;
}

QHash<QString, QString> meetingSpeakerNames(const std::optional<QList<DirectSpeakerSegment>>& systemSegments)
{
    QHash<QString, QString> names;
    for (const DirectSpeakerSegment& segment : systemSegments.value_or(QList<DirectSpeakerSegment>{})) {
        // The first name seen for a speaker stays; later segments of that speaker do not change
        // it.
        if (!names.contains(segment.speakerId))
            names.insert(segment.speakerId, segment.speakerName.value_or(segment.speakerId));
    }
    if (!names.contains(QStringLiteral("microphone")))
        names.insert(QStringLiteral("microphone"), QStringLiteral("Me"));
    return names;
}

QList<DirectSpeakerSegment> meetingSpeakerSegments(
    const QList<DirectTranscriptionWord>& words, const QHash<QString, QString>& speakerNames)
{
    if (words.isEmpty())
        return {};
    QList<DirectSpeakerSegment> runs;
    QList<DirectTranscriptionWord> run;
    QString runKey;
    const auto closeRun = [&] {
        if (run.isEmpty())
            return;
        // A speaker without an entry in the table is shown by its id, as "unknown" is.
        runs.append({runKey, speakerNames.value(runKey, runKey), joinedWordTexts(run), run.first().startTime,
            run.last().endTime, meanOfPresentConfidences(run), run});
        run.clear();
    };
    for (const DirectTranscriptionWord& word : words) {
        const QString key = word.speakerId.value_or(QStringLiteral("unknown"));
        // closeRun reads runKey, so the finished run must be closed before the key changes.
        // Speakers 0, 0, microphone, 0 give three runs.
        if (!run.isEmpty() && key != runKey)
            closeRun();
        runKey = key;
        run.append(word);
    }
    closeRun();
    return DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments(
        runs, DirectSpeakerSegmentMergeThresholds::accuracyOriented())
        .segments;
}

} // namespace orvix::OfflineDiarizationMerge
