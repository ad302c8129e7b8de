/*
 * Runs the tool store over a database file in a temporary directory and checks which tools it
 * lists, in what order, and when it adds the built-in ones. Fetching is also what seeds: when no
 * writing tool is found, the defaults are added and saved before the list is returned. A test
 * therefore adds its own tools before its first fetch.
 */
#include "writing/WritingToolStore.h"

#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "tools/ToolDefinition.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The order of the members matters, since they are built from top to bottom and destroyed from
// bottom to top. Settings takes defaults and cloud, the container opens a file inside dir, and
// context is a reference into the container.
struct ToolStoreFixture {
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
    WritingToolStore store{settings};
    QDateTime now = QDateTime(QDate(2026, 2, 3), QTime(12, 0), Qt::UTC);

    std::shared_ptr<ToolDefinition> add(const QString& name, ToolScope scope = ToolScope::writing, bool eligible = true,
        bool starred = false, std::optional<QDateTime> lastUsed = std::nullopt)
    {
        auto tool = ToolDefinition::make({.name = name,
            .prompt = name + QStringLiteral(" prompt"),
            .scope = scope,
            .isWritingToolEligible = eligible});
        tool->setIsStarred(starred);
        tool->setLastUsedAt(lastUsed);
        context.insert(tool);
        // Saved at once, so a change made later to the returned tool needs a save of its own.
        context.save();
        return tool;
    }
    QStringList names() { return namesOf(store.fetchWritingTools(context)); }
    static QStringList namesOf(const QList<std::shared_ptr<ToolDefinition>>& tools)
    {
        QStringList list;
        for (const auto& tool : tools)
            list.append(tool->name());
        return list;
    }
    int storedCount() { return int(context.fetch<ToolDefinition>().size()); }
};

} // namespace

TEST(WritingToolStoreTest, TheBuiltInToolsArePutInWheneverNoWritingToolIsLeft)
{
    ToolStoreFixture f;
    // A transcription tool kept out of the writing tools does not count as one.
    f.add(QStringLiteral("Cleanup"), ToolScope::transcription, false);
    const QStringList seeded{"Concise", "Friendly", "Professional", "Proofread"};
    EXPECT_EQ(f.names(), seeded);
    EXPECT_TRUE(f.settings.value(SettingsKeys::hasSeededWritingTools));
    EXPECT_FALSE(f.context.hasChanges()) << "the built-in tools are saved";
    EXPECT_EQ(f.names(), seeded) << "put in once";
    // Four built-in tools and the transcription tool make five; a second seeding by the repeated
    // fetch would have raised the count.
    EXPECT_EQ(f.storedCount(), 5);

    for (const auto& tool : f.context.fetch<ToolDefinition>()) {
        if (WritingToolStore::isWritingTool(*tool))
            f.context.remove(tool);
    }
    f.context.save();
    EXPECT_EQ(f.names(), seeded) << "deleting them all brings them back, though the flag is set";
}

TEST(WritingToolStoreTest, WhichToolsAreWritingTools)
{
    ToolStoreFixture f;
    f.add(QStringLiteral("Eligible"), ToolScope::transcription, true);
    f.add(QStringLiteral("Not eligible"), ToolScope::transcription, false);
    f.add(QStringLiteral("Disabled"))->setIsEnabled(false);
    f.context.save();
    // Being disabled does not take a tool off this list, and scope alone does not decide either:
    // the eligible transcription tool is in it.
    EXPECT_EQ(f.names(), (QStringList{"Disabled", "Eligible"})) << "nothing seeded beside an eligible tool";
    EXPECT_FALSE(f.settings.value(SettingsKeys::hasSeededWritingTools));
}

TEST(WritingToolStoreTest, TheMenuOrderIsStarredThenLatestUsedThenNameWithNumbersByValue)
{
    ToolStoreFixture f;
    f.add(QStringLiteral("tool 10"));
    f.add(QStringLiteral("Yesterday"), ToolScope::writing, true, false, f.now.addDays(-1));
    f.add(QStringLiteral("Tool 2"));
    f.add(QStringLiteral("Starred, never used"), ToolScope::writing, true, true);
    f.add(QStringLiteral("A minute ago"), ToolScope::writing, true, false, f.now.addSecs(-60));
    f.add(QStringLiteral("alpha"));
    // Three tools are neither starred nor used, so their names decide, with letter case ignored.
    // Comparing digit by digit would put "tool 10" before "Tool 2", as 1 comes before 2; by value,
    // 2 comes before 10.
    EXPECT_EQ(
        f.names(), (QStringList{"Starred, never used", "A minute ago", "Yesterday", "alpha", "Tool 2", "tool 10"}));
}

TEST(WritingToolStoreTest, ADuplicateRecordIsShownOnceAndTheFirstWins)
{
    ToolStoreFixture f;
    auto first = ToolDefinition::make({.name = QStringLiteral("First"), .prompt = {}, .scope = ToolScope::writing});
    auto second = ToolDefinition::make({.name = QStringLiteral("Second"), .prompt = {}, .scope = ToolScope::writing});
    auto twin = ToolDefinition::make({.name = QStringLiteral("Twin"), .prompt = {}, .scope = ToolScope::writing});
    // The twin has a name of its own and shares only the id, so the id alone decides what a
    // duplicate is. The list also holds the first tool twice.
    twin->setId(first->id());
    EXPECT_EQ(ToolStoreFixture::namesOf(f.store.deduplicated({first, second, twin, first})),
        (QStringList{"First", "Second"}));
}

TEST(WritingToolStoreTest, AStoreThatCannotBeReadGivesNoToolsAndIsNotSeeded)
{
    ToolStoreFixture f;
    // With its table renamed the fetch fails instead of finding nothing. If the two were treated
    // alike, the defaults would be added to a store whose tools are merely out of reach.
    f.container.database()->execute(QStringLiteral("ALTER TABLE ToolDefinition RENAME TO Unreadable"));
    EXPECT_TRUE(f.store.fetchWritingTools(f.context).isEmpty());
    EXPECT_FALSE(f.store.ensureDefaultWritingTools(f.context));
    EXPECT_FALSE(f.settings.value(SettingsKeys::hasSeededWritingTools));
    EXPECT_FALSE(f.context.hasChanges()) << "nothing waits to be added once the store can be read again";
}
