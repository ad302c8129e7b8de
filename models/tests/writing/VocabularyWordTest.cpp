/*
 * Checks vocabulary words: locale-aware sorting that ignores case, storage of the word exactly as
 * given, and reloading from a file. Unlike a text replacement, a word is not trimmed when made.
 * Its modification date moves only through an explicit call, so code that changes a word has to
 * make that call itself.
 */
#include "writing/VocabularyWord.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

TEST(VocabularyWord, SortsByWordIgnoringCase)
{
    QList<std::shared_ptr<VocabularyWord>> words{VocabularyWord::make("zeta", true),
        VocabularyWord::make("Alpha", true), VocabularyWord::make("beta", false),
        VocabularyWord::make("\u00e9clair", true)};
    // By code point the accented letter, U+00E9, would come after z, so a plain string comparison
    // would put it last.
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return *a < *b; });
    QStringList sorted;
    for (const auto& w : words)
        sorted.append(w->word());
    // The locale's order puts the accented letter beside its base letter.
    EXPECT_EQ(sorted, QStringList({"Alpha", "beta", "\u00e9clair", "zeta"}));

    // Words differing only in case are ordered neither way, yet distinct.
    auto lower = VocabularyWord::make("orvix", true);
    auto upper = VocabularyWord::make("ORVIX", true);
    EXPECT_FALSE(*lower < *upper);
    EXPECT_FALSE(*upper < *lower);
    EXPECT_FALSE(*lower == *upper);
}

TEST(VocabularyWord, StoresTheWordAsGivenAndStampsOnlyWhenMarked)
{
    auto w = VocabularyWord::make("  Kubernetes ", false);
    EXPECT_EQ(w->word(), "  Kubernetes ");
    EXPECT_FALSE(w->isEnabled());
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    w->setDateModified(old);
    // Setting the word leaves the date alone; markAsModified is the separate step that stamps it.
    w->setWord("K8s");
    EXPECT_EQ(w->dateModified(), old);
    w->markAsModified();
    EXPECT_GT(w->dateModified(), old);
}

TEST(VocabularyWord, ReopensFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    {
        // Closing this store at the end of the scope makes the later fetches read the file.
        auto store = openStore(path);
        auto w = VocabularyWord::make(" Orvix", false);
        w->setDateCreated(created);
        store->mainContext().insert(w);
        store->mainContext().insert(VocabularyWord::make(" Orvix", true)); // duplicates are allowed
        store->mainContext().save();
    }
    auto store = openStore(path);
    // Both records hold the same word, so the enabled flag alone tells them apart.
    auto disabled
        = store->mainContext().fetch(store::FetchDescriptor<VocabularyWord>{VocabularyWord::isEnabledKey == false});
    ASSERT_EQ(disabled.size(), 1);
    EXPECT_EQ(disabled.first()->word(), " Orvix");
    EXPECT_EQ(disabled.first()->dateCreated(), created);
    EXPECT_EQ(store->mainContext().fetchCount<VocabularyWord>(), 2);
}
