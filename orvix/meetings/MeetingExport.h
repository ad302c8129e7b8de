#pragma once

#include "meetings/MeetingDetailTab.h"
#include "transcripts/TranscriptToolsModel.h"

#include <QString>

namespace orvix {

class Transcript;

// What a meeting's page copies and exports: the notes in place of the enhanced text, a "Meeting Transcript"
// header with the meeting's title, files named "meeting_<date>_<variant>.<extension>", and the selected tab's
// text for the copy button. The subtitles, the speaker blocks, the writing and the audio copy are the
// transcript page's.
class MeetingExportDocument : public TranscriptToolsDocument {
public:
    // The name, else the final text on one line, cut at a word with "…" to 80 characters, else "Untitled Meeting".
    static QString meetingTitle(const Transcript& transcript);
    static bool hasMeetingNotesContent(const Transcript& transcript);
    // What the copy button copies on a tab.
    static QString tabCopyText(const Transcript& transcript, MeetingDetailTab tab);

    QList<TranscriptCopyOption> copyOptions(const Transcript& transcript) const override;
    QList<TranscriptCopyOption> exportOptions(const Transcript& transcript) const override;
    QString exportLabel(TranscriptCopyOption option) const override;
    QString exportSymbol(TranscriptCopyOption option) const override;
    QString copyText(const Transcript& transcript, TranscriptCopyOption option) const override;
    QString exportText(
        const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const override;
    QString proposedFileName(
        const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const override;
};

} // namespace orvix
