/*
 * Checks how records of the shared test schema behave on their own, with no container or context
 * opened. A record is built, its stored properties are read and written, and what follows from a
 * write is observed: stored values, equality, change notifications and the matching end of a
 * relationship. Each test makes its own records, so none depends on another or on the order they
 * run in.
 */
#include "store/StoreTestRecords.h"

#include "store/Observation.h"

#include <gtest/gtest.h>

using namespace storetest;

TEST(ModelRecord, NewRecordReadsDeclaredDefaultsAndItsArguments)
{
    // createdAt takes its default during construction, so a time read beforehand is a lower bound.
    // The comparison allows equality because both can fall within the same millisecond.
    const auto before = QDateTime::currentDateTimeUtc();
    auto note = std::make_shared<Note>(QStringLiteral("Shopping"), 3);
    EXPECT_EQ(note->title(), "Shopping");
    EXPECT_EQ(note->rank(), 3);
    EXPECT_FALSE(note->id().isNull());
    EXPECT_EQ(note->weight(), 1.5);
    EXPECT_TRUE(note->pinned());
    EXPECT_GE(note->createdAt(), before);
    EXPECT_EQ(note->body(), std::nullopt);
    EXPECT_EQ(note->priority(), Priority::high);
    EXPECT_TRUE(note->keywords().isEmpty());
    EXPECT_EQ(note->folder(), nullptr);
    EXPECT_EQ(note->modelContext(), nullptr);
    // Identity exists before any insertion: the primary key is already non-zero, and two records
    // that were never saved still differ.
    EXPECT_NE(note->persistentModelID().primaryKey, 0);
    EXPECT_NE(std::make_shared<Note>()->persistentModelID(), note->persistentModelID());
}

TEST(ModelRecord, MetadataListsPropertiesInOrderWithFreshDefaults)
{
    const auto a = Note::schemaMetadata();
    const auto b = Note::schemaMetadata();
    QStringList names;
    for (const auto& m : a)
        names << m.name;
    // Later checks reach into these lists by position, a[1] for title and a[6] for body, so a
    // property declared in between shifts them.
    EXPECT_EQ(names,
        (QStringList{"id", "title", "rank", "weight", "pinned", "createdAt", "body", "attachment", "priority", "extra",
            "keywords", "folder", "label"}));
    // Run-time defaults are made anew for every list.
    EXPECT_NE(std::any_cast<QUuid>(*a[0].defaultValue), std::any_cast<QUuid>(*b[0].defaultValue));
    EXPECT_EQ(std::any_cast<QString>(*a[1].defaultValue), "Untitled");
    EXPECT_FALSE(a[6].defaultValue.has_value()) << "an optional without a declared default has none";
    EXPECT_FALSE(a[0].relationship.has_value());
    // The to-many end declared with a rule carries it; the inverse is found from either side.
    const auto folder = Folder::schemaMetadata();
    ASSERT_TRUE(folder[2].relationship.has_value());
    EXPECT_EQ(folder[2].relationship->deleteRule, DeleteRule::cascade);
    EXPECT_EQ(folder[2].relationship->inverse, "folder");
    EXPECT_TRUE(folder[2].relationship->toMany);
    EXPECT_EQ(Note::entity().inverse(Note::folderIndex)->name, "notes");
}

TEST(ModelRecord, ConstructionFromBackingDataShowsStoredValues)
{
    auto stored = std::make_shared<Note>(QStringLiteral("Stored"), 9);
    stored->setBody(QStringLiteral("kept"));
    auto copy = Note::fromBackingData(stored->persistentBackingData());
    EXPECT_EQ(copy->title(), "Stored");
    EXPECT_EQ(copy->rank(), 9);
    EXPECT_EQ(copy->body(), "kept");
    EXPECT_EQ(copy->id(), stored->id());
    EXPECT_EQ(copy->persistentModelID(), stored->persistentModelID());
}

TEST(ModelRecord, EqualityFollowsTheRecordsOwnRule)
{
    auto a = std::make_shared<Note>(QStringLiteral("A"));
    auto b = std::make_shared<Note>(QStringLiteral("B"));
    EXPECT_FALSE(*a == *b);
    // Only the id is made to match; the titles stay "A" and "B", and the persistent identifiers
    // stay apart. Equality therefore rests on neither of those.
    b->setId(a->id());
    EXPECT_TRUE(*a == *b);
    EXPECT_NE(a->persistentModelID(), b->persistentModelID());
}

TEST(ModelRecord, TrackingFollowsEveryStoredPropertyADerivedOneReads)
{
    auto note = std::make_shared<Note>(QStringLiteral("A"), 1);
    int changes = 0;
    // The first lambda is run to record which properties it reads, the second on a later write to
    // one of them. The count is 0 after body, 1 after rank, and still 1 after title because the
    // tracking is spent.
    withObservationTracking([&] { (void)note->heading(); }, [&] { ++changes; });
    note->setBody(QStringLiteral("not read by heading"));
    EXPECT_EQ(changes, 0);
    note->setRank(2);
    EXPECT_EQ(changes, 1);
    note->setTitle(QStringLiteral("B")); // tracking fires once
    EXPECT_EQ(changes, 1);

    // A lasting observer hears each write of its property, after the write.
    QList<qint64> seen;
    // Reading rank inside the callback shows that the new value is already in place. Writes of 5
    // and 6 are collected, the title write between them is not heard, and 7 comes after the token
    // is removed.
    const int token = note->observationRegistrar().addObserver({Note::rankIndex}, [&](int) { seen << note->rank(); });
    note->setRank(5);
    note->setTitle(QStringLiteral("C"));
    note->setRank(6);
    note->observationRegistrar().removeObserver(token);
    note->setRank(7);
    EXPECT_EQ(seen, (QList<qint64>{5, 6}));
}

TEST(ModelRecord, ModifyWritesBackEvenWhenTheChangeThrows)
{
    auto note = std::make_shared<Note>();
    int writes = 0;
    note->observationRegistrar().addObserver({Note::keywordsIndex}, [&](int) { ++writes; });
    note->modify(Note::keywordsKey, [](QStringList& k) { k << "a"; });
    EXPECT_EQ(note->keywords(), QStringList{"a"});
    // The exception passes through modify, yet "b" stays in the list and the observer is told,
    // which makes two writes in all. A change that throws halfway is not rolled back.
    EXPECT_THROW(note->modify(Note::keywordsKey,
                     [](QStringList& k) {
                         k << "b";
                         throw std::runtime_error("abandoned");
                     }),
        std::runtime_error);
    EXPECT_EQ(note->keywords(), (QStringList{"a", "b"}));
    EXPECT_EQ(writes, 2);
}

TEST(ModelRecord, InversesStayInStepFromEitherEnd)
{
    auto inbox = std::make_shared<Folder>();
    auto archive = std::make_shared<Folder>();
    auto a = std::make_shared<Note>(QStringLiteral("a"));
    auto b = std::make_shared<Note>(QStringLiteral("b"));
    EXPECT_TRUE(inbox->notes().isEmpty()) << "an absent list reads as empty";

    a->setFolder(inbox);
    EXPECT_EQ(inbox->notes(), QList<std::shared_ptr<Note>>{a});

    inbox->setNotes({a, b, b}); // a set: the repeat is dropped
    EXPECT_EQ(inbox->notes().size(), 2);
    EXPECT_EQ(b->folder(), inbox);

    // Moving a note by its to-one end takes it out of the old list.
    b->setFolder(archive);
    EXPECT_EQ(inbox->notes(), QList<std::shared_ptr<Note>>{a});
    EXPECT_EQ(archive->notes(), QList<std::shared_ptr<Note>>{b});

    // Moving by the to-many end does the same.
    archive->setNotes({a, b});
    EXPECT_TRUE(inbox->notes().isEmpty());
    EXPECT_EQ(a->folder(), archive);

    // Emptying the list from the folder's side clears the to-one end of both notes that were in
    // it.
    archive->setNotes({});
    EXPECT_EQ(a->folder(), nullptr);
    EXPECT_EQ(b->folder(), nullptr);
}
