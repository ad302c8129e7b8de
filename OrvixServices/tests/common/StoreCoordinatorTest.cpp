/*
 * Opens real store files in temporary folders to check how the coordinator names, opens, migrates
 * and shares a store. Most steps go through modelContainer().mainContext(), and a coordinator is
 * closed and another opened on the same location to see what reached the disk. When opening fails,
 * loadError() is set and the container lives in memory only, so callers can go on working while
 * the file stays as it was.
 */
#include "common/StoreCoordinator.h"

#include "providers/CustomAIModel.h"

#include "TestSupport.h"
#include "store/Predicate.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;

namespace coordinatortest {
class Entry : public Model<Entry> {
    ORVIX_MODEL(Entry)
public:
    ORVIX_ATTRIBUTE(QString, text, setText)
};
ORVIX_DEFINE_MODEL(Entry)
} // namespace coordinatortest

namespace {
using coordinatortest::Entry;
// Both versions hold the same model and differ only in their number, so the outcome of a migration
// between them depends on the plan's stage alone.
const VersionedSchema kV1{{1, 0, 0}, Schema::of<Entry>()};
const VersionedSchema kV2{{2, 0, 0}, Schema::of<Entry>()};
} // namespace

// The name changes only when "dev" is a whole part between dots, wherever it stands:
// "com.brentavox.dev.orvix" gives orvix.dev.store, but "orvixdev" does not count. An empty
// identifier gets the plain name.
TEST(StoreCoordinator, StoreFileNameFollowsTheBundleIdentifier)
{
    const struct {
        const char* identifier;
        const char* file;
    } cases[] = {
        {"com.brentavox.orvix", "orvix.store"},
        {"com.brentavox.orvix.dev", "orvix.dev.store"},
        {"com.brentavox.dev.orvix", "orvix.dev.store"},
        {"com.brentavox.orvixdev", "orvix.store"},
        {"", "orvix.store"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreCoordinator::storeFileName(QString::fromLatin1(c.identifier)), c.file) << c.identifier;
}

TEST(StoreCoordinator, OpensTheStoreInTheDataFolderAndKeepsChangesUntilSaved)
{
    orvix::test::TempDir dir;
    const StoreCoordinator::Location location{dir.filePath("Orvix"), "com.brentavox.orvix"};
    {
        // The inner scope destroys this coordinator before the store is opened again, so what the
        // second one reads can only come from the file. The Orvix folder is not made by the test.
        StoreCoordinator coordinator(kV1, {{kV1}, {}}, location);
        EXPECT_FALSE(coordinator.loadError());
        EXPECT_EQ(coordinator.storePath(), dir.filePath("Orvix/orvix.store"));
        auto& context = coordinator.modelContainer().mainContext();
        auto kept = std::make_shared<Entry>();
        kept->setText("saved");
        context.insert(kept);
        context.save();
        // Inserted after the save and never saved itself, so it must be gone with the context.
        auto unsaved = std::make_shared<Entry>();
        unsaved->setText("never saved");
        context.insert(unsaved);
    }
    StoreCoordinator again(kV1, {{kV1}, {}}, location);
    const auto entries = again.modelContainer().mainContext().fetch<Entry>();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "saved");
}

TEST(StoreCoordinator, FailedMigrationIsReportedAndTheFileKept)
{
    orvix::test::TempDir dir;
    const StoreCoordinator::Location location{dir.path(), "com.brentavox.orvix.dev"};
    {
        // Writes a version 1 store with one entry, which the failing migration below must not
        // touch.
        StoreCoordinator first(kV1, {{kV1}, {}}, location);
        auto entry = std::make_shared<Entry>();
        entry->setText("precious");
        first.modelContainer().mainContext().insert(entry);
        first.modelContainer().mainContext().save();
    }
    // The only stage, from 1.0.0 to 2.0.0, throws, so opening the version 1 file as version 2 has
    // to fail part of the way through the migration.
    const MigrationPlan failing{{kV1, kV2}, {MigrationStage::custom({1, 0, 0}, {2, 0, 0}, {}, [](ModelContext&) {
                                    throw std::runtime_error("stage broke");
                                })}};
    QString printed;
    QTextStream out(&printed);
    StoreCoordinator coordinator(kV2, failing, location, &out);
    ASSERT_TRUE(coordinator.loadError());
    EXPECT_TRUE(coordinator.loadError()->startsWith("Could not create ModelContainer: The store at "));
    // The error and its cause, level by level.
    EXPECT_TRUE(printed.contains("— NSError level 0 —\ndomain: orvix.store\n")) << printed.toStdString();
    // The exception thrown in the stage appears as the cause beneath the store's own error: domain
    // std, code 0 and its what() text as the description.
    EXPECT_TRUE(printed.contains("— NSError level 1 —\ndomain: std\ncode: 0\ndesc: stage broke\nuserInfo: {}"))
        << printed.toStdString();
    EXPECT_FALSE(printed.contains("level 2"));

    // The application still has a (memory-only) container to work with...
    auto& context = coordinator.modelContainer().mainContext();
    // Zero entries, although the file holds one, shows that this container is not backed by the
    // file.
    EXPECT_EQ(context.fetchCount<Entry>(), 0);
    // ...and the file still holds the user's data at its old version.
    StoreCoordinator old(kV1, {{kV1}, {}}, location);
    // Opening with the version 1 schema works only if the failed migration left the stored version
    // unchanged.
    EXPECT_FALSE(old.loadError());
    EXPECT_EQ(old.modelContainer().mainContext().fetch<Entry>().value(0)->text(), "precious");
    EXPECT_TRUE(QFile::exists(dir.filePath("orvix.dev.store")));
}

TEST(StoreCoordinator, TheApplicationStoreOpensAtTheCurrentVersionAndIsSharedOnceInstalled)
{
    orvix::test::TempDir dir;
    // Must come before the location is computed, so that it lies in the temporary directory. The
    // ASSERT below ends the test before a store is opened anywhere else.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const auto location = StoreCoordinator::Location::current();
    ASSERT_TRUE(location.directory.startsWith(dir.path())) << location.directory.toStdString();

    const std::unique_ptr<StoreCoordinator> opened = StoreCoordinator::openApplicationStore();
    StoreCoordinator& coordinator = *opened;
    {
        // The coordinator is shared only while this Scope lives; the check after the block finds
        // nothing installed, though the coordinator itself is still open and usable.
        SharedInstance<StoreCoordinator>::Scope installed(coordinator);
        EXPECT_EQ(&StoreCoordinator::shared(), &coordinator);
    }
    EXPECT_FALSE(SharedInstance<StoreCoordinator>::isInstalled());
    EXPECT_FALSE(coordinator.loadError()) << coordinator.loadError().value_or("").toStdString();
    EXPECT_EQ(coordinator.storePath(),
        QDir(location.directory).filePath(StoreCoordinator::storeFileName(location.bundleIdentifier)));
    EXPECT_TRUE(QFile::exists(coordinator.storePath()));
    auto& container = coordinator.modelContainer();
    EXPECT_EQ(container.version(), (SchemaVersion{6, 0, 0}));
    // Inserting and counting a model of the application shows that the opened schema really
    // includes its table.
    auto model = std::make_shared<CustomAIModel>();
    container.mainContext().insert(model);
    container.mainContext().save();
    EXPECT_EQ(container.mainContext().fetchCount<CustomAIModel>(), 1);
}
