/*
 * Checks the text replacement rule: how it matches and adapts case, when it does nothing, which
 * operations trim or stamp it, how rules sort, and how they survive a store being closed and
 * reopened. Most tests build rules in memory through make, and only the last one uses a store, in
 * its own temporary directory. Equality and ordering are separate notions throughout: two rules
 * can tie in order and still be unequal.
 */
#include "writing/TextReplacement.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

TEST(TextReplacement, AppliesWholeWordsKeepingCase)
{
    // The case of the matched text picks the form of the target. All upper-case gives an
    // upper-case target, all lower-case a lower-case one, capitalised a capitalised one, and
    // anything else the target as typed. So iphone stays iphone, while iPHONE becomes iPhone. Text
    // without letters, such as 42, equals its own upper-case form and gives FORTY TWO, which shows
    // that the upper-case check comes first.
    struct Case {
        QString source;
        QString target;
        QString text;
        QString expected;
    } cases[] = {
        {"teh", "the", "Teh cat saw teh dog", "The cat saw the dog"},
        {"teh", "the", "TEH", "THE"},
        {"teh", "the", "tEh", "the"},
        {"cat", "dog", "concatenate cats", "concatenate cats"},
        {"cat", "dog", "Cat. CAT cat", "Dog. DOG dog"},
        {"42", "forty two", "it is 42", "it is FORTY TWO"},
        {"iphone", "iPhone", "iphone IPHONE Iphone iPHONE", "iphone IPHONE Iphone iPhone"},
        {"new york", "New York", "in new york today", "in new york today"},
        // Capitalised means every later character is lower-case; a space is not.
        {"new york", "NYC", "In New York today", "In NYC today"},
        // Metacharacters match only themselves.
        {"a.b", "X", "a.b axb", "x axb"},
        {"1+1", "two", "11 and 1+1", "11 and TWO"},
        {"a\\Eb", "c", "a\\Eb", "c"},
        // A side that ends in a non-word character asserts no word boundary
        // there, so the source matches at the end of the text and before a space.
        {"wow!", "amazing", "wow!", "amazing"},
        {"wow!", "amazing", "Wow! that was wow! really", "amazing that was amazing really"},
        {"(x)", "y", "(x) and f(x)", "y and fy"},
        {"wow!", "amazing", "swow! now", "swow! now"},
        {"c++", "C plus plus", "I write c++ daily", "I write c plus plus daily"},
        {"!bang", "pow", "say !bang now, !banged", "say pow now, !banged"},
        // Positions stay exact after characters outside the BMP.
        {"teh", "the", "\U0001F600 teh \U0001F600teh\U0001F44D", "\U0001F600 the \U0001F600the\U0001F44D"},
        {"caf\u00e9", "coffee", "un CAF\u00c9 noir", "un COFFEE noir"},
        {"teh", "the", "no match here", "no match here"},
    };
    // The backslash-E row matters because that sequence ends a quoted section in a regular
    // expression, so plain quoting of the source could break there. In the swow! row the boundary
    // is still required before the w, although none is asserted after the exclamation mark.
    for (const auto& c : cases) {
        auto r = TextReplacement::make(c.source, c.target, true, 0);
        EXPECT_EQ(r->applyReplacement(c.text), c.expected) << c.source.toStdString() << " in " << c.text.toStdString();
    }
}

TEST(TextReplacement, InvalidOrDisabledRulesChangeNothing)
{
    // A rule is inert when either text is blank after trimming, when both texts are the same, or
    // when it is switched off.
    struct Case {
        QString source;
        QString target;
        bool enabled;
    } cases[]
        = {{"", "the", true}, {"  ", "the", true}, {"teh", " \n", true}, {"teh", "teh", true}, {"teh", "the", false}};
    for (const auto& c : cases) {
        auto r = TextReplacement::make(c.source, c.target, c.enabled, 0);
        EXPECT_EQ(r->applyReplacement("teh teh"), "teh teh") << c.source.toStdString();
    }
    // Case-different texts are valid: the comparison is exact.
    EXPECT_TRUE(TextReplacement::make("teh", "Teh", true, 0)->isValid());
}

TEST(TextReplacement, TextsAreTrimmedOnlyByItsOperations)
{
    // make trims both texts, so stored rules normally start without outer white space.
    auto r = TextReplacement::make("  teh\n", "\tthe ", true, 3);
    EXPECT_EQ(r->sourceText(), "teh");
    EXPECT_EQ(r->targetText(), "the");
    EXPECT_EQ(r->displayOrder(), 3);
    EXPECT_EQ(r->displaySummary(), "teh \u2192 the");
    EXPECT_LE(r->createdAt(), r->modifiedAt());

    // A day in the past leaves a wide margin, so the later comparisons do not hang on clock
    // resolution.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    r->setModifiedAt(old);
    // The plain setter stores the text untouched and leaves the modification time alone; only the
    // normalized form is trimmed and lower-cased.
    r->setSourceText("  Spaced ");
    EXPECT_EQ(r->sourceText(), "  Spaced ");
    EXPECT_EQ(r->normalizedSourceText(), "spaced");
    EXPECT_EQ(r->modifiedAt(), old);

    // updateTexts trims as make does and also moves the modification time forward.
    r->updateTexts(" a ", " b\n");
    EXPECT_EQ(r->sourceText(), "a");
    EXPECT_EQ(r->targetText(), "b");
    EXPECT_GT(r->modifiedAt(), old);

    r->setModifiedAt(old);
    r->toggleEnabled();
    EXPECT_FALSE(r->isEnabled());
    EXPECT_GT(r->modifiedAt(), old);
}

TEST(TextReplacement, OrdersByDisplayOrderThenSourceIgnoringCase)
{
    auto later = TextReplacement::make("apple", "x", true, 2);
    auto first = TextReplacement::make("zebra", "x", true, 1);
    auto banana = TextReplacement::make("Banana", "x", true, 2);
    auto cherry = TextReplacement::make("cherry", "x", true, 2);
    QList<std::shared_ptr<TextReplacement>> list{cherry, later, banana, first};
    // The pointers are dereferenced so that the rules are compared; comparing the pointers
    // themselves would sort by address.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a < *b; });
    QStringList sources;
    for (const auto& r : list)
        sources.append(r->sourceText());
    // Display order 1 puts zebra first. Among those with order 2, a case-sensitive comparison
    // would put Banana before apple.
    EXPECT_EQ(sources, QStringList({"zebra", "apple", "Banana", "cherry"}));

    // Ordering is not identity.
    auto twin = TextReplacement::make("apple", "x", true, 2);
    EXPECT_FALSE(*twin < *later);
    EXPECT_FALSE(*later < *twin);
    EXPECT_FALSE(*twin == *later);
}

TEST(TextReplacement, ReopensFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    // The odd 123 milliseconds show whether the store keeps fractions of a second.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    {
        // The inner scope destroys the first store and its records before the file is opened
        // again, so the values below must come from disk.
        auto store = openStore(path);
        auto r = TextReplacement::make("teh", "the", false, 7);
        r->setCreatedAt(created);
        store->mainContext().insert(r);
        store->mainContext().insert(std::make_shared<TextReplacement>());
        store->mainContext().save();
    }
    auto store = openStore(path);
    // Descending display order puts the rule with 7 ahead of the default one with 0, so the
    // indexes below do not rely on insertion order.
    auto all = store->mainContext().fetch(store::FetchDescriptor<TextReplacement>{
        std::nullopt, {{TextReplacement::displayOrderKey, store::SortOrder::reverse}}});
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0]->sourceText(), "teh");
    EXPECT_EQ(all[0]->targetText(), "the");
    EXPECT_FALSE(all[0]->isEnabled());
    EXPECT_EQ(all[0]->displayOrder(), 7);
    EXPECT_EQ(all[0]->createdAt(), created);
    // The disabled state still takes effect after loading, so the text comes back unchanged.
    EXPECT_EQ(all[0]->applyReplacement("teh"), "teh");
    // A record made by the store starts from the declared defaults.
    EXPECT_EQ(all[1]->sourceText(), "");
    EXPECT_TRUE(all[1]->isEnabled());
    EXPECT_EQ(all[1]->displayOrder(), 0);
    EXPECT_FALSE(*all[0] == *all[1]);
    auto again = store->mainContext().fetch(
        store::FetchDescriptor<TextReplacement>{TextReplacement::displayOrderKey == qint64(7)});
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(*again.first() == *all[0]);
}
