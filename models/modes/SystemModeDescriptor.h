#pragma once

#include "RawEnum.h"

#include <QStringList>

#include <optional>

namespace orvix {

// The seven built-in system modes. A stored mode is tied to one only through
// its name (never a stored id), compared by nameKey(): trimmed, folded for
// case and diacritics, letters and numbers only.
class SystemModeDescriptor {
public:
    enum Value { dictation, notes, email, documentWriting, vibeCoding, promptImprover, meeting };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView canonicalName;
        QStringView furtherName; // empty: none
        QStringView description;
    };
    static constexpr Row table[] = {
        {dictation, u"dictation", u"Dictation", u"Voice", u"General purpose transcription with standard formatting"},
        {notes, u"notes", u"Notes", u"", u"Capture thoughts quickly with light cleanup and readable structure"},
        {email, u"email", u"Email", u"Email Writing",
            u"Optimized for professional email composition with proper formatting and punctuation"},
        {documentWriting, u"documentWriting", u"Document Writing", u"",
            u"Professional document composition with formal language and structure"},
        {vibeCoding, u"vibeCoding", u"Vibe Coding", u"",
            u"Optimized for prompt-based coding sessions with Cursor, Claude Code, etc."},
        {promptImprover, u"promptImprover", u"Prompt Improver", u"",
            u"Enhanced writing for AI interactions and prompt engineering"},
        {meeting, u"meeting", u"Meeting", u"Meeting Notes",
            u"Meeting transcription with speaker identification and automatic note formatting"},
    };
    ORVIX_RAW_ENUM(SystemModeDescriptor)

    QString canonicalName() const { return row().canonicalName.toString(); }
    // The canonical name first, then the further accepted names.
    QStringList acceptedNames() const;

    // The descriptor whose accepted names share the name's key; none for a
    // name whose key is empty.
    static std::optional<SystemModeDescriptor> matching(const QString& name);

    // The comparison key of a mode name: trimmed of white space and line
    // breaks, folded for case and diacritics, and reduced to the characters
    // that are letters or numbers.
    static QString nameKey(const QString& name);
};

} // namespace orvix
