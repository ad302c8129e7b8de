#include "transcription/DiarizedSubtitleExportService.h"

#include "UnicodeText.h"
#include "transcripts/SpeakerSegment.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvix {

namespace {

QList<SubtitleSegment> subtitleSegments(const DiarizedSubtitleExportService::Segments& records)
{
    QList<SubtitleSegment> segments;
    segments.reserve(records.size());
    for (const auto& record : records) {
        if (record)
            segments.append(SubtitleSegment::from(*record));
    }
    return segments;
}

QList<SubtitleSegment> ordered(QList<SubtitleSegment> segments)
{
    std::stable_sort(segments.begin(), segments.end(), [](const SubtitleSegment& a, const SubtitleSegment& b) {
        if (a.orderIndex != b.orderIndex)
            return a.orderIndex < b.orderIndex;
        return a.startTime < b.startTime;
    });
    return segments;
}

// A blank line would end the cue early and "-->" would be read as a timing
// line, so cue text keeps single line breaks only and never holds "-->".
QString sanitizedCueText(QString text)
{
    static const QRegularExpression lineBreaks(
        QStringLiteral("(?:\\r\\n|[\\r\\n\\x{2028}\\x{2029}])(?:\\s*(?:\\r\\n|[\\r\\n\\x{2028}\\x{2029}]))*"));
    static const QRegularExpression arrows(QStringLiteral("-{2,}>"));
    text.replace(lineBreaks, QStringLiteral("\n"));
    text.replace(arrows, QStringLiteral("->"));
    return text;
}

QString cueText(const SubtitleSegment& segment)
{
    const QString name = unicode::trimmed(segment.speakerName);
    const QString text = unicode::trimmed(segment.text);
    QString cue;
    if (!segment.hasIdentifiedSpeaker || name.isEmpty())
        cue = text;
    else if (text.isEmpty())
        cue = name;
    else
        cue = name + QStringLiteral(": ") + text;
    return sanitizedCueText(cue);
}

// Readable cues, after the usual broadcast guidance: at most two lines of about 42 characters, on screen for
// at most seven seconds. A longer segment becomes several cues, each placed at the share of the segment's time
// that the characters before it take, so the words stay roughly where they are spoken.
constexpr qsizetype subtitleLineLength = 42;
constexpr int subtitleLinesPerCue = 2;
constexpr double subtitleLongestCueSeconds = 7.0;
constexpr qsizetype subtitleShortestRunCharacters = 20;

struct SubtitleCue {
    double start = 0;
    double end = 0;
    QString text;
};

qsizetype subtitleWordsLength(const QStringList& words, qsizetype from, qsizetype to)
{
    qsizetype length = 0;
    for (qsizetype i = from; i < to; ++i)
        length += words.at(i).size() + (i > from ? 1 : 0);
    return length;
}

// The words as at most two lines, broken where the longer line is shortest; none when they do not fit (a single
// word longer than a line still gets a line of its own).
std::optional<QString> subtitleLines(const QStringList& words, qsizetype from, qsizetype to)
{
    const auto joined = [&](qsizetype a, qsizetype b) { return QStringList(words.mid(a, b - a)).join(u' '); };
    if (subtitleWordsLength(words, from, to) <= subtitleLineLength || to - from == 1)
        return joined(from, to);
    qsizetype bestBreak = -1;
    qsizetype bestLongest = 0;
    for (qsizetype at = from + 1; at < to; ++at) {
        const qsizetype first = subtitleWordsLength(words, from, at);
        const qsizetype second = subtitleWordsLength(words, at, to);
        const bool fits
            = (first <= subtitleLineLength || at - from == 1) && (second <= subtitleLineLength || to - at == 1);
        if (fits && (bestBreak < 0 || std::max(first, second) < bestLongest)) {
            bestBreak = at;
            bestLongest = std::max(first, second);
        }
    }
    static_assert(subtitleLinesPerCue == 2, "the break above makes two lines");
    if (bestBreak < 0)
        return std::nullopt;
    return joined(from, bestBreak) + u'\n' + joined(bestBreak, to);
}

// The words in `count` runs of about equal length, each a cue's text; none when a run does not fit a cue.
std::optional<QStringList> subtitleRuns(const QStringList& words, int count)
{
    QStringList runs;
    qsizetype from = 0;
    for (int run = 0; run < count && from < words.size(); ++run) {
        qsizetype to = from + 1;
        if (run == count - 1) {
            to = words.size();
        } else {
            // Fill towards this run's share of what is left, leaving a word for every run still to come.
            const qsizetype share = subtitleWordsLength(words, from, words.size()) / (count - run);
            const qsizetype lastEnd = words.size() - (count - run - 1);
            while (to < lastEnd) {
                const qsizetype now = subtitleWordsLength(words, from, to);
                const qsizetype next = subtitleWordsLength(words, from, to + 1);
                if (next > share && (next - share) >= (share - now))
                    break;
                ++to;
            }
        }
        const std::optional<QString> lines = subtitleLines(words, from, to);
        if (!lines)
            return std::nullopt;
        runs << *lines;
        from = to;
    }
    return runs;
}

// Each run starts where its share of the segment's characters puts it, and stays until the next one starts,
// or for the longest a cue may stay: a pause in the speech leaves the screen empty rather than holding an old
// line.
QList<SubtitleCue> timedSubtitleCues(const QStringList& runs, double start, double end, qsizetype total)
{
    QList<SubtitleCue> cues;
    qsizetype before = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QString& run = runs.at(i);
        const qsizetype after = before + run.size() + (i + 1 < runs.size() ? 1 : 0);
        const double cueStart = start + (end - start) * double(before) / double(std::max<qsizetype>(total, 1));
        const double next = i + 1 == runs.size() ? end : start + (end - start) * double(after) / double(total);
        cues.append({cueStart, std::min(next, cueStart + subtitleLongestCueSeconds), run});
        before = after;
    }
    return cues;
}

QList<SubtitleCue> subtitleCues(const SubtitleSegment& segment)
{
    const double start = segment.startTime;
    const double end = segment.endTime > segment.startTime ? segment.endTime : segment.startTime + 0.01;
    const QString text = cueText(segment);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList words = text.split(spaces, Qt::SkipEmptyParts);
    // The speaker's label stays with the first word it introduces, never a cue of its own.
    const QString name = unicode::trimmed(segment.speakerName);
    if (segment.hasIdentifiedSpeaker && !name.isEmpty() && !unicode::trimmed(segment.text).isEmpty()) {
        const qsizetype labelWords = std::min(words.size() - 1, name.split(spaces, Qt::SkipEmptyParts).size());
        for (qsizetype i = 0; i < labelWords; ++i)
            words[0] += u' ' + words.takeAt(1);
    }
    if (words.size() <= 1)
        return {{start, std::min(end, start + subtitleLongestCueSeconds), text}};

    // As many cues as the text needs to fit, and more over a long segment so that each follows its words, as
    // long as each keeps enough words to be worth reading.
    const qsizetype total = subtitleWordsLength(words, 0, words.size());
    const int byLength
        = int((total + subtitleLineLength * subtitleLinesPerCue - 1) / (subtitleLineLength * subtitleLinesPerCue));
    const int byTime = std::min(
        int(std::ceil((end - start) / subtitleLongestCueSeconds)), int(total / subtitleShortestRunCharacters));
    int count = std::clamp(std::max(byLength, byTime), 1, int(words.size()));
    std::optional<QStringList> runs = subtitleRuns(words, count);
    while (!runs && count < words.size())
        runs = subtitleRuns(words, ++count);
    if (!runs)
        return {{start, std::min(end, start + subtitleLongestCueSeconds), text}};
    return timedSubtitleCues(*runs, start, end, total);
}

QString timingLine(const SubtitleCue& cue, QChar separator)
{
    return DiarizedSubtitleExportService::timestamp(cue.start, separator) + QStringLiteral(" --> ")
        + DiarizedSubtitleExportService::timestamp(cue.end, separator);
}

} // namespace

SubtitleSegment SubtitleSegment::from(const SpeakerSegment& segment)
{
    return {segment.orderIndex(), segment.startTime(), segment.endTime(), segment.text(), segment.speakerName(),
        segment.hasIdentifiedSpeaker(), segment.startFormatted(), segment.endFormatted()};
}

QString DiarizedSubtitleExportService::makeText(const Segments& segments, DiarizedSubtitleExportFormat format) const
{
    return makeText(subtitleSegments(segments), format);
}

QString DiarizedSubtitleExportService::makePlainText(const Segments& segments) const
{
    return makePlainText(subtitleSegments(segments));
}

QString DiarizedSubtitleExportService::makeVTT(const Segments& segments) const
{
    return makeVTT(subtitleSegments(segments));
}

QString DiarizedSubtitleExportService::makeSRT(const Segments& segments) const
{
    return makeSRT(subtitleSegments(segments));
}

QString DiarizedSubtitleExportService::timestamp(double seconds, QChar separator)
{
    const double time = (std::isnan(seconds) || seconds < 0) ? 0 : seconds;
    // Beyond what a 64-bit millisecond count holds there is no meaningful time.
    const double clamped = std::min(time * 1000, 9.2e18);
    const qint64 ms = qint64(std::round(clamped));
    return QString::asprintf("%02lld:%02lld:%02lld", ms / 3'600'000, (ms % 3'600'000) / 60'000, (ms % 60'000) / 1000)
        + separator + QString::asprintf("%03lld", ms % 1000);
}

QString DiarizedSubtitleExportService::makeText(
    const QList<SubtitleSegment>& segments, DiarizedSubtitleExportFormat format) const
{
    switch (format) {
    case DiarizedSubtitleExportFormat::plainText:
        return makePlainText(segments);
    case DiarizedSubtitleExportFormat::vtt:
        return makeVTT(segments);
    case DiarizedSubtitleExportFormat::srt:
        return makeSRT(segments);
    }
    return {};
}

QString DiarizedSubtitleExportService::makeVTT(const QList<SubtitleSegment>& segments) const
{
    QStringList lines{QStringLiteral("WEBVTT"), QString()};
    for (const SubtitleSegment& segment : ordered(segments)) {
        for (const SubtitleCue& cue : subtitleCues(segment))
            lines << timingLine(cue, u'.') << cue.text << QString();
    }
    return lines.join(u'\n');
}

QString DiarizedSubtitleExportService::makeSRT(const QList<SubtitleSegment>& segments) const
{
    QStringList lines;
    int number = 0;
    for (const SubtitleSegment& segment : ordered(segments)) {
        for (const SubtitleCue& cue : subtitleCues(segment))
            lines << QString::number(++number) << timingLine(cue, u',') << cue.text << QString();
    }
    return lines.join(u'\n');
}

QString DiarizedSubtitleExportService::makePlainText(const QList<SubtitleSegment>& segments) const
{
    QStringList entries;
    for (const SubtitleSegment& segment : ordered(segments)) {
        entries << QStringLiteral("[%1 - %2] %3:\n%4")
                       .arg(segment.startFormatted, segment.endFormatted, segment.speakerName, segment.text);
    }
    return entries.join(QStringLiteral("\n\n"));
}

} // namespace orvix
