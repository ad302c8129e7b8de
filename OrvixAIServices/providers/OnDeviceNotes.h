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

// What is wrong with one part's notes, so that it is asked again: items that give the transcript back, or a list
// mostly of items said again (a small model writes one sentence as every item).
struct PartFaults {
    bool copies = false;
    bool repeats = false;
    bool any() const { return copies || repeats; }
};

// What the notes are of: a meeting's transcript, or a text read from a link or a file (an article, a video's
// captions, a recording's transcript).
enum class NotesSource { meeting, text };

// The names a transcript says: speakers' labels that are names, and capitalised words inside its sentences that it
// never says in lower case (months, weekdays and "I" aside), with their runs ("Li Wei"); at most 40, in order.
QStringList transcriptNames(const QString& transcript);

// How a transcript is read in parts: a part as long as the context has room for beside the part's instructions
// and the notes it needs (a third of its tokens, never less than a few short lists: `leastNotesReplyTokens`, nor
// more than a quarter of the context), so that a meeting that fits is read whole; a part's notes read in parts
// lose what only the whole says, and each part's instructions and schema are read again. `fixedTokens` is what a
// part's call takes besides its text and notes (instructions, message, schema and the usual slack).
inline constexpr int leastNotesReplyTokens = 480;
int notesReplyTokens(int partTokens, int contextTokens);
int notesPartTokens(int contextTokens, int fixedTokens);

// The guided value of one part's notes, and the instructions and message that ask for it; an action item's owner
// is one of `names` or none when there are names.
OnDeviceGenerationSchema partSchema(const QStringList& names = {});
QString partInstructions(const QString& instructions, NotesSource source = NotesSource::meeting);
// Asked again, the message says what was wrong with the notes before.
QString partMessage(const QString& part, PartFaults again = {}, NotesSource source = NotesSource::meeting);
// The generated value read; a missing or mistyped property reads as empty.
PartNotes partNotes(const QJsonObject& value);

// What the transcript (its text, times taken out) supports: an item or overview sentence that names a number,
// a date (a month or weekday) or a person (a capitalised word that opens no sentence) the transcript does not hold
// is dropped; an owner or due date it does not hold is taken off its item. A date the model wrote with an ordinal
// the transcript does not say ("September 20th" for "September 20") is written as said.
PartNotes supportedNotes(PartNotes notes, const QString& transcript);

// The items (and overview sentences) that give the transcript back, and the notes without them: an item that
// copies `echoRunWords` words or more in a row in a speaker's own voice ("I", "we", "you"), and, when runs of
// `copyRunWords` or more make up half the notes' words or more, every item with such a run. One item that tells a
// decision in the words the meeting said it, in the third person, is a recap, however long the run.
inline constexpr int echoRunWords = 10;
inline constexpr int copyRunWords = 20;
int echoingItems(const PartNotes& notes, const QString& transcript);
PartNotes withoutEchoes(PartNotes notes, const QString& transcript);

// The items and overview sentences of the notes.
int itemCount(const PartNotes& notes);

PartFaults partFaults(const PartNotes& notes, const QString& transcriptPart);

// The parts' notes as one, in order, an item said twice kept once: said again in nearly the same words (the same
// figures, a word or two in ten told apart), in any of the lists; an action item said again gives the one kept its
// owner or due date when that one has none.
PartNotes combinedNotes(const QList<PartNotes>& parts);
// The items of one part's notes that say again what an item before them says.
int repeatedItems(const PartNotes& notes);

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
