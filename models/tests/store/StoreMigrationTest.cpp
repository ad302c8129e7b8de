/*
 * Checks what opening a store does when the file was written under another version of its schema.
 * Small model classes are declared once per version in separate namespaces, and a plan joins the
 * versions by lightweight and custom stages. The tests write a file with an old schema, close it,
 * and open it with a newer one, then look at the records, the backup copy and the log of stages
 * run. For failures, the file's hash is taken before and after, so that a refused or broken
 * migration can be seen to leave it as it was.
 */
#include "TestSupport.h"
#include "store/ModelContainer.h"
#include "store/Predicate.h"
#include "store/StoreError.h"
#include "transcripts/TranscriptionStatus.h"

#include <QCryptographicHash>
#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

using namespace orvix::store;
using orvix::test::TempDir;

// The file's own schemas and helpers, apart from those of the other schema tests built beside it.
namespace store_migration_test {

// Three versions of a small schema: 1 → 2 adds and removes properties and adds
// an entity (lightweight); 2 → 3 adds a property that a custom stage fills.
namespace v1 {
// Item and Shelf refer to each other, so one of them has to be declared ahead of its definition.
class Shelf;
// The starting point. The class names stay the same from one version's namespace to the next,
// which is how Item here and Item there are one entity; legacy exists in this version only.
class Item : public Model<Item> {
    ORVIX_MODEL(Item)
public:
    ORVIX_ATTRIBUTE(QString, title, setTitle)
    ORVIX_ATTRIBUTE(QString, legacy, setLegacy, "old")
    ORVIX_TO_ONE(Shelf, shelf, setShelf)
};
ORVIX_DEFINE_MODEL(Item)
class Shelf : public Model<Shelf> {
    ORVIX_MODEL(Shelf)
public:
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_TO_MANY(Item, items, setItems, .deleteRule = DeleteRule::cascade, .inverse = "shelf")
};
ORVIX_DEFINE_MODEL(Shelf)
} // namespace v1

namespace v2 {
class Shelf;
// Three properties are new here, each filled in its own way for existing records: count from a
// constant, stamp from an expression worked out for each record, and note with no default, so it
// is absent.
class Item : public Model<Item> {
    ORVIX_MODEL(Item)
public:
    ORVIX_ATTRIBUTE(QString, title, setTitle)
    ORVIX_ATTRIBUTE(qint64, count, setCount, 7)
    ORVIX_ATTRIBUTE(QUuid, stamp, setStamp, QUuid::createUuid())
    ORVIX_ATTRIBUTE(std::optional<QString>, note, setNote)
    ORVIX_TO_ONE(Shelf, shelf, setShelf)
};
ORVIX_DEFINE_MODEL(Item)
class Shelf : public Model<Shelf> {
    ORVIX_MODEL(Shelf)
public:
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_TO_MANY(Item, items, setItems, .deleteRule = DeleteRule::cascade, .inverse = "shelf")
};
ORVIX_DEFINE_MODEL(Shelf)
class Tag : public Model<Tag> {
    ORVIX_MODEL(Tag)
public:
    ORVIX_ATTRIBUTE(QString, label, setLabel)
};
ORVIX_DEFINE_MODEL(Tag)
} // namespace v2

namespace v3 {
class Shelf;
// Adds scope, whose default "shelved" is given to every migrated item first. The custom stage then
// corrects it for the items without a shelf.
class Item : public Model<Item> {
    ORVIX_MODEL(Item)
public:
    ORVIX_ATTRIBUTE(QString, title, setTitle)
    ORVIX_ATTRIBUTE(qint64, count, setCount, 7)
    ORVIX_ATTRIBUTE(QUuid, stamp, setStamp, QUuid::createUuid())
    ORVIX_ATTRIBUTE(std::optional<QString>, note, setNote)
    ORVIX_ATTRIBUTE(QString, scope, setScope, "shelved")
    ORVIX_TO_ONE(Shelf, shelf, setShelf)
};
ORVIX_DEFINE_MODEL(Item)
class Shelf : public Model<Shelf> {
    ORVIX_MODEL(Shelf)
public:
    ORVIX_ATTRIBUTE(QString, name, setName)
    ORVIX_TO_MANY(Item, items, setItems, .deleteRule = DeleteRule::cascade, .inverse = "shelf")
};
ORVIX_DEFINE_MODEL(Shelf)
using v2::Tag;
} // namespace v3

// One entity in two versions whose properties keep their names but change
// their types.
namespace retype1 {
// The defaults double as test data: a sample saved untouched holds "kept", 42, "completed" and
// "named", which the success case looks for after the migration.
class Sample : public Model<Sample> {
    ORVIX_MODEL(Sample)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, note, setNote, "kept")
    ORVIX_ATTRIBUTE(qint64, count, setCount, 42)
    ORVIX_ATTRIBUTE(QString, state, setState, "completed")
    ORVIX_ATTRIBUTE(std::optional<QString>, label, setLabel, "named")
};
ORVIX_DEFINE_MODEL(Sample)
} // namespace retype1

namespace retype2 {
// Four properties change type: note from required to optional, count from integer to real, state
// from text to an enumeration, and label from optional to required. Only the last two can meet a
// stored value that the new type cannot read.
class Sample : public Model<Sample> {
    ORVIX_MODEL(Sample)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(std::optional<QString>, note, setNote)
    ORVIX_ATTRIBUTE(double, count, setCount)
    ORVIX_ATTRIBUTE(orvix::TranscriptionStatus, state, setState)
    ORVIX_ATTRIBUTE(QString, label, setLabel)
};
ORVIX_DEFINE_MODEL(Sample)
} // namespace retype2

namespace {
const VersionedSchema kV1{{1, 0, 0}, Schema::of<v1::Item, v1::Shelf>()};
const VersionedSchema kV2{{2, 0, 0}, Schema::of<v2::Item, v2::Shelf, v2::Tag>()};
const VersionedSchema kV3{{3, 0, 0}, Schema::of<v3::Item, v3::Shelf, v3::Tag>()};

// The custom step of 2 → 3: loose items (no shelf) get the scope "loose".
MigrationPlan plan(QStringList& log, bool failAfterSaving = false)
{
    // The log is captured by reference, so it must outlive the plan and any container that runs
    // it. failAfterSaving is captured by value.
    return {{kV1, kV2, kV3},
        {MigrationStage::lightweight({1, 0, 0}, {2, 0, 0}),
            MigrationStage::custom(
                {2, 0, 0}, {3, 0, 0},
                [&log](ModelContext& context) {
                    // This callback runs while the data still has version 2's form, so it has to
                    // name v2::Item. The one after it sees migrated records and names v3::Item.
                    log << QStringLiteral("before 2→3: %1 items").arg(context.fetchCount<v2::Item>());
                },
                [&log, failAfterSaving](ModelContext& context) {
                    for (const auto& item : context.fetch(FetchDescriptor<v3::Item>{v3::Item::shelfKey == nullptr}))
                        item->setScope(QStringLiteral("loose"));
                    if (context.hasChanges())
                        context.save();
                    log << QStringLiteral("after 2→3");
                    // Thrown after the save on purpose: the failure test needs a stage whose work
                    // was already saved when it broke off.
                    if (failAfterSaving)
                        throw std::runtime_error("the disk is full");
                })}};
}

void writeVersion1Store(const QString& path)
{
    // Leaves three items: a and b on the shelf "top", and "loose one" on none. The container
    // closes when the function returns, so callers can hash the file or open it again.
    ModelContainer container(kV1, ModelConfiguration::file(path));
    auto& context = container.mainContext();
    auto shelf = std::make_shared<v1::Shelf>();
    shelf->setName(QStringLiteral("top"));
    for (const char* title : {"a", "b"}) {
        auto item = std::make_shared<v1::Item>();
        item->setTitle(QString::fromLatin1(title));
        // Setting the shelf is enough to bring the item along when the shelf is inserted below;
        // only the loose item needs an insertion of its own.
        item->setShelf(shelf);
    }
    auto loose = std::make_shared<v1::Item>();
    loose->setTitle(QStringLiteral("loose one"));
    context.insert(shelf);
    context.insert(loose);
    context.save();
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

TEST(StoreMigration, NewStoreStartsAtTheCurrentVersionWithoutStages)
{
    TempDir dir;
    QStringList log;
    // The path does not exist yet, so the store is created directly in version 3. Without older
    // data there is nothing to migrate or back up.
    ModelContainer container(kV3, plan(log), ModelConfiguration::file(dir.filePath("s.store")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(container.backupPath().isEmpty());
    EXPECT_EQ(container.mainContext().fetchCount<v3::Item>(), 0);
}

TEST(StoreMigration, OlderStoreRunsEveryStageInOrderAndKeepsACopy)
{
    TempDir dir;
    const QString path = dir.filePath("s.store");
    writeVersion1Store(path);
    QStringList log;
    {
        ModelContainer container(kV3, plan(log), ModelConfiguration::file(path));
        // The log proves the order: the count of 3 was taken after the step from 1 to 2 and before
        // the step to 3.
        EXPECT_EQ(log, (QStringList{"before 2→3: 3 items", "after 2→3"}));
        auto& context = container.mainContext();
        // Sorted by title, so the positions used below are fixed: a, b, then "loose one".
        const auto items = context.fetch(FetchDescriptor<v3::Item>{{}, {{v3::Item::titleKey}}});
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->title(), "a");
        EXPECT_EQ(items[0]->count(), 7) << "an added property takes its declared default";
        EXPECT_NE(items[0]->stamp(), items[1]->stamp()) << "each record gets a default of its own";
        EXPECT_FALSE(items[0]->stamp().isNull());
        EXPECT_EQ(items[0]->note(), std::nullopt);
        EXPECT_EQ(items[0]->scope(), "shelved");
        EXPECT_EQ(items[0]->shelf()->name(), "top");
        EXPECT_EQ(items[0]->shelf()->items().size(), 2);
        EXPECT_EQ(items[2]->title(), "loose one");
        // The custom stage changed this item alone; items[0] above, which has a shelf, kept the
        // default "shelved".
        EXPECT_EQ(items[2]->scope(), "loose");
        EXPECT_EQ(context.fetchCount<v3::Tag>(), 0);
        EXPECT_FALSE(container.backupPath().isEmpty());
    }
    // The copy is the version-1 store as it was.
    ModelContainer backup(kV1, ModelConfiguration::file(path + ".backup-1.0.0"));
    // The copy carries the version it was made from in its name. It opens under the first schema
    // without a plan and still has legacy, which version 2 dropped.
    EXPECT_EQ(backup.mainContext().fetchCount<v1::Item>(), 3);
    EXPECT_EQ(backup.mainContext().fetch<v1::Item>()[0]->legacy(), "old");

    // Opened again, the store is current: nothing runs.
    log.clear();
    ModelContainer again(kV3, plan(log), ModelConfiguration::file(path));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(again.mainContext().fetchCount<v3::Item>(), 3);
}

TEST(StoreMigration, FailedStageLeavesTheFileAsItWas)
{
    TempDir dir;
    const QString path = dir.filePath("s.store");
    writeVersion1Store(path);
    const QByteArray before = fileHash(path);
    QStringList log;
    try {
        ModelContainer container(kV3, plan(log, true), ModelConfiguration::file(path));
        // Reached only if the constructor did not throw. FAIL returns from the test, so the checks
        // after the catch are not run on a store that was migrated after all.
        FAIL() << "opening should fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind, StoreError::Kind::migrationFailed);
        const QString text = e.errorDescription();
        // The message names the stage that broke off, not the whole way from 1.0.0, and carries
        // the text of the exception thrown in the callback.
        EXPECT_TRUE(text.contains("from version 2.0.0 to 3.0.0")) << text.toStdString();
        EXPECT_TRUE(text.contains("the disk is full")) << text.toStdString();
        EXPECT_TRUE(text.contains("left unchanged")) << text.toStdString();
    }
    EXPECT_EQ(log.last(), "after 2→3") << "the stage ran and saved before failing";
    // The hash covers both stages: neither the finished step from 1 to 2 nor what the custom stage
    // saved has reached the original file.
    EXPECT_EQ(fileHash(path), before);
    ModelContainer old(kV1, ModelConfiguration::file(path));
    EXPECT_EQ(old.mainContext().fetchCount<v1::Item>(), 3);
}

TEST(StoreMigration, StoresThatCannotBeOpenedAreLeftAlone)
{
    TempDir dir;
    QStringList log;
    // A store written by a newer version of the application.
    const QString newer = dir.filePath("newer.store");
    {
        // Opening is enough to create a file marked as version 3. The container is closed at the
        // end of the block, before the hash is taken.
        ModelContainer container(kV3, plan(log), ModelConfiguration::file(newer));
    }
    const QByteArray newerHash = fileHash(newer);
    try {
        // This plan ends at version 2 and does not know 3.0.0, so the file is refused for its
        // version rather than migrated backwards.
        ModelContainer container(
            kV2, {{kV1, kV2}, {MigrationStage::lightweight({1, 0, 0}, {2, 0, 0})}}, ModelConfiguration::file(newer));
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind, StoreError::Kind::unknownVersion);
        EXPECT_TRUE(e.errorDescription().contains("3.0.0"));
    }
    EXPECT_EQ(fileHash(newer), newerHash);

    // A file that is not a store at all.
    const QString garbage = dir.filePath("garbage.store");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A run of the letter x lacks the header that begins every SQLite database. The inner
        // block closes the file, so the bytes are written out before it is hashed.
        f.write(QByteArray(4096, 'x'));
    }
    const QByteArray garbageHash = fileHash(garbage);
    try {
        ModelContainer container(kV3, plan(log), ModelConfiguration::file(garbage));
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind, StoreError::Kind::openFailed);
    }
    EXPECT_EQ(fileHash(garbage), garbageHash);
    EXPECT_TRUE(log.isEmpty());
}

TEST(StoreMigration, MissingStageIsAClearError)
{
    TempDir dir;
    const QString path = dir.filePath("s.store");
    writeVersion1Store(path);
    try {
        // All three versions are listed but only the first stage is given, so the chain stops at
        // 2.0.0.
        ModelContainer container(kV3, {{kV1, kV2, kV3}, {MigrationStage::lightweight({1, 0, 0}, {2, 0, 0})}},
            ModelConfiguration::file(path));
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.errorDescription().contains("no migration stage leads on from version 2.0.0"))
            << e.errorDescription().toStdString();
    }
    // Opening under the first schema shows that the step from 1 to 2, for which there was a stage,
    // was not left behind in the file either.
    ModelContainer old(kV1, ModelConfiguration::file(path));
    EXPECT_EQ(old.mainContext().fetchCount<v1::Item>(), 3);
}

// What the mapping does with a property that changes its type: a value that
// reads in the new type is kept (a column of another type is rebuilt in its
// new stored form); one that read only in the old type fails the migration,
// names what it could not carry, and leaves the file as it was.
TEST(StoreMigration, RetypedPropertiesKeepTheirValuesOrFailTheMigration)
{
    const VersionedSchema from{{1, 0, 0}, Schema::of<retype1::Sample>()};
    const VersionedSchema to{{2, 0, 0}, Schema::of<retype2::Sample>()};
    const MigrationPlan retypePlan{{from, to}, {MigrationStage::lightweight({1, 0, 0}, {2, 0, 0})}};
    const struct {
        const char* name;
        // Applied to a sample holding its defaults, before it is saved. Clearing label leaves
        // nothing for a required text, and "later" is no raw value of the status type.
        std::function<void(retype1::Sample&)> change;
        const char* failingProperty; // null: the migration succeeds
    } cases[] = {
        {"values every new type reads", [](retype1::Sample&) {}, nullptr},
        {"an absent optional value turned required", [](retype1::Sample& s) { s.setLabel(std::nullopt); }, "label"},
        {"an unknown raw value", [](retype1::Sample& s) { s.setState("later"); }, "state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.filePath("retype.store");
        // Declared outside the block because the id is needed after the old container is closed,
        // to find the record again or to look for it in the error text.
        QUuid id;
        {
            ModelContainer container(from, ModelConfiguration::file(path));
            auto sample = std::make_shared<retype1::Sample>();
            c.change(*sample);
            id = sample->id();
            container.mainContext().insert(sample);
            container.mainContext().save();
        }
        const QByteArray before = fileHash(path);
        if (!c.failingProperty) {
            ModelContainer container(to, retypePlan, ModelConfiguration::file(path));
            const auto samples = container.mainContext().fetch<retype2::Sample>();
            ASSERT_EQ(samples.size(), 1);
            EXPECT_EQ(samples[0]->id(), id);
            EXPECT_EQ(samples[0]->note(), QStringLiteral("kept")) << "required to optional";
            EXPECT_EQ(samples[0]->count(), 42.0) << "integer to real";
            EXPECT_EQ(samples[0]->state(), orvix::TranscriptionStatus::completed) << "text to raw value";
            EXPECT_EQ(samples[0]->label(), "named") << "optional to required";
            // Read past the model layer, since count() would return 42.0 either way. SQLite turns
            // 42.0 back into an integer in a column of integer affinity, so "real" shows that the
            // column itself was rebuilt.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            EXPECT_EQ(db.execAndGet("SELECT typeof(\"count\") FROM \"Sample\"").getString(), "real")
                << "a column of another type is rebuilt";
            continue;
        }
        try {
            ModelContainer container(to, retypePlan, ModelConfiguration::file(path));
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "the migration should fail";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind, StoreError::Kind::migrationFailed);
            const QString text = e.errorDescription();
            // The error has to lead to the very value: for the cleared label it contains
            // "Sample.label" and the id of the record concerned, written without braces.
            EXPECT_TRUE(text.contains(QStringLiteral("Sample.%1").arg(c.failingProperty))) << text.toStdString();
            EXPECT_TRUE(text.contains(id.toString(QUuid::WithoutBraces))) << text.toStdString();
        }
        EXPECT_EQ(fileHash(path), before);
        ModelContainer old(from, ModelConfiguration::file(path));
        EXPECT_EQ(old.mainContext().fetchCount<retype1::Sample>(), 1);
    }
}

} // namespace store_migration_test
