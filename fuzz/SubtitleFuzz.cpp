// Segment texts and times in, SRT and WebVTT out: whatever the texts hold, every cue must stay one cue (its
// number, its timing line, text without blank lines or arrows, then a blank line). A long segment is split into
// several cues, each with some of its text, so there are never more cues than the segments hold characters.

#include "FuzzSupport.h"
#include "transcription/DiarizedSubtitleExportService.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

using namespace orvix;

namespace {

void requireWellFormed(const QString& output, bool vtt, qsizetype mostCues)
{
    QStringList lines = output.split(u'\n');
    qsizetype at = 0;
    if (vtt) {
        if (lines.value(0) != QStringLiteral("WEBVTT"))
            std::abort();
        at = 1;
    }
    static const QRegularExpression srtTiming(
        QStringLiteral("^\\d{2,}:\\d{2}:\\d{2},\\d{3} --> \\d{2,}:\\d{2}:\\d{2},\\d{3}$"));
    static const QRegularExpression vttTiming(
        QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}\\.\\d{3} --> \\d{2,}:\\d{2}:\\d{2}\\.\\d{3}$"));
    qsizetype cues = 0;
    while (at < lines.size()) {
        if (lines[at].isEmpty()) {
            ++at;
            continue;
        }
        ++cues;
        if (!vtt && lines[at++] != QString::number(cues))
            std::abort();
        if (at >= lines.size() || !(vtt ? vttTiming : srtTiming).match(lines[at++]).hasMatch())
            std::abort();
        for (; at < lines.size() && !lines[at].isEmpty(); ++at) {
            if (lines[at].contains(QStringLiteral("-->")) || lines[at].contains(u'\r'))
                std::abort();
        }
    }
    if (cues > mostCues)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    QList<SubtitleSegment> segments;
    while (!input.atEnd() && segments.size() < 64) {
        SubtitleSegment segment;
        segment.orderIndex = input.byte() % 8;
        segment.startTime = input.word() / 16.0;
        segment.endTime = input.word() / 16.0;
        segment.hasIdentifiedSpeaker = input.byte() & 1;
        segment.speakerName = QString::fromUtf8(input.piece('\0'));
        segment.text = QString::fromUtf8(input.piece('\0'));
        segments.append(segment);
    }
    qsizetype mostCues = 0;
    for (const SubtitleSegment& segment : segments)
        mostCues += std::max<qsizetype>(1, segment.text.size() + segment.speakerName.size());
    const DiarizedSubtitleExportService service;
    requireWellFormed(service.makeSRT(segments), false, mostCues);
    requireWellFormed(service.makeVTT(segments), true, mostCues);
    (void)service.makePlainText(segments);
    return 0;
}
