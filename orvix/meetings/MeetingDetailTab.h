#pragma once

#include "RawEnum.h"
#include "transcripts/TranscriptDisplayMode.h"

namespace orvix {

// The tabs of a meeting's page, in picker order, with the display mode of the transcript view each one shows.
// The scratch notes are the page's own editor; their mode is never shown.
class MeetingDetailTab {
public:
    enum Value { transcript, notes, scratchNotes, chat };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView title;
        QStringView symbol;
        TranscriptDisplayMode::Value displayMode;
    };
    static constexpr Row table[] = {
        {transcript, u"transcript", u"Transcript", u"person.2.fill", TranscriptDisplayMode::diarized},
        {notes, u"notes", u"Meeting Notes", u"note.text", TranscriptDisplayMode::aiEnhanced},
        {scratchNotes, u"scratchNotes", u"Scratch Notes", u"square.and.pencil", TranscriptDisplayMode::original},
        {chat, u"chat", u"AI Chat", u"bubble.left.and.bubble.right", TranscriptDisplayMode::chat},
    };
    ORVIX_RAW_ENUM(MeetingDetailTab)

    QString title() const { return row().title.toString(); }
    QString symbol() const { return row().symbol.toString(); }
    TranscriptDisplayMode displayMode() const { return row().displayMode; }
    // The tab that shows a mode the transcript view chose itself.
    static MeetingDetailTab forDisplayMode(TranscriptDisplayMode mode)
    {
        switch (mode.value()) {
        case TranscriptDisplayMode::aiEnhanced:
            return notes;
        case TranscriptDisplayMode::chat:
            return chat;
        default:
            return transcript;
        }
    }
};

} // namespace orvix
