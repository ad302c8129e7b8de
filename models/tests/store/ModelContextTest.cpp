/*
 * Follows records through ModelContext: insert, save, fetch, delete, rollback and the signals a
 * save sends. Tests on files mostly write with one container and read with another or with plain
 * SQLite, so the answer comes from disk and not from instances still in memory; in-memory
 * containers serve where the pending state is the point. Raw SQL also plants values the types
 * cannot read and a trigger that makes a save fail halfway. Results are turned into lists of
 * strings or records, so one comparison covers count, order and content.
 */
#include "store/StoreTestRecords.h"

#include "TestSupport.h"
#include "store/Predicate.h"
#include "store/StoreError.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace storetest;
using orvix::test::TempDir;

// A record only the logging test reads, so its once-per-process reports are
// still to come when that test runs.
namespace unreadable_log_test {
// The logging test overwrites priority and extra with unreadable values. The NULL in due is an
// absent value, not an unreadable one, and must add no warning to the two expected.
class Memo : public Model<Memo> {
    ORVIX_MODEL(Memo)
public:
    ORVIX_ATTRIBUTE(Priority, priority, setPriority, Priority::low)
    ORVIX_ATTRIBUTE(std::optional<Extra>, extra, setExtra)
    ORVIX_ATTRIBUTE(QDateTime, due, setDue) // invalid, so stored as NULL
};
ORVIX_DEFINE_MODEL(Memo)
} // namespace unreadable_log_test

namespace {
// Keeps the order it is given, so a comparison also checks sorting. Where a test leaves the order
// open, it sorts the list first.
QStringList titles(const QList<std::shared_ptr<Note>>& notes)
{
    QStringList list;
    for (const auto& n : notes)
        list << n->title();
    return list;
}

// The columns of the file's only row of `table` as SQL literals ('text', 12,
// NULL, X'00'), read with plain SQLite, so type and bytes both show.
QStringList storedLiterals(const QString& path, const QString& table, const QStringList& columns)
{
    QStringList quoted;
    for (const auto& c : columns)
        quoted << QStringLiteral("quote(%1)").arg(c);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    // The names are pasted in without quoting, so callers pass plain identifiers. The literals
    // come back in the order of the columns asked for.
    SQLite::Statement query(db, QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(u", "), table).toStdString());
    QStringList literals;
    if (query.executeStep()) {
        for (int i = 0; i < query.getColumnCount(); ++i)
            literals << QString::fromStdString(query.getColumn(i).getString());
    }
    // The second step must find no row. With several rows the literals would belong to whichever
    // came first, and a comparison could pass by luck.
    EXPECT_FALSE(query.executeStep()) << "one row expected";
    return literals;
}

// A message handler is a plain function pointer and cannot capture, so the handler and the test
// share this static list. It lasts for the whole process, hence the clear before use.
QStringList& storeWarnings()
{
    static QStringList warnings;
    return warnings;
}
void collectStoreWarnings(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category may be null and is tested before it is compared. Messages of other categories
    // are dropped while this handler is installed.
    if (context.category && QByteArrayView(context.category) == "com.brentavox.orvix.Store")
        storeWarnings() << message;
}
} // namespace

TEST(ModelContext, SavedValuesOfEveryKindReadBackFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    // The last 123 milliseconds matter: a store that rounded to seconds would read back a
    // different time.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    // Plain values that outlive the first container, to compare with what the second one reads.
    QUuid id;
    PersistentIdentifier pid;
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        auto& context = container.mainContext();
        auto folder = std::make_shared<Folder>();
        folder->setName(QStringLiteral("Inbox"));
        auto label = std::make_shared<Label>();
        label->setText(QStringLiteral("red"));
        auto note = std::make_shared<Note>(QStringLiteral("Ünïcode ✓"), -42);
        note->setWeight(0.25);
        note->setPinned(false);
        note->setCreatedAt(when);
        // The length is given because the first byte is zero; taken as a C string, the data would
        // be empty.
        note->setAttachment(QByteArray("\0\1\2", 3));
        note->setPriority(Priority::low);
        note->setExtra(Extra{QStringLiteral("x"), 7});
        note->setKeywords({QStringLiteral("k1"), QStringLiteral("k2")});
        note->setFolder(folder);
        note->setLabel(label);
        context.insert(folder); // the note and the label come along through the relationships
        EXPECT_EQ(note->modelContext(), &context);
        EXPECT_EQ(label->modelContext(), &context);
        EXPECT_TRUE(context.hasChanges());
        context.save();
        // A save clears the pending state, so a second save straight after would have nothing to
        // write.
        EXPECT_FALSE(context.hasChanges());
        id = note->id();
        pid = note->persistentModelID();
    }
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    const auto notes = context.fetch<Note>();
    ASSERT_EQ(notes.size(), 1);
    const auto& note = notes[0];
    EXPECT_EQ(note->id(), id);
    EXPECT_EQ(note->persistentModelID(), pid);
    EXPECT_EQ(note->title(), "Ünïcode ✓");
    EXPECT_EQ(note->rank(), -42);
    EXPECT_EQ(note->weight(), 0.25);
    EXPECT_FALSE(note->pinned());
    EXPECT_EQ(note->createdAt(), when);
    // The body was not set above, so its NULL has to come back as an absent value and not as an
    // empty string.
    EXPECT_EQ(note->body(), std::nullopt);
    EXPECT_EQ(note->attachment(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(note->priority(), Priority::low);
    // The inner parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(note->extra(), (Extra{QStringLiteral("x"), 7}));
    EXPECT_EQ(note->keywords(), (QStringList{"k1", "k2"}));
    ASSERT_NE(note->folder(), nullptr);
    EXPECT_EQ(note->folder()->name(), "Inbox");
    // Going from the note to its folder and back gives the same instance, since the lists compare
    // shared pointers.
    EXPECT_EQ(note->folder()->notes(), QList<std::shared_ptr<Note>>{note});
    EXPECT_EQ(note->label()->text(), "red");
    // One record per identity within a context.
    EXPECT_EQ(context.model<Note>(pid), note);
    EXPECT_EQ(context.fetch<Note>()[0], note);
}

// Values written by a newer version (a new raw value, JSON of another shape)
// read as the default here, and must survive saves of the record's other
// properties: writing the default back would lose them.
TEST(ModelContext, StoredValuesTheTypeCannotReadFallBackToTheDefaultAndStayInTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        container.mainContext().insert(std::make_shared<Note>(QStringLiteral("n")));
        container.mainContext().save();
    }
    {
        // The container is closed by now, so these values reach the next one through the file
        // alone.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // Each value fails in its own way: a raw value Priority does not have, an object with a
        // number under label, and an object where a list belongs.
        db.exec("UPDATE Note SET priority = 'urgent', extra = '{\"label\": 1}', keywords = '{\"not\": \"a list\"}'");
    }
    const QStringList unreadable{"priority", "extra", "keywords"};
    const QStringList stored = storedLiterals(path, "Note", unreadable);
    // Confirms that the update arrived as written, since everything later is compared with this
    // snapshot.
    ASSERT_EQ(stored, (QStringList{"'urgent'", R"('{"label": 1}')", R"('{"not": "a list"}')"}));
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        const auto note = container.mainContext().fetch<Note>().value(0);
        ASSERT_TRUE(note);
        // The three reads give the declared defaults: high, no value and an empty list.
        EXPECT_EQ(note->priority(), Priority::high);
        EXPECT_EQ(note->extra(), std::nullopt);
        EXPECT_TRUE(note->keywords().isEmpty());

        note->setTitle(QStringLiteral("renamed"));
        // Changing the value in place must mark the property for saving just as a setter does. The
        // rank starts at 0, so the file holds 3 afterwards.
        note->modify(Note::rankKey, [](qint64& rank) { rank += 3; });
        container.mainContext().save();
    }
    EXPECT_EQ(storedLiterals(path, "Note", unreadable), stored) << "saving other properties leaves them alone";
    EXPECT_EQ(storedLiterals(path, "Note", {"title", "rank"}), (QStringList{"'renamed'", "3"}));
    {
        // Setting the property itself writes it, even to the value it read as.
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        const auto note = container.mainContext().fetch<Note>().value(0);
        // The property already reads as high, so a save that skipped equal values would leave
        // 'urgent' in the file.
        note->setPriority(Priority::high);
        note->setKeywords({QStringLiteral("k")});
        container.mainContext().save();
    }
    // Compares priority and extra only. Extra was not set, so it still holds the planted JSON; the
    // keywords are read through the record below.
    EXPECT_EQ(storedLiterals(path, "Note", unreadable).mid(0, 2), (QStringList{"'high'", stored[1]}));
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    const auto note = container.mainContext().fetch<Note>().value(0);
    EXPECT_EQ(note->priority(), Priority::high);
    EXPECT_EQ(note->keywords(), QStringList{"k"});
    EXPECT_EQ(note->title(), "renamed");
}

TEST(ModelContext, UnreadableValuesAreLoggedOncePerRecordTypeAndProperty)
{
    using unreadable_log_test::Memo;
    TempDir dir;
    const QString path = dir.filePath("memos.store");
    // A schema of its own with Memo alone, which works because Memo has no relationship to another
    // class.
    const VersionedSchema schema{{1, 0, 0}, Schema::of<Memo>()};
    {
        ModelContainer container(schema, ModelConfiguration::file(path));
        for (int i = 0; i < 3; ++i)
            container.mainContext().insert(std::make_shared<Memo>());
        container.mainContext().save();
    }
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // The words urgent and secret double as markers: finding either in a warning would mean
        // that a stored value leaked into the log.
        db.exec("UPDATE Memo SET priority = 'urgent', extra = '[\"secret\"]'");
    }
    storeWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectStoreWarnings);
    // Three records with two unreadable properties, opened twice, make 12 bad values but may give
    // only 2 warnings. No property is read here, so the fetch itself has to report them.
    for (int round = 0; round < 2; ++round) {
        ModelContainer container(schema, ModelConfiguration::file(path));
        EXPECT_EQ(container.mainContext().fetch<Memo>().size(), 3);
    }
    // Restored before the checks, because a failed ASSERT returns from the test and would leave
    // the collector installed for the tests after it.
    qInstallMessageHandler(previous);

    const QStringList warnings = storeWarnings();
    ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    // The order of the two warnings follows the order in which Memo declares the properties.
    EXPECT_TRUE(warnings[0].contains("Memo.priority")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains("Memo.extra")) << warnings[1].toStdString();
    for (const auto& w : warnings)
        EXPECT_FALSE(w.contains("urgent") || w.contains("secret")) << "stored values stay out of the log";
}

TEST(ModelContext, InsertWritesEveryColumn)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        auto note = std::make_shared<Note>();
        container.mainContext().insert(note);
        note->setRank(4); // changed after the insert, before the save
        container.mainContext().save();
    }
    // Declared defaults and untouched values reach the file too; an empty
    // expectation means "any value but NULL".
    const QList<std::pair<QString, QString>> expected{{"id", ""}, {"title", "'Untitled'"}, {"rank", "4"},
        {"weight", "1.5"}, {"pinned", "1"}, {"createdAt", ""}, {"body", "NULL"}, {"attachment", "NULL"},
        {"priority", "'high'"}, {"extra", "NULL"}, {"keywords", "'[]'"}, {"folder", "NULL"}, {"label", "NULL"}};
    // Built in the order of the expectations, so index i means the same column in both lists.
    QStringList columns;
    for (const auto& [column, literal] : expected)
        columns << column;
    const QStringList stored = storedLiterals(path, "Note", columns);
    // Stops the test on a size mismatch, since the loop below indexes both lists.
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The id and the creation time have no fixed value to compare with, so being present is
        // enough.
        if (expected[i].second.isEmpty())
            EXPECT_NE(stored[i], "NULL") << expected[i].first.toStdString();
        else
            EXPECT_EQ(stored[i], expected[i].second) << expected[i].first.toStdString();
    }
}

// The same fetches must give the same answers from the file and from unsaved
// changes in memory.
TEST(ModelContext, FetchFiltersSortsAndPagesAlikeSavedAndUnsaved)
{
    // One million milliseconds is 1000 seconds after the epoch. The rows below lie 0 to 3 seconds
    // after it.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    struct Case {
        const char* name;
        FetchDescriptor<Note> descriptor;
        QStringList expected;
    };
    // Sorts by title unless told otherwise, so the expected lists have one definite order.
    auto sorted = [](std::optional<Predicate<Note>> p, QList<SortDescriptor<Note>> s = {{Note::titleKey}},
                      int offset = 0, std::optional<int> limit = {}) {
        // The descriptor's braces take the limit before the offset, the other way round from this
        // lambda's parameters.
        return FetchDescriptor<Note>{std::move(p), std::move(s), limit, offset};
    };
    // The answers follow from the rows below. The date range excludes t0+1 and includes t0+3,
    // which leaves cherry at 2 seconds and date at 3. Banana comes after apple, so titles sort
    // without regard to case; byte order would put the capital first. Reversed ranks run 3, 2, 2,
    // 1, and the title settles the tie between Banana and cherry. An empty search text matches no
    // record rather than all of them.
    const QList<Case> cases = {
        {"all, by title", sorted({}), {"apple", "Banana", "cherry", "date"}},
        {"equal", sorted(Note::rankKey == 2), {"Banana", "cherry"}},
        {"not equal", sorted(Note::rankKey != 2), {"apple", "date"}},
        {"range on dates", sorted(Note::createdAtKey > t0.addSecs(1) && Note::createdAtKey <= t0.addSecs(3)),
            {"cherry", "date"}},
        {"or and not", sorted(Note::titleKey == QStringLiteral("apple") || !(Note::rankKey >= 2)), {"apple"}},
        {"absent optional", sorted(Note::bodyKey == nullptr), {"apple", "cherry"}},
        {"present optional", sorted(Note::bodyKey != nullptr), {"Banana", "date"}},
        {"optional compared with a value", sorted(Note::bodyKey == std::optional<QString>(QStringLiteral("b"))),
            {"Banana"}},
        {"no to-one", sorted(Note::folderKey == nullptr), {"cherry", "date"}},
        {"contains ignores case", sorted(contains(Note::titleKey, QStringLiteral("AN"))), {"Banana"}},
        {"contains nothing matches nothing", sorted(contains(Note::titleKey, QString())), {}},
        {"enumeration", sorted(Note::priorityKey == Priority(Priority::low)), {"date"}},
        {"bool", sorted(Note::pinnedKey == false), {"cherry"}},
        {"reverse then title", sorted({}, {{Note::rankKey, SortOrder::reverse}, {Note::titleKey}}),
            {"date", "Banana", "cherry", "apple"}},
        {"offset and limit", sorted({}, {{Note::titleKey}}, 1, 2), {"Banana", "cherry"}},
        {"offset past the end", sorted({}, {{Note::titleKey}}, 9), {}},
    };

    // The saved round is answered from stored rows, the other from records that are still pending.
    // The case name and the round appear in the message, as both share one table.
    for (const bool saved : {true, false}) {
        ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
        auto& context = container.mainContext();
        auto folder = std::make_shared<Folder>();
        context.insert(folder);
        // Inserted in neither title nor rank order, so a fetch that forgot to sort would be
        // noticed.
        const struct {
            const char* title;
            qint64 rank;
            int seconds;
            std::optional<QString> body;
            bool hasFolder;
        } rows[] = {{"cherry", 2, 2, {}, false}, {"apple", 1, 0, {}, true}, {"date", 3, 3, QStringLiteral("d"), false},
            {"Banana", 2, 1, QStringLiteral("b"), true}};
        for (const auto& r : rows) {
            auto n = std::make_shared<Note>(QString::fromUtf8(r.title), r.rank);
            n->setCreatedAt(t0.addSecs(r.seconds));
            n->setBody(r.body);
            // Cherry alone is unpinned and date alone has low priority, so those two filters each
            // have exactly one match.
            n->setPinned(QString::fromUtf8(r.title) != "cherry");
            n->setPriority(QString::fromUtf8(r.title) == "date" ? Priority::low : Priority::high);
            if (r.hasFolder)
                n->setFolder(folder);
            context.insert(n);
        }
        if (saved)
            context.save();
        for (const Case& c : cases) {
            EXPECT_EQ(titles(context.fetch(c.descriptor)), c.expected) << c.name << (saved ? " (saved)" : " (unsaved)");
            // The count respects the page: offset 1 and limit 2 give 2 and not 4, and an offset of
            // 9 gives 0.
            EXPECT_EQ(context.fetchCount(c.descriptor), c.expected.size()) << c.name;
        }
        // Kept out of the table because the folder is created anew in each round.
        EXPECT_EQ(titles(context.fetch(sorted(Note::folderKey == folder))), (QStringList{"apple", "Banana"}));
    }
}

TEST(ModelContext, FetchSeesUnsavedChangesToSavedRecords)
{
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    auto a = std::make_shared<Note>(QStringLiteral("a"), 1);
    auto b = std::make_shared<Note>(QStringLiteral("b"), 1);
    context.insert(a);
    context.insert(b);
    context.save();

    a->setRank(5);
    context.remove(b);
    auto c = std::make_shared<Note>(QStringLiteral("c"), 1);
    context.insert(c);
    // In the stored rows a and b have rank 1, but a is now 5 and b is removed, while c exists in
    // memory alone. Asking the store without merging pending changes would give a and b.
    const FetchDescriptor<Note> rankOne{Note::rankKey == 1, {{Note::titleKey}}};
    EXPECT_EQ(titles(context.fetch(rankOne)), QStringList{"c"});
    EXPECT_EQ(context.fetchCount<Note>(), 2);
}

TEST(ModelContext, DeleteRulesCascadeAndNullify)
{
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    auto folder = std::make_shared<Folder>();
    auto label = std::make_shared<Label>();
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    auto c = std::make_shared<Note>(QStringLiteral("c"));
    folder->setNotes({a, b});
    label->setNotes({a, b, c});
    // The folder brings a and b along, and the label comes through them. The note c is in no
    // folder and is inserted by itself.
    context.insert(folder);
    context.insert(c);
    context.save();

    // Deleting a note only takes it out of its folder's list.
    context.remove(b);
    EXPECT_EQ(folder->notes(), QList<std::shared_ptr<Note>>{a});
    // The label's list shrinks from three to two as well, before anything is saved.
    EXPECT_EQ(label->notes().size(), 2);
    context.save();
    EXPECT_EQ(context.fetchCount<Folder>(), 1);

    // Nullify: the label goes, its notes stay without it.
    context.remove(label);
    // The link is cleared when the label is removed, not when the removal is saved.
    EXPECT_EQ(a->label(), nullptr);
    context.save();
    // These are a and c, as b was deleted above.
    EXPECT_EQ(context.fetchCount<Note>(), 2);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Note>{Note::labelKey != nullptr}), 0);

    // Cascade: the folder takes its notes with it.
    context.remove(folder);
    // The cascade marks the notes at once, without waiting for the save. The note c survives
    // because it belongs to no folder.
    EXPECT_TRUE(a->isDeleted());
    context.save();
    EXPECT_EQ(titles(context.fetch<Note>()), QStringList{"c"});
    EXPECT_EQ(context.fetchCount<Folder>(), 0);
}

TEST(ModelContext, ListsOfStoredRecordsLoadFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(path));
        auto folder = std::make_shared<Folder>();
        folder->setName(QStringLiteral("f"));
        folder->setNotes({std::make_shared<Note>(QStringLiteral("a")), std::make_shared<Note>(QStringLiteral("b"))});
        container.mainContext().insert(folder);
        container.mainContext().save();
    }
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    auto folder = context.fetch<Folder>().value(0);
    ASSERT_TRUE(folder);
    // Move one note away before the list was ever read, and add a new one.
    auto a = context.fetch(FetchDescriptor<Note>{Note::titleKey == QStringLiteral("a")}).value(0);
    a->setFolder(nullptr);
    auto c = std::make_shared<Note>(QStringLiteral("c"));
    c->setFolder(folder);
    // Reading the list now has to merge two sources: the file still says a and b, while the
    // pending changes take a out and add c.
    QStringList names = titles(folder->notes());
    names.sort();
    EXPECT_EQ(names, (QStringList{"b", "c"}));
    EXPECT_EQ(c->modelContext(), &context) << "relating a new record to a stored one inserts it";

    // Deleting a stored folder whose list was never read still cascades.
    context.save();
    // A fresh container has loaded neither the list nor its notes. The cascade has to find b and c
    // in the file, which leaves a, moved out of the folder before the save.
    ModelContainer again(notesSchema(), ModelConfiguration::file(path));
    auto& fresh = again.mainContext();
    fresh.remove(fresh.fetch<Folder>().value(0));
    fresh.save();
    EXPECT_EQ(titles(fresh.fetch<Note>()), QStringList{"a"});
}

TEST(ModelContext, RollbackRestoresTheSavedState)
{
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    auto folder = std::make_shared<Folder>();
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    folder->setNotes({a, b});
    context.insert(folder);
    context.save();

    int titleWrites = 0;
    // Counts one call for the edit and one for the rollback. A rollback that put the value back
    // without notifying would leave the count at 1 and observers showing the old edit.
    a->observationRegistrar().addObserver({Note::titleIndex}, [&](int) { ++titleWrites; });
    a->setTitle(QStringLiteral("changed"));
    a->setFolder(nullptr);
    context.remove(b);
    auto n = std::make_shared<Note>(QStringLiteral("new"));
    context.insert(n);
    EXPECT_TRUE(context.hasChanges());

    // Takes back four kinds of change at once: an edited value, a cut link, a deletion and an
    // insertion.
    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(a->title(), "a");
    EXPECT_EQ(titleWrites, 2) << "observers hear the restored value";
    EXPECT_EQ(a->folder(), folder);
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(b->folder(), folder);
    EXPECT_EQ(folder->notes().size(), 2);
    // The context lets go of the new note, though the test's own pointer keeps the object alive.
    EXPECT_EQ(n->modelContext(), nullptr);
    EXPECT_EQ(context.fetchCount<Note>(), 2);
}

TEST(ModelContext, SaveSignalsWhatChanged)
{
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    auto& context = container.mainContext();
    QSignalSpy contextSpy(&context, &ModelContext::didSave);
    QSignalSpy containerSpy(&container, &ModelContainer::didSave);
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    context.insert(a);
    context.insert(b);
    context.save();
    ASSERT_EQ(contextSpy.size(), 1);
    // Taking the signal out empties the spy, so each later size check counts only what has come
    // since.
    auto changes = contextSpy.takeFirst()[0].value<ModelChanges>();
    // The names form a set, so two inserted notes give a single entry.
    EXPECT_EQ(changes.entityNames, QSet<QString>{"Note"});
    EXPECT_EQ(changes.inserted.size(), 2);

    context.save(); // nothing to save, nothing said
    EXPECT_EQ(contextSpy.size(), 0);

    a->setTitle(QStringLiteral("a2"));
    context.remove(b);
    context.save();
    ASSERT_EQ(contextSpy.size(), 1);
    changes = contextSpy.takeFirst()[0].value<ModelChanges>();
    // Each record appears under one heading: a is updated and b deleted, and neither is repeated
    // elsewhere.
    EXPECT_EQ(changes.updated, QList<PersistentIdentifier>{a->persistentModelID()});
    EXPECT_EQ(changes.deleted, QList<PersistentIdentifier>{b->persistentModelID()});
    EXPECT_TRUE(changes.inserted.isEmpty());
    // This spy was not emptied, so it holds both saves that wrote something; the empty save in
    // between adds none.
    EXPECT_EQ(containerSpy.size(), 2);
}

TEST(ModelContext, SavesUnderAHoldAreInTheFileAtOnceAndToldOfWhenTheLastHoldEnds)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    // Reads through a separate connection, which sees committed rows only. That proves the save
    // reached the file even though no listener has heard of it.
    auto rowsInTheFile = [&] {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT count(*) FROM Note").getInt();
    };
    // What each listener heard, in order: the context's own signal, then the container's, save by save.
    QStringList heard;
    // Writes a save as inserted+updated~deleted-, so one new note reads "1+0~0-".
    auto describe = [](const ModelChanges& changes) {
        return QStringLiteral("%1+%2~%3-")
            .arg(changes.inserted.size())
            .arg(changes.updated.size())
            .arg(changes.deleted.size());
    };
    QObject::connect(&context, &ModelContext::didSave, &context,
        [&](const ModelChanges& changes) { heard << QStringLiteral("context ") + describe(changes); });
    QObject::connect(&container, &ModelContainer::didSave, &container,
        [&](const ModelChanges& changes) { heard << QStringLiteral("container ") + describe(changes); });

    auto a = std::make_shared<Note>(QStringLiteral("a"));
    {
        ModelContext::NotificationHold outer = context.holdNotifications();
        context.insert(a);
        context.save();
        EXPECT_EQ(rowsInTheFile(), 1) << "a held save is committed before anyone hears of it";
        {
            // Holds nest: the end of this inner one must not let the signals out while the outer
            // one lasts.
            ModelContext::NotificationHold inner = context.holdNotifications();
            a->setTitle(QStringLiteral("a2"));
            context.save();
        }
        EXPECT_TRUE(heard.isEmpty()) << "the outer hold still lasts: " << heard.join(u", ").toStdString();
        outer.release();
        // The two held saves stay two reports in their own order, each to the context first and
        // then to the container. They are not merged into one "1+1~0-".
        EXPECT_EQ(heard, (QStringList{"context 1+0~0-", "container 1+0~0-", "context 0+1~0-", "container 0+1~0-"}));
        heard.clear();
    } // a released hold ends once only

    // A listener that saves while the held saves are told of is told of its own save after them, none lost.
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    bool savedFromListener = false;
    QObject::connect(&context, &ModelContext::didSave, &context, [&](const ModelChanges&) {
        // The listener's own save sends the signal again. The exchange gives false the first time
        // and true from then on, so b is inserted once.
        if (std::exchange(savedFromListener, true))
            return;
        context.insert(b);
        context.save();
    });
    {
        // This hold is not released by hand; the end of the block delivers the held signal and so
        // starts the listener's save.
        ModelContext::NotificationHold hold = context.holdNotifications();
        a->setTitle(QStringLiteral("a3"));
        context.save();
    }
    // The nested save runs inside the context's signal for the held one, so both of its reports
    // stand between the context's and the container's report of the update. The recording listener
    // was connected first and therefore notes each signal before the saving one acts.
    EXPECT_EQ(heard, (QStringList{"context 0+1~0-", "context 1+0~0-", "container 1+0~0-", "container 0+1~0-"}));
    EXPECT_EQ(rowsInTheFile(), 2);
}

TEST(ModelContext, FailedSaveLeavesTheStoreAsItWas)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    auto kept = std::make_shared<Note>(QStringLiteral("kept"));
    context.insert(kept);
    context.save();
    {
        // The file refuses one particular row, after the others went in.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // The condition lets other titles pass, and the word refused is what the error text is
        // searched for below.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON Note WHEN NEW.title = 'boom' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    kept->setTitle(QStringLiteral("changed"));
    context.insert(std::make_shared<Note>(QStringLiteral("fine")));
    context.insert(std::make_shared<Note>(QStringLiteral("boom")));
    // Created after the first save, so it counts signals from the failing one only.
    QSignalSpy spy(&context, &ModelContext::didSave);
    try {
        context.save();
        FAIL() << "the save should fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind, StoreError::Kind::saveFailed);
        EXPECT_TRUE(e.errorDescription().contains("refused")) << e.errorDescription().toStdString();
    }
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(context.hasChanges()) << "the changes stay pending";

    // Neither the new title nor the row for "fine" may show here: the failed save has to undo what
    // it had already written.
    ModelContainer other(notesSchema(), ModelConfiguration::file(path));
    EXPECT_EQ(titles(other.mainContext().fetch<Note>()), QStringList{"kept"});

    // The statements that failed run again once the file takes what they write.
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("DROP TRIGGER refuse");
    }
    // No edit is repeated before this second attempt, so all three rows have to come from changes
    // that stayed pending.
    context.save();
    ModelContainer reopened(notesSchema(), ModelConfiguration::file(path));
    QStringList stored = titles(reopened.mainContext().fetch<Note>());
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"boom", "changed", "fine"}));
}

TEST(ModelContext, RecordsOfAnotherSchemaOrContextAreRefused)
{
    ModelContainer a(notesSchema(), ModelConfiguration::inMemory());
    ModelContainer b(notesSchema(), ModelConfiguration::inMemory());
    auto note = std::make_shared<Note>();
    a.mainContext().insert(note);
    // A record belongs to one context at a time, even when both containers use the same schema.
    EXPECT_THROW(b.mainContext().insert(note), StoreError);
    auto other = std::make_shared<Folder>();
    b.mainContext().insert(other);
    // A link across two contexts is refused when it is set, not first at the save.
    EXPECT_THROW(note->setFolder(other), StoreError);

    // Note refers to Folder and Label, which this schema lacks.
    EXPECT_THROW(Schema::of<Note>(), StoreError) << "a relationship to a class outside the schema";
}

// A page and a count that leave unsaved changes out agree with each other and with the file, whatever is
// pending: new records stay out, deleted ones stay in, changed ones sort and match by their saved values.
TEST(ModelContext, FetchOfSavedRecordsOnlyLeavesUnsavedChangesOut)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    QList<std::shared_ptr<Note>> saved;
    // Position i in the list holds rank i + 1, so the positions expected below are also the order
    // of the saved ranks.
    for (int rank = 1; rank <= 4; ++rank) {
        saved << std::make_shared<Note>(QStringLiteral("n%1").arg(rank), rank);
        context.insert(saved.last());
    }
    context.save();

    saved[0]->setRank(9); // n1 would sort last now
    saved[0]->setTitle(QStringLiteral("n1 renamed"));
    context.remove(saved[1]);
    // Rank 0 would put this note first if pending records were let in.
    context.insert(std::make_shared<Note>(QStringLiteral("new"), 0));
    ASSERT_TRUE(context.hasChanges());

    auto savedOnly = [](std::optional<Predicate<Note>> p, int offset = 0, std::optional<int> limit = {}) {
        FetchDescriptor<Note> d{std::move(p), {{Note::rankKey}}, limit, offset};
        d.includePendingChanges = false;
        return d;
    };
    struct Case {
        const char* name;
        FetchDescriptor<Note> descriptor;
        QList<int> expected; // positions in `saved`
    };
    // Position 0 is n1, saved with rank 1 and pending with 9, so it matches 1 and not 9. Position
    // 1 is removed but not yet saved as such, so it still fills its place on the first page.
    const QList<Case> cases = {
        {"everything, by saved rank", savedOnly({}), {0, 1, 2, 3}},
        {"matched by the saved value", savedOnly(Note::rankKey == 1), {0}},
        {"not by the unsaved one", savedOnly(Note::rankKey == 9), {}},
        {"first page", savedOnly({}, 0, 2), {0, 1}},
        {"second page", savedOnly({}, 2, 2), {2, 3}},
    };
    for (const Case& c : cases) {
        QList<std::shared_ptr<Note>> expected;
        for (int i : c.expected)
            expected << saved[i];
        // Compares shared pointers, so the fetch must hand out the instances the context already
        // has and not fresh copies.
        EXPECT_EQ(context.fetch(c.descriptor), expected) << c.name << ": the context's own instances";
        EXPECT_EQ(context.fetchCount(c.descriptor), c.expected.size()) << c.name;
    }
    // Selection and order go by the saved values, but the record itself still shows its pending
    // title.
    EXPECT_EQ(context.fetch(savedOnly({})).value(0)->title(), "n1 renamed") << "read as the context has it";
    // By pending rank: new is 0, n3 is 3, n4 is 4 and n1 is 9, while the removed n2 is gone.
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>{{}, {{Note::rankKey}}})),
        (QStringList{"new", "n3", "n4", "n1 renamed"}))
        << "the default still sees everything pending";
    EXPECT_TRUE(context.hasChanges()) << "reading changed nothing";
}

TEST(ModelContext, SavingSomeRecordsWritesTheirChangesAndLeavesTheRestPending)
{
    TempDir dir;
    const QString path = dir.filePath("notes.store");
    ModelContainer container(notesSchema(), ModelConfiguration::file(path));
    auto& context = container.mainContext();
    auto folder = std::make_shared<Folder>();
    folder->setName(QStringLiteral("f"));
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    folder->setNotes({a, b});
    context.insert(folder);
    context.save();
    // Opens a container of its own on each call, so it sees what is in the file and none of the
    // pending edits. A note in a folder reads "a2@f"; without a folder the title stands alone.
    auto stored = [&] {
        ModelContainer file(notesSchema(), ModelConfiguration::file(path));
        QStringList list;
        for (const auto& n : file.mainContext().fetch(FetchDescriptor<Note>{{}, {{Note::titleKey}}}))
            list << n->title() + (n->folder() ? u'@' + n->folder()->name() : QString());
        return list;
    };
    QSignalSpy saves(&container, &ModelContainer::didSave);

    a->setTitle(QStringLiteral("a2"));
    b->setTitle(QStringLiteral("b2"));
    // Both titles are changed, but only a is named, so the file must keep the old title of b.
    context.save(QList<std::shared_ptr<PersistentModel>>{a});
    EXPECT_EQ(stored(), (QStringList{"a2@f", "b@f"}));
    EXPECT_FALSE(context.hasChanges(*a));
    EXPECT_TRUE(context.hasChanges(*b));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.takeFirst()[0].value<ModelChanges>().updated, QList<PersistentIdentifier>{a->persistentModelID()});

    // A new record it links to comes along, as does one whose link it wrote through its own list.
    auto other = std::make_shared<Folder>();
    other->setName(QStringLiteral("g"));
    auto c = std::make_shared<Note>(QStringLiteral("c"));
    c->setFolder(other);
    context.insert(c);
    context.save(QList<std::shared_ptr<PersistentModel>>{c});
    EXPECT_EQ(stored(), (QStringList{"a2@f", "b@f", "c@g"}));
    auto d = std::make_shared<Note>(QStringLiteral("d"));
    // The note d is not inserted by hand. Setting the list gives it its link to the folder, and
    // saving the folder has to write it.
    other->setNotes({c, d});
    context.save(QList<std::shared_ptr<PersistentModel>>{other});
    EXPECT_EQ(stored(), (QStringList{"a2@f", "b@f", "c@g", "d@g"}));

    // A deletion is written whole: its cascades too.
    context.remove(folder);
    context.save(QList<std::shared_ptr<PersistentModel>>{folder});
    EXPECT_EQ(stored(), (QStringList{"c@g", "d@g"}));
    // The rename of b had been pending since the first partial save; deleting b with its folder
    // settles that too.
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(b->modelContext(), nullptr) << "b's own edit went with it";

    context.save(QList<std::shared_ptr<PersistentModel>>{a}); // nothing pending there: nothing said
    // One signal was taken out above. The three left come from saving c, the second folder and the
    // deletion; the last call adds none.
    EXPECT_EQ(saves.size(), 3);
}

// Undoing some records' changes brings back their saved values and the other ends of their links, and leaves
// every other pending change as it was.
TEST(ModelContext, UndoingSomeRecordsLeavesTheOtherPendingChanges)
{
    // Each case gets a new one, so a change that is not fully undone cannot reach the next case.
    struct Store {
        ModelContainer container{notesSchema(), ModelConfiguration::inMemory()};
        // Bound to the container declared above it; members are set up in the order of
        // declaration, so the container has to come first.
        ModelContext& context = container.mainContext();
        std::shared_ptr<Folder> f = std::make_shared<Folder>(), g = std::make_shared<Folder>();
        std::shared_ptr<Label> label = std::make_shared<Label>();
        std::shared_ptr<Note> a = std::make_shared<Note>(QStringLiteral("a")),
                              b = std::make_shared<Note>(QStringLiteral("b"));
        Store()
        {
            f->setName(QStringLiteral("f"));
            g->setName(QStringLiteral("g"));
            f->setNotes({a, b});
            // The label is not inserted itself but comes along through a, which the folder brings.
            label->setNotes({a});
            context.insert(f);
            context.insert(g);
            context.save();
            // Another screen's edit, pending throughout.
            b->setTitle(QStringLiteral("b, elsewhere"));
        }
        // Names a single record, although the change may have reached others through links and
        // cascades.
        void undo(const std::shared_ptr<PersistentModel>& record) { context.rollback({record}); }
        // Looks at both ends of each link, because restoring the note's side alone would leave the
        // lists of the folder or label wrong.
        void expectSavedState(const char* what)
        {
            EXPECT_EQ(a->title(), "a") << what;
            EXPECT_EQ(a->folder(), f) << what;
            EXPECT_EQ(a->label(), label) << what;
            EXPECT_FALSE(a->isDeleted()) << what;
            EXPECT_FALSE(f->isDeleted()) << what;
            QStringList inF = titles(f->notes());
            inF.sort();
            EXPECT_EQ(inF, (QStringList{"a", "b, elsewhere"})) << what;
            EXPECT_TRUE(g->notes().isEmpty()) << what;
            EXPECT_EQ(label->notes(), QList<std::shared_ptr<Note>>{a}) << what;
            EXPECT_FALSE(context.hasChanges(*a)) << what;
            EXPECT_EQ(b->title(), "b, elsewhere") << what << ": the other edit stays";
            EXPECT_TRUE(context.hasChanges(*b)) << what;
            EXPECT_EQ(context.fetchCount<Note>(), 2) << what;
            // Only g has no notes. Two would mean that the links to f were not restored, none that
            // a note was left behind in g.
            EXPECT_EQ(context.fetchCount(FetchDescriptor<Folder>{hasNone(Folder::notesKey)}), 1) << what;
        }
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<PersistentModel>(Store&)> change; // gives the record to undo
    };
    const QList<Case> cases = {
        {"a value",
            [](Store& s) {
                s.a->setTitle(QStringLiteral("a2"));
                return s.a;
            }},
        {"a move between folders",
            [](Store& s) {
                // With both lists in memory, the undo has to correct them as well as the note's
                // own link.
                s.f->notes(); // both lists read before the move
                s.g->notes();
                s.a->setFolder(s.g);
                return s.a;
            }},
        {"a folder's list replaced",
            [](Store& s) {
                // Replacing the list cuts the links of a and b and brings in a new note. Undoing
                // the folder must reverse all of it, yet keep the pending title of b.
                s.f->setNotes({std::make_shared<Note>(QStringLiteral("new"))});
                return s.f;
            }},
        {"a new note",
            [](Store& s) {
                auto n = std::make_shared<Note>(QStringLiteral("new"));
                // The links bring the note into the context without an insert. The undo has to
                // take it out of both the folder's and the label's list.
                n->setFolder(s.g);
                n->setLabel(s.label);
                return n;
            }},
        {"a note's deletion",
            [](Store& s) {
                s.context.remove(s.a);
                return s.a;
            }},
        {"a folder's deletion, with its notes",
            [](Store& s) {
                // The cascade deletes b along with a. Bringing b back must also keep the edit it
                // had before the deletion.
                s.context.remove(s.f);
                return s.f;
            }},
        {"a folder's deletion, undone from one of its notes",
            [](Store& s) {
                s.context.remove(s.f);
                // The record returned is a note, not the folder that was removed. Its saved link
                // needs the folder, so the folder has to return, and b with it.
                return s.a;
            }},
        {"a label's deletion, which let its notes go",
            [](Store& s) {
                // Removing the label clears the link held by a, so undoing the label must write to
                // that note as well.
                s.context.remove(s.label);
                return s.label;
            }},
        {"a deletion after an edit",
            [](Store& s) {
                // Both changes sit on one record, so a single undo must lift the deletion and
                // restore the title from before the edit.
                s.a->setTitle(QStringLiteral("a2"));
                s.context.remove(s.a);
                return s.a;
            }},
        {"two deletions that met",
            [](Store& s) {
                // The list is read first so that it is in memory for both removals. The note is
                // deleted by itself and the folder then takes b, yet undoing a has to restore all
                // three.
                s.f->notes();
                s.context.remove(s.a);
                s.context.remove(s.f);
                return s.a;
            }},
    };
    for (const Case& c : cases) {
        Store s;
        // Holds a shared pointer, which keeps the new note of one case alive after the context has
        // let it go.
        const auto record = c.change(s);
        s.undo(record);
        s.expectSavedState(c.name);
    }

    // Undone, the other edit saves alone.
    Store s;
    s.a->setTitle(QStringLiteral("a2"));
    s.undo(s.a);
    // With a back at its saved value, the title of b is what remains to write, and the save must
    // leave nothing pending.
    s.context.save();
    EXPECT_FALSE(s.context.hasChanges());
}
