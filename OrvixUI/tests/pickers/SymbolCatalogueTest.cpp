/*
 * Checks the symbol tables and the steps built on them: reducing a name to its variant key,
 * keeping one name of a group that shares a key, and searching what remains within a category. The
 * tests call static members of SymbolCatalogue and hand nothing to each other. Expected counts and
 * lists are written out in full, so a symbol added, moved or renamed in the tables has to be
 * followed here.
 */
#include "pickers/SymbolCatalogue.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace orvix;

TEST(SymbolCatalogueTest, TheTablesAndTheCategoryChips)
{
    // The set drops repeated names while the counter keeps them, so the totals agree only when no
    // name is stored twice; one repeat among 53 entries would leave 52 names.
    QSet<QString> names;
    qsizetype entries = 0;
    for (auto it = SymbolCatalogue::symbolCategories().cbegin(); it != SymbolCatalogue::symbolCategories().cend();
         ++it) {
        entries += it.value().size();
        for (const QString& name : it.value())
            names.insert(name);
    }
    EXPECT_EQ(entries, 53);
    EXPECT_EQ(names.size(), 53) << "no symbol is in two categories";
    EXPECT_EQ(SymbolCatalogue::searchTermMapping().size(), 42);

    EXPECT_EQ(SymbolCatalogue::orderedCategories(),
        QStringList({"All", "AI & Tech", "Communication", "Creative", "Development", "General"}));
}

TEST(SymbolCatalogueTest, VariantsCollapseToThePreferredName)
{
    EXPECT_EQ(SymbolCatalogue::symbolVariantKey("curlybraces.square"), "curlybraces");
    // The dropped part can stand in the middle of a name, not only at its end: here circle goes
    // and badge.checkmark stays.
    EXPECT_EQ(SymbolCatalogue::symbolVariantKey("person.crop.circle.badge.checkmark"), "person.crop.badge.checkmark");
    EXPECT_EQ(SymbolCatalogue::symbolVariantKey("bubble.left.and.text.bubble.right"), "bubble.and.text.bubble");

    // Each group keeps the name the first deciding rule prefers.
    const struct {
        // The preferred name comes second in some groups and first in others, so the choice cannot
        // rest on position.
        QStringList group;
        QString kept;
    } groups[] = {
        {{"text.bubble.rtl", "text.bubble"}, "text.bubble"},
        {{"character.ar", "character"}, "character"},
        {{"arrow.left", "arrow"}, "arrow"},
        {{"mic.circle", "mic.fill", "mic"}, "mic"},
        {{"mic.circle", "mic.fill"}, "mic.fill"},
        {{"heart.fill", "heart.circle.fill"}, "heart.fill"},
        {{"curlybraces.square", "curlybraces"}, "curlybraces"},
        {{"doc.square", "doc.square"}, "doc.square"},
    };
    for (const auto& g : groups) {
        const QStringList kept = SymbolCatalogue::collapsingVariants(g.group);
        // Guards first() below, which needs a list that is not empty.
        ASSERT_EQ(kept.size(), 1) << g.group.join(',').toStdString();
        EXPECT_EQ(kept.first(), g.kept) << g.group.join(',').toStdString();
    }

    // In the fixed tables only the square curly braces collapse.
    EXPECT_EQ(SymbolCatalogue::categorySymbols("Development"),
        QStringList({"chevron.left.forwardslash.chevron.right", "curlybraces", "function", "hammer", "shippingbox",
            "terminal", "wrench.and.screwdriver"}));
    const QStringList all = SymbolCatalogue::categorySymbols("All");
    // 53 stored names less the one that collapses.
    EXPECT_EQ(all.size(), 52);
    EXPECT_FALSE(all.contains("curlybraces.square"));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (const QString category : {"General", "Communication", "AI & Tech", "Creative"}) {
        // These categories hold no variants, so the result is the stored list, merely sorted.
        QStringList stored = SymbolCatalogue::symbolCategories().value(category);
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(SymbolCatalogue::categorySymbols(category), stored) << category.toStdString();
    }
}

TEST(SymbolCatalogueTest, SearchFindsByNameAndThroughWordsWithinTheCategory)
{
    // The search text may be a fragment of a name or of a search word, in either case of letters:
    // "phone" lies inside megaphone, but reaches mic only through a word. It does not work the
    // other way round, so "microphones" finds nothing. A lone space is not taken as an empty
    // search, which would list the whole category.
    const struct {
        const char* search;
        const char* category;
        QStringList found;
    } cases[] = {
        {"", "Development",
            {"chevron.left.forwardslash.chevron.right", "curlybraces", "function", "hammer", "shippingbox", "terminal",
                "wrench.and.screwdriver"}},
        {"voice", "All", {"mic", "waveform"}},
        {"mic", "All", {"mic"}},
        {"phone", "All", {"megaphone", "mic"}},
        {"doc", "All", {"doc.plaintext", "doc.richtext", "doc.text"}},
        {"email", "All", {}},
        {"AI", "Creative", {"paintbrush", "paintpalette"}},
        {" ", "All", {"brain", "cpu", "sparkles"}},
        {"microphones", "All", {}},
        {"MESSAGE", "All", {"message"}},
        {"code", "All", {"chevron.left.forwardslash.chevron.right", "curlybraces"}},
        {"curlybraces.square", "All", {}},
        {"voice", "Creative", {}},
        {"", "Nowhere", {}},
        {"mic", "Nowhere", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SymbolCatalogue::filteredSymbols(c.search, c.category), c.found)
            << '"' << c.search << "\" in " << c.category;
    }

    // A 1,000-character paste matches nothing and breaks nothing.
    EXPECT_TRUE(SymbolCatalogue::filteredSymbols(QString(1000, u'x'), "All").isEmpty());
}
