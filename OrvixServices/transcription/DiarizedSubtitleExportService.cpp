#include "transcription/DiarizedSubtitleExportService.h"

#include "UnicodeText.h"
#include "transcripts/SpeakerSegment.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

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

QString timingLine(const SubtitleSegment& segment, QChar separator)
{
    const double end = segment.endTime > segment.startTime ? segment.endTime : segment.startTime + 0.01;
    return DiarizedSubtitleExportService::timestamp(segment.startTime, separator) + QStringLiteral(" --> ")
        + DiarizedSubtitleExportService::timestamp(end, separator);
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
    for (const SubtitleSegment& segment : ordered(segments))
        lines << timingLine(segment, u'.') << cueText(segment) << QString();
    return lines.join(u'\n');
}

QString DiarizedSubtitleExportService::makeSRT(const QList<SubtitleSegment>& segments) const
{
    QStringList lines;
    int number = 0;
    for (const SubtitleSegment& segment : ordered(segments))
        lines << QString::number(++number) << timingLine(segment, u',') << cueText(segment) << QString();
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
