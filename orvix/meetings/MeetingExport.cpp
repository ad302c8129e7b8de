/*
 * Turns a meeting into a title, clipboard text and an export document, falling back step by step
 * where a part is missing. The variants on offer depend on what the meeting holds: notes and
 * speaker segments each add theirs to the original. A chosen variant is then worded by copyText
 * for the clipboard, or by exportText, which puts a header in front except for subtitles. No state
 * is kept, so the methods may be called in any order.
 */
#include "meetings/MeetingExport.h"

#include "UnicodeText.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptExport.h"

namespace orvix {

namespace {

// The longest title taken from a meeting's text, its ellipsis included.
constexpr qsizetype meetingTitleLength = 80;

// The text cut after its last whole word that fits, with an ellipsis; a first word too long for the title is cut
// between two of its characters.
QString meetingTitleCut(const QString& text)
{
    if (text.size() <= meetingTitleLength)
        return text;
    // One of the 80 places is kept for the ellipsis. Lengths are UTF-16 units, as QString counts
    // them, so a character outside the basic plane takes two.
    const qsizetype room = meetingTitleLength - 1;
    qsizetype cut = 0;
    for (const qsizetype boundary : unicode::graphemeBoundaries(text)) {
        if (boundary > room)
            break;
        // The cut stands before the blank and so leaves it out: with blanks at 70, 79 and 85 the
        // cut is 79, and with the ellipsis the title has exactly 80. A blank at 0 would give an
        // empty title and is passed over.
        if (boundary > 0 && boundary < text.size() && unicode::isWhitespace(QStringView(text).mid(boundary, 1)))
            cut = boundary;
    }
    // No blank lies within reach, as in a text written without spaces. The last grapheme boundary
    // up to 79 is taken instead, so a surrogate pair or a letter with its combining mark is not
    // split.
    if (cut == 0) {
        for (const qsizetype boundary : unicode::graphemeBoundaries(text)) {
            if (boundary > room)
                break;
            cut = boundary;
        }
    }
    QString title = text.left(cut);
    // A word's trailing comma or colon reads oddly before the ellipsis.
    while (!title.isEmpty() && (title.back().isSpace() || QStringView(u",;:").contains(title.back())))
        title.chop(1);
    // Whole sentences make a title as they are: an ellipsis after their full stop ("project.…") reads as a
    // sentence cut short.
    if (!title.isEmpty() && QStringView(u".!?").contains(title.back()))
        return title;
    return title + QChar(0x2026);
}

} // namespace

QString MeetingExportDocument::meetingTitle(const Transcript& transcript)
{
    // A name made of blanks counts as no name.
    const QString name = unicode::trimmed(transcript.name().value_or(QString()));
    if (!name.isEmpty())
        return name;
    QString text = unicode::trimmed(transcript.finalText());
    // Trimming comes first, so line breaks at either end vanish instead of turning into blanks of
    // the title.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!text.isEmpty())
        return meetingTitleCut(text);
    return QStringLiteral("Untitled Meeting");
}

bool MeetingExportDocument::hasMeetingNotesContent(const Transcript& transcript)
{
    // Absent and blank notes both count as none, which keeps the enhanced variant out of
    // copyOptions.
    const std::optional<QString> notes = transcript.meetingNotesText();
    return notes && !notes->trimmed().isEmpty();
}

QString MeetingExportDocument::tabCopyText(const Transcript& transcript, MeetingDetailTab tab)
{
    switch (tab.value()) {
    case MeetingDetailTab::transcript:
        return TranscriptExport::diarizedTranscriptText(transcript);
    case MeetingDetailTab::scratchNotes:
        return transcript.meetingScratchNotes().value_or(QString()).trimmed();
    case MeetingDetailTab::notes:
    case MeetingDetailTab::chat:
        break;
    }
    // The notes and chat tabs both end here. The final text stands in when the notes are absent,
    // not when they are stored but empty.
    return transcript.meetingNotesText().value_or(transcript.finalText());
}

QList<TranscriptCopyOption> MeetingExportDocument::copyOptions(const Transcript& transcript) const
{
    QList<TranscriptCopyOption> options{TranscriptCopyOption::original};
    if (hasMeetingNotesContent(transcript))
        options << TranscriptCopyOption::enhanced;
    if (!transcript.sortedSpeakerSegments().isEmpty())
        options << TranscriptCopyOption::diarized << TranscriptCopyOption::diarizedVtt
                << TranscriptCopyOption::diarizedSrt;
    return options;
}

QList<TranscriptCopyOption> MeetingExportDocument::exportOptions(const Transcript& transcript) const
{
    // Copying and exporting offer the same list, so a variant added to copyOptions shows up in
    // both.
    return copyOptions(transcript);
}

QString MeetingExportDocument::exportLabel(TranscriptCopyOption option) const
{
    return option == TranscriptCopyOption::enhanced ? QStringLiteral("Meeting Notes") : option.exportLabel();
}

QString MeetingExportDocument::exportSymbol(TranscriptCopyOption option) const
{
    return option == TranscriptCopyOption::enhanced ? QStringLiteral("note.text") : option.symbol();
}

QString MeetingExportDocument::copyText(const Transcript& transcript, TranscriptCopyOption option) const
{
    if (option == TranscriptCopyOption::enhanced)
        return transcript.meetingNotesText().value_or(transcript.finalText());
    return TranscriptExport::copyText(transcript, option);
}

QString MeetingExportDocument::exportText(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const
{
    // Subtitles go out without the header, since a player expects the file to begin with the
    // subtitle format itself.
    if (option.isSubtitles())
        return copyText(transcript, option);
    QString document = QStringLiteral("Meeting Transcript\n==================\n\n");
    document += QStringLiteral("Title: ") + meetingTitle(transcript) + QLatin1Char('\n');
    document += QStringLiteral("Date: ") + texts.pageDateText(transcript.createdAt()) + QLatin1Char('\n');
    if (const std::optional<QString> duration = transcript.formattedMediaDuration())
        document += QStringLiteral("Duration: ") + *duration + QLatin1Char('\n');
    document += QStringLiteral("\n---\n\n");
    switch (option.value()) {
    case TranscriptCopyOption::enhanced:
        document += transcript.meetingNotesText().value_or(transcript.text());
        break;
    case TranscriptCopyOption::diarized:
        document += TranscriptExport::diarizedTranscriptText(transcript);
        break;
    // Subtitles have returned above; what remains, such as the original, exports the plain text.
    default:
        document += transcript.text();
        break;
    }
    return document;
}

QString MeetingExportDocument::proposedFileName(
    const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const
{
    return TranscriptExport::proposedFileName(transcript, option, texts, QStringLiteral("meeting"));
}

} // namespace orvix
