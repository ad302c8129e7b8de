/*
 * Checks the word and replacement rules as plain functions first, then the view model on top of a
 * real store file. The model tests put rows in through the fixture, act through the model, and
 * compare what it displays with what a second connection reads from the file. Rows are addressed
 * by the "key" string taken from the displayed lists. The last test makes the database refuse
 * writes, so that the model has to fall back to the stored state.
 */
#include "home/VocabularyViewModel.h"

#include "TestSupport.h"
#include "files/RecordingsStoreFixture.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Members are built in this order because the saver needs the context and the error channel, and
// the model needs the saver. The error handler captures this, so a fixture has to stay where it
// was built.
struct VocabularyFixture {
    test::RecordingsStoreFixture store;
    QStringList reports;
    // Keeps just the title of a report, so the length of reports counts the failures.
    ErrorChannel errors{[this](const QString& title, const QString&) { reports << title; }};
    RecordSaver saver{store.context, errors};
    VocabularyViewModel model{store.context, saver};

    // Goes straight to the context, past the model's trimming and checks, and saves at once. The
    // tests then read the model's lists without calling reload().
    void storeWord(const QString& text, bool enabled = true)
    {
        store.context.insert(VocabularyWord::make(text, enabled));
        store.context.save();
    }
    // The order is given by hand so that a test can create ties.
    void storeReplacement(const QString& source, const QString& target, qint64 order, bool enabled = true)
    {
        store.context.insert(TextReplacement::make(source, target, enabled, order));
        store.context.save();
    }
    static QStringList values(const QVariantList& list, const QString& field)
    {
        // A field name missing from a row yields an empty string here, so a mistyped name shows up
        // as blank entries.
        QStringList out;
        for (const QVariant& entry : list)
            out << entry.toMap().value(field).toString();
        return out;
    }
    // What the file holds, over another connection.
    template <class Record>
    QList<std::shared_ptr<Record>> stored() const
    {
        // A second container on the same file sees saved rows but not changes still pending in
        // store.context.
        store::ModelContainer reopened(AppSchema6::versioned(),
            store::ModelConfiguration::file(store.root.filePath(QStringLiteral("store.sqlite"))));
        return reopened.mainContext().fetch(store::FetchDescriptor<Record>{});
    }
    // Lets reads through and makes writes to one table fail inside SQLite. Store the test's rows
    // first, since storeWord() and storeReplacement() would be refused as well.
    void refuseWrites(const QString& table)
    {
        // An SQLite trigger handles one kind of event, so the table gets three, for example
        // refuse_VocabularyWord_INSERT.
        for (const char* when : {"INSERT", "UPDATE", "DELETE"})
            store.container.database()->execute(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN "
                                                               "SELECT RAISE(ABORT, 'disk full'); END")
                                                    .arg(table, QLatin1String(when)));
    }
};

} // namespace

// The text is trimmed and compared without regard to case: "  KUBERNETES " matches the stored
// "Kubernetes". Whole entries are compared, so "Alice Smith" passes beside "Alice". The limit is
// inclusive: 100 characters pass, 101 do not.
TEST(VocabularyRulesTest, WordValidation)
{
    const QStringList stored{QStringLiteral("Kubernetes"), QStringLiteral("Alice")};
    struct Case {
        QString typed;
        QString problem;
    };
    for (const Case& c : {Case{"  ", "Enter a word"}, Case{"kubernetes", "Already in your vocabulary"},
             Case{"  KUBERNETES ", "Already in your vocabulary"}, Case{"Alice Smith", ""},
             Case{QString(100, QLatin1Char('x')), ""},
             Case{QString(101, QLatin1Char('x')), "A word can have at most 100 characters"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(VocabularyRules::wordProblem(c.typed, stored), c.problem);
    }
}

// The two comparisons differ. Source against target respects case, so "abc" to "ABC" is a valid
// replacement, while a source against the existing sources ignores case and outer spaces, so " Teh
// " collides with "teh". A 500-character target still passes.
TEST(VocabularyRulesTest, ReplacementValidation)
{
    const QStringList sources{QStringLiteral("teh")};
    struct Case {
        QString source;
        QString target;
        QString problem;
    };
    for (const Case& c : {Case{"", "the", "Enter the text to replace and its replacement"},
             Case{"abc", "  ", "Enter the text to replace and its replacement"},
             Case{"abc", "abc", "The replacement must differ from the text it replaces"}, Case{"abc", "ABC", ""},
             Case{" Teh ", "the", "This text already has a replacement"},
             Case{QString(501, QLatin1Char('a')), "b", "A replacement can have at most 500 characters"},
             Case{"a", QString(500, QLatin1Char('b')), ""}}) {
        SCOPED_TRACE((c.source + " / " + c.target).toStdString());
        EXPECT_EQ(VocabularyRules::replacementProblem(c.source, c.target, sources), c.problem);
    }
}

// Five rows are shown whole, but a sixth drops the collapsed list to three, not five. Expanding
// shows the full count.
TEST(VocabularyRulesTest, CollapsesAboveFiveToThreeAndCountsActive)
{
    struct Case {
        int total;
        bool expanded;
        int visible;
    };
    for (const Case& c :
        {Case{0, false, 0}, Case{5, false, 5}, Case{6, false, 3}, Case{6, true, 6}, Case{2000, false, 3}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(VocabularyRules::visibleCount(c.total, c.expanded), c.visible);
    }
    EXPECT_EQ(VocabularyRules::activeCountText(3, 4), "3 of 4 active");
    EXPECT_EQ(VocabularyRules::showAllText(6), "Show All 6 Items");
}

TEST(VocabularyViewModelTest, AddsTrimmedWordsInOrderAndRefusesDuplicatesKeepingTheText)
{
    VocabularyFixture f;
    f.storeWord(QStringLiteral("banana"));
    f.storeWord(QStringLiteral("cherry"), false);
    f.model.setNewWord(QStringLiteral("  Apple "));
    ASSERT_TRUE(f.model.addWord());
    EXPECT_EQ(f.model.newWord(), "");
    EXPECT_EQ(VocabularyFixture::values(f.model.displayedWords(), "word"), QStringList({"Apple", "banana", "cherry"}));
    // A word added through the model starts enabled: Apple and banana count, the disabled cherry
    // does not.
    EXPECT_EQ(f.model.wordsBadge(), "2 of 3 active");

    f.model.setNewWord(QStringLiteral("BANANA"));
    EXPECT_FALSE(f.model.canAddWord());
    EXPECT_EQ(f.model.newWordProblem(), "Already in your vocabulary");
    EXPECT_FALSE(f.model.addWord());
    EXPECT_EQ(f.model.newWord(), "BANANA") << "the typed text stays";

    // The refusal of BANANA must not carry over to new text. The blank field becomes a problem
    // once addWord() has been tried on it.
    f.model.setNewWord(QStringLiteral("   "));
    EXPECT_EQ(f.model.newWordProblem(), "") << "a blank field says nothing before it is offered";
    EXPECT_FALSE(f.model.addWord());
    EXPECT_EQ(f.model.newWordProblem(), "Enter a word");

    QStringList words;
    for (const auto& word : f.stored<VocabularyWord>())
        words << word->word();
    // The fetch asks for no order, so the words are sorted before comparing.
    words.sort();
    EXPECT_EQ(words, QStringList({"Apple", "banana", "cherry"}));
}

TEST(VocabularyViewModelTest, EditsSwitchesAndDeletesAWordInTheFile)
{
    VocabularyFixture f;
    f.storeWord(QStringLiteral("kubernetes"));
    // The key is read once and has to stay valid through the rename and the switch, up to the
    // deletion.
    const QString key = f.model.displayedWords().first().toMap().value("key").toString();

    // A blank edit returns true although nothing is written. False is for refused text, with the
    // reason in editProblem().
    EXPECT_TRUE(f.model.commitWordEdit(key, QStringLiteral("   ")));
    EXPECT_EQ(f.stored<VocabularyWord>().first()->word(), "kubernetes") << "a blank edit cancels";
    EXPECT_FALSE(f.model.commitWordEdit(key, QString(101, QLatin1Char('k'))));
    EXPECT_EQ(f.model.editProblem(), "A word can have at most 100 characters");

    // Ignoring case, the new spelling equals the word's own old one, so the duplicate check has to
    // leave out the word being edited.
    EXPECT_TRUE(f.model.commitWordEdit(key, QStringLiteral("  Kubernetes ")));
    f.model.setWordEnabled(key, false);
    const auto stored = f.stored<VocabularyWord>();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->word(), "Kubernetes");
    EXPECT_FALSE(stored.first()->isEnabled());
    EXPECT_EQ(f.model.wordsBadge(), "0 of 1 active");

    f.model.deleteWord(key);
    EXPECT_TRUE(f.stored<VocabularyWord>().isEmpty());
    EXPECT_EQ(f.model.wordCount(), 0);
    // An empty list has no badge text at all, rather than "0 of 0 active".
    EXPECT_EQ(f.model.wordsBadge(), "");
}

TEST(VocabularyViewModelTest, ListsCollapseAboveFiveAndExpand)
{
    VocabularyFixture f;
    // Stored in reverse with mixed case to show that sorting ignores case. Plain character order
    // would put A, C and E in the three visible rows.
    for (const char* word : {"f", "E", "d", "C", "b", "A"})
        f.storeWord(QString::fromLatin1(word));
    EXPECT_TRUE(f.model.wordsCollapsible());
    EXPECT_EQ(VocabularyFixture::values(f.model.displayedWords(), "word"), QStringList({"A", "b", "C"}));
    f.model.setWordsExpanded(true);
    EXPECT_EQ(f.model.displayedWords().size(), 6);
    // Removes the sixth word while the list is expanded, so the last row is really the last word.
    // Collapsing afterwards hides nothing.
    f.model.deleteWord(f.model.displayedWords().last().toMap().value("key").toString());
    f.model.setWordsExpanded(false);
    EXPECT_FALSE(f.model.wordsCollapsible());
    EXPECT_EQ(f.model.displayedWords().size(), 5) << "five or fewer always show whole";
}

TEST(VocabularyViewModelTest, AddsReplacementsAfterTheHighestOrderAndEditsKeepSidesApart)
{
    VocabularyFixture f;
    // Both rows share order 4, so the source decides, ignoring case: apple comes before Banana.
    f.storeReplacement(QStringLiteral("Banana"), QStringLiteral("b"), 4);
    f.storeReplacement(QStringLiteral("apple"), QStringLiteral("a"), 4, false);
    EXPECT_EQ(VocabularyFixture::values(f.model.displayedReplacements(), "source"), QStringList({"apple", "Banana"}));
    EXPECT_EQ(f.model.replacementsBadge(), "1 of 2 active");

    f.model.setNewSource(QStringLiteral(" APPLE "));
    f.model.setNewTarget(QStringLiteral("pear"));
    EXPECT_EQ(f.model.newReplacementProblem(), "This text already has a replacement") << "a disabled one blocks too";
    EXPECT_FALSE(f.model.addReplacement());

    f.model.setNewSource(QStringLiteral("  teh "));
    f.model.setNewTarget(QStringLiteral(" the"));
    ASSERT_TRUE(f.model.addReplacement());
    EXPECT_EQ(f.model.newSource(), "");
    EXPECT_EQ(f.model.newTarget(), "");
    std::shared_ptr<TextReplacement> added;
    for (const auto& r : f.stored<TextReplacement>())
        if (r->sourceText() == "teh")
            added = r;
    ASSERT_TRUE(added);
    EXPECT_EQ(added->targetText(), "the");
    // One above the highest existing order, 4 + 1. A value taken from the number of rows would
    // give 2 and place the new row first.
    EXPECT_EQ(added->displayOrder(), 5);
    EXPECT_TRUE(added->isEnabled());

    // Order 5 sorts after both 4s, so the last row is the new one.
    const QString key = f.model.displayedReplacements().last().toMap().value("key").toString();
    // The target is already "the", so this edit would make both sides equal. It returns true, yet
    // the source stays "teh".
    EXPECT_TRUE(f.model.commitReplacementEdit(key, "source", QStringLiteral("the")));
    EXPECT_EQ(f.model.displayedReplacements().last().toMap().value("source"), "teh") << "equal sides are dropped";
    EXPECT_TRUE(f.model.commitReplacementEdit(key, "target", QStringLiteral("The")));
    f.model.setReplacementEnabled(key, false);
    for (const auto& r : f.stored<TextReplacement>())
        if (r->sourceText() == "teh") {
            EXPECT_EQ(r->targetText(), "The");
            EXPECT_FALSE(r->isEnabled());
        }
    f.model.deleteReplacement(key);
    EXPECT_EQ(f.stored<TextReplacement>().size(), 2);
}

TEST(VocabularyViewModelTest, ARefusedSaveStoresNothingKeepsTheTextAndReportsIt)
{
    VocabularyFixture f;
    f.storeWord(QStringLiteral("kept"));
    f.storeReplacement(QStringLiteral("teh"), QStringLiteral("the"), 0);
    // The triggers come after the two rows are stored, so there is something to switch, edit and
    // delete.
    f.refuseWrites(QStringLiteral("VocabularyWord"));
    f.refuseWrites(QStringLiteral("TextReplacement"));

    f.model.setNewWord(QStringLiteral("Orvix"));
    EXPECT_FALSE(f.model.addWord());
    EXPECT_EQ(f.model.newWord(), "Orvix");
    f.model.setNewSource(QStringLiteral("recieve"));
    f.model.setNewTarget(QStringLiteral("receive"));
    EXPECT_FALSE(f.model.addReplacement());
    EXPECT_EQ(f.model.newSource(), "recieve");

    const QString word = f.model.displayedWords().first().toMap().value("key").toString();
    f.model.setWordEnabled(word, false);
    EXPECT_TRUE(f.model.displayedWords().first().toMap().value("isEnabled").toBool())
        << "the switch shows the stored value";
    // The refused deletion has to leave the word in the model's list as well as in the file.
    f.model.deleteWord(word);
    EXPECT_EQ(f.model.wordCount(), 1);
    const QString pair = f.model.displayedReplacements().first().toMap().value("key").toString();
    EXPECT_FALSE(f.model.commitReplacementEdit(pair, "target", QStringLiteral("thee")));
    EXPECT_EQ(f.model.displayedReplacements().first().toMap().value("target"), "the");

    // One report for each refused action: adding a word, adding a replacement, switching the word,
    // deleting it, and editing the target.
    EXPECT_EQ(f.reports.size(), 5);
    // A change left in the context would go out with the next successful save, so each refused one
    // has to be taken back.
    EXPECT_FALSE(f.store.context.hasChanges()) << "nothing stays pending that looks saved";
    f.model.reload();
    EXPECT_EQ(f.model.wordCount(), 1);
    EXPECT_EQ(f.model.replacementCount(), 1);
}
