/*
 * Declares a small object graph: a note points at one folder and one label, while folders and
 * labels each hold many notes. The to-many sides name the note's matching field as their inverse.
 * The note's attributes mix plain values, optionals, an enum, a nested struct and a string list,
 * several with defaults. The schema function gathers the three models under version 1.0.0.
 */
#pragma once

// Small record types for the object-store tests.

#include "Coding.h"
#include "RawEnum.h"
#include "store/ModelContainer.h"
#include "store/PersistentModel.h"

#include <QStringList>

namespace storetest {

using namespace orvix;
using namespace orvix::store;

class Priority {
public:
    enum Value { low, high };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{low, u"low"}, {high, u"high"}};
    ORVIX_RAW_ENUM(Priority)
};

struct Extra {
    QString label;
    int count = 0;
    bool operator==(const Extra&) const = default;
    // Pairs each key string with its member, so renaming a member leaves the key as it was.
    static constexpr auto codingFields()
    {
        return std::tuple{field("label", &Extra::label), field("count", &Extra::count)};
    }
};

// Folder and Label name Note in their relationships before it is defined.
class Note;

// The inverse string has to match the to-one field name in Note, here "folder". Only this
// relationship asks for a cascade; Label gives no delete rule.
class Folder : public Model<Folder> {
    ORVIX_MODEL(Folder)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_TO_MANY(Note, notes, setNotes, .deleteRule = DeleteRule::cascade, .inverse = "folder")
};

class Label : public Model<Label> {
    ORVIX_MODEL(Label)
public:
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_TO_MANY(Note, notes, setNotes, .inverse = "label")
};

class Note : public Model<Note> {
    ORVIX_MODEL(Note)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, title, setTitle, "Untitled")
    ORVIX_ATTRIBUTE(qint64, rank, setRank)
    ORVIX_ATTRIBUTE(double, weight, setWeight, 1.5)
    ORVIX_ATTRIBUTE(bool, pinned, setPinned, true)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QString>, body, setBody)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, attachment, setAttachment)
    ORVIX_ATTRIBUTE(Priority, priority, setPriority, Priority::high)
    ORVIX_ATTRIBUTE(std::optional<Extra>, extra, setExtra)
    ORVIX_ATTRIBUTE(QStringList, keywords, setKeywords)
    ORVIX_TO_ONE(Folder, folder, setFolder)
    ORVIX_TO_ONE(Label, label, setLabel)

    Note() = default;
    // Fields not passed keep their declared defaults: Note("a") has rank 0, weight 1.5 and pinned
    // true.
    explicit Note(const QString& title, qint64 rank = 0)
    {
        setTitle(title);
        setRank(rank);
    }

    // A derived property: reads two stored ones.
    QString heading() const { return title() + u' ' + QString::number(rank()); }

    // Identity is the id alone, so two notes with the same title differ, and edits to other fields
    // do not affect equality.
    bool operator==(const Note& other) const { return id() == other.id(); }
};

inline VersionedSchema notesSchema()
{
    return {{1, 0, 0}, Schema::of<Folder, Note, Label>()};
}

} // namespace storetest
