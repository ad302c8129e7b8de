/*
 * Checks that text replacements from a store are applied in order and that the service's cached
 * list is refreshed at the right moments. Each test inserts records, saves the context and calls
 * applyReplacements, which fills the list when it is empty or a week old. The list holds the live
 * records, so edits to them show without a new read, while a save empties it. The clock is a
 * variable of the fixture, so a week can pass without waiting.
 */
#include "files/SnippetExpanderService.h"

#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The service reads the time through a lambda over now, so assigning to now moves its clock. The
// container comes first because the context and the service both refer to it.
struct SnippetFixture {
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::inMemory()};
    store::ModelContext& context = container.mainContext();
    QDateTime now = QDateTime::currentDateTimeUtc();
    SnippetExpanderService service{container, [this] { return now; }};

    // Inserts without saving; the tests save once their records are in place.
    std::shared_ptr<TextReplacement> add(const char* source, const char* target, qint64 order, bool enabled = true)
    {
        auto replacement = TextReplacement::make(QString::fromUtf8(source), QString::fromUtf8(target), enabled, order);
        context.insert(replacement);
        return replacement;
    }
};

} // namespace

TEST(SnippetExpanderServiceTest, AppliesEnabledReplacementsInOrderOnEachOthersOutput)
{
    SnippetFixture f;
    // The records are inserted out of order on purpose. Order 1 turns "Btw" into "By the way brb",
    // keeping the capital, and order 2 then expands the "brb" that this produced. "way" stays
    // because its replacement is disabled.
    f.add("brb", "be right back", 2);
    f.add("btw", "by the way brb", 1);
    f.add("way", "road", 3, false);
    f.context.save();
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("Btw, I am here"), f.context),
        QStringLiteral("By the way be right back, I am here"));
    EXPECT_EQ(f.service.applyReplacements(QString(), f.context), QString());
    // The disabled record is not in the list, so two of the three remain.
    EXPECT_EQ(f.service.cachedReplacements().size(), 2);
}

TEST(SnippetExpanderServiceTest, KeptRecordsTakeEditsAtOnceAndSavesRefreshTheList)
{
    SnippetFixture f;
    auto first = f.add("teh", "the", 1);
    f.context.save();
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh cat"), f.context), QStringLiteral("the cat"));

    // Unsaved edits of a kept record count at once.
    first->updateTexts(QStringLiteral("teh"), QStringLiteral("a"));
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh cat"), f.context), QStringLiteral("a cat"));
    first->setIsEnabled(false);
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh cat"), f.context), QStringLiteral("teh cat"));
    first->setIsEnabled(true);
    // The removal is not saved, yet the record, enabled again just above, must stop applying at
    // once.
    f.context.remove(first);
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh cat"), f.context), QStringLiteral("teh cat"));

    // A saved new record is read at the next use, long before a week has passed.
    f.add("cat", "dog", 2);
    f.context.save();
    EXPECT_TRUE(f.service.cachedReplacements().isEmpty());
    // "teh" stays because its record was removed, while the new record turns "cat" into "dog".
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh cat"), f.context), QStringLiteral("teh dog"));
}

TEST(SnippetExpanderServiceTest, TheListIsKeptForAWeekAndAFailedReadKeepsIt)
{
    SnippetFixture f;
    f.add("teh", "the", 1);
    f.context.save();
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh"), f.context), QStringLiteral("the"));
    const QDateTime filled = f.service.lastCacheUpdate();

    // A store whose schema has no replacements cannot be read for them.
    store::ModelContainer other(
        {{1, 0, 0}, store::Schema::of<VocabularyWord>()}, store::ModelConfiguration::inMemory());
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh"), other.mainContext()), QStringLiteral("the"))
        << "still within the week";
    // 604800 seconds are 7 × 24 × 3600, exactly one week, and at that age the list already counts
    // as too old.
    f.now = f.now.addSecs(604800);
    // The list is due for a new read and the read fails, so the text comes back unchanged. The old
    // list and its date stay as they were, which lets the next call try again.
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh"), other.mainContext()), QStringLiteral("teh"));
    EXPECT_EQ(f.service.cachedReplacements().size(), 1);
    EXPECT_EQ(f.service.lastCacheUpdate(), filled);
    // A context that can be read refills the list and stamps it with the moved clock.
    EXPECT_EQ(f.service.applyReplacements(QStringLiteral("teh"), f.context), QStringLiteral("the"));
    EXPECT_EQ(f.service.lastCacheUpdate(), f.now);
}
