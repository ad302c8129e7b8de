#pragma once

#include "RawEnum.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvix {

class SpeakerSegment;

class DiarizedSubtitleExportFormat {
public:
    enum Value { plainText, vtt, srt };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView fileExtension;
        QStringView typeSuffix;
    };
    static constexpr Row table[] = {
        {plainText, u"plainText", u"txt", u"speakers"},
        {vtt, u"vtt", u"vtt", u"speakers"},
        {srt, u"srt", u"srt", u"speakers"},
    };
    ORVIX_RAW_ENUM(DiarizedSubtitleExportFormat)

    QString fileExtension() const { return row().fileExtension.toString(); }
    QString typeSuffix() const { return row().typeSuffix.toString(); }
};

// What the export reads of one speaker segment record.
struct SubtitleSegment {
    qint64 orderIndex = 0;
    double startTime = 0;
    double endTime = 0;
    QString text;
    QString speakerName; // the assigned speaker's name, or the record's fallback
    bool hasIdentifiedSpeaker = false;
    QString startFormatted; // "mm:ss", for the plain-text listing
    QString endFormatted;

    // What the export reads of a stored segment.
    static SubtitleSegment from(const SpeakerSegment& segment);
};

// Speaker-labelled subtitles (WebVTT, SRT) and a plain-text listing.
class DiarizedSubtitleExportService {
public:
    QString makeText(const QList<SubtitleSegment>& segments, DiarizedSubtitleExportFormat format) const;
    QString makePlainText(const QList<SubtitleSegment>& segments) const;
    QString makeVTT(const QList<SubtitleSegment>& segments) const;
    QString makeSRT(const QList<SubtitleSegment>& segments) const;

    // The same texts from the stored segments of a transcript.
    using Segments = QList<std::shared_ptr<SpeakerSegment>>;
    QString makeText(const Segments& segments, DiarizedSubtitleExportFormat format) const;
    QString makePlainText(const Segments& segments) const;
    QString makeVTT(const Segments& segments) const;
    QString makeSRT(const Segments& segments) const;

    // "HH:MM:SS<separator>mmm"; negative or NaN times render as zero.
    static QString timestamp(double seconds, QChar separator);
};

} // namespace orvix
