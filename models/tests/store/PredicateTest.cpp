/*
 * Checks that a predicate gives one answer whether it is turned into SQL, evaluated on records in
 * memory, or run on a store file opened afresh. Two fixtures save a known set of records to a
 * temporary file; the tests then change records without saving and compare fetches, counts and
 * direct evaluation with expected names. Saved-only fetches and second containers must go on
 * showing the file's state until save is called. Names are sorted before comparison, so the order
 * of fetched records plays no part.
 */
#include "store/StoreTestRecords.h"

#include "TestSupport.h"
#include "store/Predicate.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace storetest;
using orvix::test::TempDir;

namespace {

// Saved at the start of every case: folder A holds a1 and a2 (a1 labelled), B none, C holds c1 (labelled);
// label "red" holds a1 and c1, label "blue" none.
struct RelatedRecordsStore {
    // The members depend on each other in this order: the path needs the directory, the container
    // needs the path, and the context is a reference into the container. Destruction runs
    // backwards, so the container is gone before the directory is.
    TempDir dir;
    QString path = dir.filePath("related.store");
    ModelContainer container{notesSchema(), ModelConfiguration::file(path)};
    ModelContext& context = container.mainContext();
    QHash<QString, std::shared_ptr<Folder>> folders;
    QHash<QString, std::shared_ptr<Note>> notes;
    QHash<QString, std::shared_ptr<Label>> labels;

    RelatedRecordsStore()
    {
        for (const char* name : {"A", "B", "C"}) {
            auto folder = std::make_shared<Folder>();
            folder->setName(QString::fromLatin1(name));
            context.insert(folder);
            folders.insert(folder->name(), folder);
        }
        for (const char* name : {"red", "blue"}) {
            auto label = std::make_shared<Label>();
            label->setText(QString::fromLatin1(name));
            context.insert(label);
            labels.insert(label->text(), label);
        }
        // A null label means the note gets none, as with a2.
        const struct {
            const char* title;
            const char* folder;
            const char* label;
        } rows[] = {{"a1", "A", "red"}, {"a2", "A", nullptr}, {"c1", "C", "red"}};
        for (const auto& row : rows) {
            auto note = std::make_shared<Note>(QString::fromLatin1(row.title));
            // The notes are not inserted by hand. Joining a folder that is already in the context
            // is what brings them in, and the save below then stores them too.
            note->setFolder(folders.value(QString::fromLatin1(row.folder)));
            if (row.label)
                note->setLabel(labels.value(QString::fromLatin1(row.label)));
            notes.insert(note->title(), note);
        }
        context.save();
    }
};

template <class M>
QStringList namesOf(const QList<std::shared_ptr<M>>& records)
{
    // Serves folders and labels only: whatever is not a Folder is asked for text(). The choice has
    // to be made at compile time, because neither type needs to have the other's accessor.
    QStringList names;
    for (const auto& r : records) {
        if constexpr (std::is_same_v<M, Folder>)
            names << r->name();
        else
            names << r->text();
    }
    names.sort();
    return names;
}

// What the predicate says of each record in memory, over every record the context holds.
template <class M>
QStringList evaluatedOver(ModelContext& context, const Predicate<M>& predicate)
{
    QList<std::shared_ptr<M>> matching;
    // Fetching without a predicate leaves all the filtering to evaluate, so this answer owes
    // nothing to the SQL made from the predicate. Pending changes are included, as the
    // descriptor's default has it.
    for (const auto& r : context.fetch<M>()) {
        if (predicate.expression.evaluate(*r))
            matching.append(r);
    }
    return namesOf(matching);
}

// The SQL answer, the in-memory answer and the saved-only answer of one predicate in one state of the store,
// checked against each other and against what the case expects.
template <class M>
void expectAgreement(RelatedRecordsStore& s, const Predicate<M>& predicate, const QStringList& expected,
    const QStringList& expectedSaved, const std::string& what)
{
    // The live context is asked three ways with its unsaved changes: by evaluation, by fetch and
    // by count. The count is checked separately because it returns a number without handing over
    // records.
    const QStringList inMemory = evaluatedOver(s.context, predicate);
    EXPECT_EQ(inMemory, expected) << what << ": in memory";
    EXPECT_EQ(namesOf(s.context.fetch(FetchDescriptor<M>{predicate})), expected) << what << ": fetched";
    EXPECT_EQ(s.context.fetchCount(FetchDescriptor<M>{predicate}), expected.size()) << what << ": counted";

    FetchDescriptor<M> savedOnly{predicate};
    // With pending changes left out, the same context must answer as the file does, even though it
    // holds changed records in memory.
    savedOnly.includePendingChanges = false;
    EXPECT_EQ(namesOf(s.context.fetch(savedOnly)), expectedSaved) << what << ": saved only";
    EXPECT_EQ(s.context.fetchCount(savedOnly), expectedSaved.size()) << what << ": saved only, counted";
    // A second container on the same path knows nothing of the first one's unsaved changes, so it
    // shows what is really in the file. It is opened anew on each call.
    ModelContainer file(notesSchema(), ModelConfiguration::file(s.path));
    EXPECT_EQ(namesOf(file.mainContext().fetch(FetchDescriptor<M>{predicate})), expectedSaved) << what << ": file";
    EXPECT_EQ(evaluatedOver(file.mainContext(), predicate), expectedSaved) << what << ": file, in memory";
}

} // namespace

// "Has at least one related record" and its negation give the same answer in SQL and in memory, over saved
// records and over unsaved changes of either end; once the changes are saved, SQL alone gives what memory gave.
TEST(Predicate, RelatedRecordsAreCountedAlikeInSqlAndInMemory)
{
    // One change to the freshly saved store, and the names expected afterwards. The lists must be
    // written in sorted order, since they are compared with the sorted output of namesOf.
    struct Case {
        const char* name;
        std::function<void(RelatedRecordsStore&)> change;
        QStringList foldersWithNotes;
        QStringList labelsInUse;
    };
    // These hold for every case, because no change is saved until the expectations have been
    // checked.
    const QStringList savedWithNotes{"A", "C"}, savedInUse{"red"};
    const QList<Case> cases = {
        {"saved only", [](RelatedRecordsStore&) {}, {"A", "C"}, {"red"}},
        {"a new note in the empty folder",
            [](RelatedRecordsStore& s) {
                auto note = std::make_shared<Note>(QStringLiteral("b1"));
                note->setFolder(s.folders["B"]);
            },
            {"A", "B", "C"}, {"red"}},
        {"the only note of a folder deleted", [](RelatedRecordsStore& s) { s.context.remove(s.notes["c1"]); }, {"A"},
            {"red"}},
        {"a note deleted, its folder keeps another", [](RelatedRecordsStore& s) { s.context.remove(s.notes["a1"]); },
            {"A", "C"}, {"red"}},
        {"the only note moved to the empty folder",
            [](RelatedRecordsStore& s) {
                // C loses its only note and B gains one, so folders with notes go from A, C to A,
                // B. Label red keeps a1 while blue gains c1, so both labels are in use.
                s.notes["c1"]->setFolder(s.folders["B"]);
                s.notes["c1"]->setLabel(s.labels["blue"]);
            },
            {"A", "B"}, {"blue", "red"}},
        {"a folder's list emptied through the folder", [](RelatedRecordsStore& s) { s.folders["A"]->setNotes({}); },
            {"C"}, {"red"}},
        {"a new folder with a new note",
            [](RelatedRecordsStore& s) {
                auto folder = std::make_shared<Folder>();
                folder->setName(QStringLiteral("D"));
                // Only the folder is inserted; the note d1 comes in through the list. D must count
                // as having notes although neither record has ever been saved.
                folder->setNotes({std::make_shared<Note>(QStringLiteral("d1"))});
                s.context.insert(folder);
            },
            {"A", "C", "D"}, {"red"}},
        {"a new empty folder",
            [](RelatedRecordsStore& s) {
                auto folder = std::make_shared<Folder>();
                folder->setName(QStringLiteral("E"));
                s.context.insert(folder);
            },
            {"A", "C"}, {"red"}},
        {"a folder deleted with its notes", [](RelatedRecordsStore& s) { s.context.remove(s.folders["A"]); }, {"C"},
            {"red"}},
        {"a label deleted, its notes let go", [](RelatedRecordsStore& s) { s.context.remove(s.labels["red"]); },
            {"A", "C"}, {}},
        {"a note's own value changed", [](RelatedRecordsStore& s) { s.notes["c1"]->setTitle(QStringLiteral("c")); },
            {"A", "C"}, {"red"}},
        {"a new note put in a folder and deleted again",
            [](RelatedRecordsStore& s) {
                // The note enters the context through folder B and leaves it before any save. B
                // must then read as empty again, with no trace of the note that came and went.
                auto note = std::make_shared<Note>(QStringLiteral("b1"));
                note->setFolder(s.folders["B"]);
                s.context.remove(note);
            },
            {"A", "C"}, {"red"}},
    };

    for (const Case& c : cases) {
        // Every case starts from its own store and file, so no change carries over to the next.
        RelatedRecordsStore s;
        c.change(s);
        // The negations: every record still here that the case does not list.
        QStringList foldersWithout = namesOf(s.context.fetch<Folder>());
        // When c1 moves to B, the folders A, B, C less the listed A, B leave C. A deleted record
        // is in neither list: once label red is removed, only blue remains and counts as unused.
        foldersWithout.removeIf([&](const QString& n) { return c.foldersWithNotes.contains(n); });
        QStringList labelsUnused = namesOf(s.context.fetch<Label>());
        labelsUnused.removeIf([&](const QString& n) { return c.labelsInUse.contains(n); });

        const std::string name = c.name;
        expectAgreement(s, hasAny(Folder::notesKey), c.foldersWithNotes, savedWithNotes, name + ", folders with notes");
        expectAgreement(s, hasNone(Folder::notesKey), foldersWithout, {"B"}, name + ", folders without notes");
        expectAgreement(s, hasAny(Label::notesKey), c.labelsInUse, savedInUse, name + ", labels in use");
        expectAgreement(s, hasNone(Label::notesKey), labelsUnused, {"blue"}, name + ", unused labels");
        // A drops out in the two cases that empty or delete it, while the saved answer remains A
        // throughout. Joining the relationship test to a name comparison shows that the two
        // conditions work within one query.
        QStringList aWithNotes = c.foldersWithNotes.contains("A") ? QStringList{"A"} : QStringList{};
        expectAgreement(s, hasAny(Folder::notesKey) && Folder::nameKey == QStringLiteral("A"), aWithNotes, {"A"},
            name + ", combined with a value");

        // Saved, the file alone gives what memory gave.
        const QStringList before = evaluatedOver(s.context, hasAny(Folder::notesKey));
        s.context.save();
        ModelContainer file(notesSchema(), ModelConfiguration::file(s.path));
        EXPECT_EQ(namesOf(file.mainContext().fetch(FetchDescriptor<Folder>{hasAny(Folder::notesKey)})), before)
            << name << ", after saving";
    }
}

TEST(Predicate, RelatedRecordsOfAnEndWithoutAnInverseAreRefused)
{
    // Note's to-one ends are not to-many lists; a predicate built by hand over one is refused, not guessed.
    ModelContainer container(notesSchema(), ModelConfiguration::inMemory());
    container.mainContext().insert(std::make_shared<Note>());
    container.mainContext().save();
    // The expression is filled in directly because hasAny is used with to-many keys, and
    // folderIndex is a to-one end. The refusal comes as a StoreError when the fetch runs, not when
    // the predicate is built.
    Predicate<Note> byHand{{PredicateExpression::Op::hasRelated, Note::folderIndex, {}, {}}};
    EXPECT_THROW(container.mainContext().fetch(FetchDescriptor<Note>{byHand}), StoreError);
}

namespace {

// Saved at the start: notes n0…n199 of rank i; every third has no body, the others "b0"…"b4" by i mod 5; the
// odd ones lie in folder A.
struct ListedValuesStore {
    TempDir dir;
    QString path = dir.filePath("listed.store");
    ModelContainer container{notesSchema(), ModelConfiguration::file(path)};
    ModelContext& context = container.mainContext();
    std::shared_ptr<Folder> folder = std::make_shared<Folder>();
    // Kept in order of creation, so notes[i] is the note of rank i and a rule on the index
    // describes the record.
    QList<std::shared_ptr<Note>> notes;

    ListedValuesStore()
    {
        context.insert(folder);
        for (int i = 0; i < 200; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("n%1").arg(i), i);
            // For example, n4 has body "b4" and no folder, n7 has body "b2" and lies in the
            // folder, and n9 has no body but lies in the folder.
            if (i % 3 != 0)
                note->setBody(QStringLiteral("b%1").arg(i % 5));
            if (i % 2 == 1)
                note->setFolder(folder);
            context.insert(note);
            notes.append(note);
        }
        context.save();
    }

    // Works out the expected titles from the index alone, without a predicate. Sorting is by text,
    // so "n10" comes before "n2", just as in noteTitles.
    QStringList titlesWhere(const std::function<bool(int)>& rule) const
    {
        QStringList titles;
        for (int i = 0; i < notes.size(); ++i) {
            if (rule(i))
                titles.append(notes[i]->title());
        }
        titles.sort();
        return titles;
    }
};

QStringList noteTitles(const QList<std::shared_ptr<Note>>& records)
{
    QStringList titles;
    for (const auto& r : records)
        titles.append(r->title());
    titles.sort();
    return titles;
}

QStringList noteTitlesInMemory(ModelContext& context, const Predicate<Note>& predicate)
{
    QList<std::shared_ptr<Note>> matching;
    for (const auto& r : context.fetch<Note>()) {
        if (predicate.expression.evaluate(*r))
            matching.append(r);
    }
    return noteTitles(matching);
}

} // namespace

// A list of values answers alike in SQL (saved records, a store opened afresh) and in memory, and so does its
// negation, whatever the values' type, with nothing among the values or the records, and for lists longer than
// SQLite's limit of bound values.
TEST(Predicate, ListedValuesMatchAlikeInSqlAndInMemory)
{
    ListedValuesStore s;
    QList<QUuid> someIds, manyIds;
    for (int i : {4, 9, 120, 121, 199})
        someIds.append(s.notes[i]->id());
    for (int i = 0; i < 40000; ++i)
        manyIds.append(QUuid::createUuid());
    // The 150 known ids go into the middle of the 40,000 unknown ones, so the matches lie at
    // neither end of the list. With 40,150 values it is too long to bind each one as a parameter
    // of its own.
    for (int i = 50; i < 200; ++i)
        manyIds.insert(manyIds.size() / 2, s.notes[i]->id());
    QList<qint64> firstHundredRanks;
    // Counted down from 99, so the list is not in the order the records were made.
    for (qint64 r = 99; r >= 0; --r)
        firstHundredRanks.append(r);
    QList<double> weights;
    // The values run from 1.5 to 100.5. Each note keeps the default weight of 1.5, so the first
    // value alone matches them all.
    for (int k = 0; k < 100; ++k)
        weights.append(1.5 + k);

    // expected is given the index of a note, not the note, and says whether the predicate should
    // match it.
    struct Case {
        const char* name;
        Predicate<Note> predicate;
        std::function<bool(int)> expected;
    };
    const QList<Case> cases = {
        {"a few ids", isIn(Note::idKey, someIds),
            [](int i) {
                return QList<int>{4, 9, 120, 121, 199}.contains(i);
            }},
        {"150 ids among 40,000 unknown ones", isIn(Note::idKey, manyIds), [](int i) { return i >= 50; }},
        {"ranks, one unknown", isIn(Note::rankKey, QList<qint64>{3, 7, 500}), [](int i) { return i == 3 || i == 7; }},
        {"a hundred ranks", isIn(Note::rankKey, firstHundredRanks), [](int i) { return i < 100; }},
        {"a body", isIn(Note::bodyKey, {std::optional<QString>(QStringLiteral("b1"))}),
            [](int i) { return i % 3 != 0 && i % 5 == 1; }},
        {"a body or none", isIn(Note::bodyKey, {std::nullopt, std::optional<QString>(QStringLiteral("b2"))}),
            [](int i) { return i % 3 == 0 || i % 5 == 2; }},
        {"only none", isIn(Note::bodyKey, {std::nullopt}), [](int i) { return i % 3 == 0; }},
        {"an empty list", isIn(Note::idKey, QList<QUuid>{}), [](int) { return false; }},
        {"a folder", isIn(Note::folderKey, {s.folder}), [](int i) { return i % 2 == 1; }},
        {"a hundred weights, bound one by one", isIn(Note::weightKey, weights), [](int) { return true; }},
        {"with another condition", isIn(Note::rankKey, firstHundredRanks) && Note::folderKey == nullptr,
            [](int i) { return i < 100 && i % 2 == 0; }},
    };

    ModelContainer reopened(notesSchema(), ModelConfiguration::file(s.path));
    for (const Case& c : cases) {
        const QStringList expected = s.titlesWhere(c.expected);
        // A missing body is the hard part. In plain SQL, NOT (NULL IN ('b1')) is NULL and would
        // drop the row, but here n3, which has no body, must appear in the negation of "a body".
        const QStringList expectedNot = s.titlesWhere([&](int i) { return !c.expected(i); });
        const Predicate<Note> negated = !c.predicate;
        EXPECT_EQ(noteTitlesInMemory(s.context, c.predicate), expected) << c.name << ": in memory";
        EXPECT_EQ(noteTitlesInMemory(s.context, negated), expectedNot) << c.name << ": negated, in memory";
        // The first context already holds the records in memory, while the other had to read them
        // from the file. Both must give the same titles and counts.
        for (ModelContext* context : {&s.context, &reopened.mainContext()}) {
            EXPECT_EQ(noteTitles(context->fetch(FetchDescriptor<Note>{c.predicate})), expected) << c.name;
            EXPECT_EQ(context->fetchCount(FetchDescriptor<Note>{c.predicate}), expected.size()) << c.name;
            EXPECT_EQ(noteTitles(context->fetch(FetchDescriptor<Note>{negated})), expectedNot) << c.name << ": negated";
        }
    }
}

// Unsaved changes answer by their new values, saved-only fetches by the file's.
TEST(Predicate, ListedValuesSeeUnsavedChangesUnlessLeftOut)
{
    ListedValuesStore s;
    // Rank 1000 is set but not saved, so n3 matches the list by 1000 in memory and by 3 in the
    // file. The added note has rank 1001 in memory only, which is why the saved-only fetch returns
    // n3 alone.
    s.notes[3]->setRank(1000);
    auto added = std::make_shared<Note>(QStringLiteral("new"), 1001);
    s.context.insert(added);
    const Predicate<Note> listed = isIn(Note::rankKey, QList<qint64>{3, 1000, 1001});

    EXPECT_EQ(noteTitles(s.context.fetch(FetchDescriptor<Note>{listed})), (QStringList{"n3", "new"}));
    FetchDescriptor<Note> savedOnly{listed};
    savedOnly.includePendingChanges = false;
    EXPECT_EQ(noteTitles(s.context.fetch(savedOnly)), QStringList{"n3"});
    EXPECT_EQ(s.context.fetchCount(savedOnly), 1);
}
