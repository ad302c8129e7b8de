#pragma once

#include "RawEnum.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvix {

class Transcript;
class TranscriptDateTexts;

// The forms a transcript is copied in and exported as, in menu order.
class TranscriptCopyOption {
public:
    enum Value { original, enhanced, diarized, diarizedVtt, diarizedSrt };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView copyLabel;
        QStringView exportLabel;
        QStringView symbol;
        QStringView fileVariant;
        QStringView fileExtension;
    };
    static constexpr Row table[] = {
        {original, u"original", u"Copy Original", u"Original Transcript", u"doc.text", u"original", u"txt"},
        {enhanced, u"enhanced", u"Copy Enhanced", u"Enhanced Transcript", u"sparkles", u"enhanced", u"txt"},
        {diarized, u"diarized", u"Copy Speaker Transcript", u"Speaker Transcript", u"person.2.fill", u"speakers",
            u"txt"},
        {diarizedVtt, u"diarizedVtt", u"Copy Speaker Transcript (VTT)", u"Speaker Transcript (VTT)", u"captions.bubble",
            u"speakers", u"vtt"},
        {diarizedSrt, u"diarizedSrt", u"Copy Speaker Transcript (SRT)", u"Speaker Transcript (SRT)",
            u"captions.bubble.fill", u"speakers", u"srt"},
    };
    ORVIX_RAW_ENUM(TranscriptCopyOption)

    QString copyLabel() const { return row().copyLabel.toString(); }
    QString exportLabel() const { return row().exportLabel.toString(); }
    QString symbol() const { return row().symbol.toString(); }
    QString fileVariant() const { return row().fileVariant.toString(); }
    QString fileExtension() const { return row().fileExtension.toString(); }
    bool isSubtitles() const { return value() == diarizedVtt || value() == diarizedSrt; }
};

// The texts of a transcript's copies and exports, and the files they are written to. The transcript page and
// the meeting page share them; each keeps its own header, names and messages around them.
namespace TranscriptExport {

// What the copy menu offers: the original; the enhanced text when there is one that is not empty; the three
// speaker forms when there are segments.
QList<TranscriptCopyOption> availableCopyOptions(const Transcript& transcript);
// What the export menu offers: as above, but an empty enhanced text is still offered.
QList<TranscriptCopyOption> availableExportOptions(const Transcript& transcript);

// One "[start - end] Speaker:\ntext" block per segment, blank lines between; the final text without segments.
QString diarizedTranscriptText(const Transcript& transcript);
QString copyText(const Transcript& transcript, TranscriptCopyOption option);
// What the page shows in a display mode ("original", "diarized", "aiEnhanced", "chat").
QString displayModeCopyText(const Transcript& transcript, const QString& displayMode);
// Subtitles as they are; the text forms under a "Transcript" header with the date, duration and mode.
QString exportText(const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts);
// "transcript_2025-03-14_093015_speakers.vtt": the creation time in the texts' zone; a meeting's begin with
// "meeting". The three speaker forms share the variant: their extensions tell them apart.
QString proposedFileName(const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts,
    const QString& prefix = QStringLiteral("transcript"));
// "Name (*.ext)" for the save question, from the type the extension names.
QString nameFilter(const QString& extension);

// Writes the text as UTF-8 into `path`, whole or not at all (a file already there is replaced only once the
// new one is complete). The reason on failure.
std::optional<QString> writeText(const QString& path, const QString& text);
// Copies the file at `source` to `target`, replacing a file there (the save question asked the user): the copy
// is made beside the target under a temporary name and renamed over it, so a failure leaves the old file whole.
std::optional<QString> copyFile(const QString& source, const QString& target);

} // namespace TranscriptExport

} // namespace orvix
