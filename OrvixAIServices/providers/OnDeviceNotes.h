#pragma once

#include "OnDeviceLanguageModel.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A meeting's notes on the device as values rather than free text: each part of the transcript is read into a
// guided value (what it is about, the points, decisions and action items it holds, each in a few words), the
// values are checked against the transcript, combined, and written as the meeting type's Markdown. A small model
// asked for free notes copies the transcript or its own instructions back; asked for short values it writes
// notes, and what it makes up can be found and dropped.
namespace orvix::ondevicenotes {

// A section of the notes as the meeting type's instructions list it ("1. Header: Overview\n   Content: …").
struct NotesSection {
    QString title;
    QString content;
    bool operator==(const NotesSection&) const = default;
};
// The sections the instructions list, in order; none when they list none (a link's summary, a type written as a
// free prompt).
QList<NotesSection> notesSections(const QString& instructions);

struct NoteItem {
    QString text;
    // Who does it and when, as said; for action items.
    std::optional<QString> owner;
    std::optional<QString> due;
    bool operator==(const NoteItem&) const = default;
};

struct PartNotes {
    QString overview;
    QList<NoteItem> points;
    QList<NoteItem> decisions;
    QList<NoteItem> actions;
    bool isEmpty() const
    {
        return overview.trimmed().isEmpty() && points.isEmpty() && decisions.isEmpty() && actions.isEmpty();
    }
    bool operator==(const PartNotes&) const = default;
};

// What the notes are of: a meeting's transcript, or a text read from a link or a file (an article, a video's
// captions, a recording's transcript).
enum class NotesSource { meeting, text };

// The names a transcript says: speakers' labels that are names, and capitalised words inside its sentences that it
// never says in lower case (months, weekdays and "I" aside), with their runs ("Li Wei"); at most 40, in order.
QStringList transcriptNames(const QString& transcript);

// The guided value of one part's notes, and the instructions and message that ask for it; an action item's owner
// is one of `names` or none when there are names.
OnDeviceGenerationSchema partSchema(const QStringList& names = {});
QString partInstructions(const QString& instructions, NotesSource source = NotesSource::meeting);
QString partMessage(const QString& part, bool again, NotesSource source = NotesSource::meeting);
// The generated value read; a missing or mistyped property reads as empty.
PartNotes partNotes(const QJsonObject& value);

// What the transcript (its text, times taken out) supports: an item or overview sentence that names a number,
// a date (a month or weekday) or a person (a capitalised word that opens no sentence) the transcript does not hold
// is dropped; an owner or due date it does not hold is taken off its item.
PartNotes supportedNotes(PartNotes notes, const QString& transcript);

// The items that copy a run of `run` words or more in a row from the transcript, and the notes without them.
inline constexpr int echoRunWords = 10;
int echoingItems(const PartNotes& notes, const QString& transcript);
PartNotes withoutEchoes(PartNotes notes, const QString& transcript);

// The parts' notes as one, in order, an item said twice kept once.
PartNotes combinedNotes(const QList<PartNotes>& parts);

// The notes as Markdown in the meeting type's sections (the first takes the overview and the points, one about
// decisions the decisions, one about action items or next steps the action items; a section with nothing is left
// out); without sections, under "Summary", "Decisions" and "Action Items".
QString renderedNotes(const PartNotes& notes, const QList<NotesSection>& sections);

// The words of a text, lower-cased, with the apostrophes inside them ("painter's"; a curly one written straight).
QStringList lowerWords(const QString& text);

// A whole number below a hundred as it is spoken ("nine", "thirty", "twenty-four"); empty past that.
QString spokenNumber(const QString& numeral);

// The transcript as the checks read it: the segments' times ("[00:00 - 00:14]") taken out.
QString withoutSegmentTimes(const QString& text);

} // namespace orvix::ondevicenotes
