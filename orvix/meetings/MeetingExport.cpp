#include "meetings/MeetingExport.h"

#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptExport.h"

namespace orvix {

QString MeetingExportDocument::meetingTitle(const Transcript& transcript)
{
    const QString name = transcript.name().value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString text = transcript.finalText().trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!text.isEmpty())
        return text.left(80);
    return QStringLiteral("Untitled Meeting");
}

bool MeetingExportDocument::hasMeetingNotesContent(const Transcript& transcript)
{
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
