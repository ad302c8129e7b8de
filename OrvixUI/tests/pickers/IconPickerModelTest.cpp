#include "pickers/IconPickerModel.h"
#include "pickers/SymbolCatalogue.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

TEST(IconPickerModelTest, ANewPickerShowsEveryCategoryAndMarksTheCallersIcon)
{
    IconPickerModel picker;
    EXPECT_EQ(picker.searchText(), "");
    EXPECT_EQ(picker.selectedCategory(), "All");
    EXPECT_EQ(picker.categories(), SymbolCatalogue::orderedCategories());
    EXPECT_EQ(picker.symbols(), SymbolCatalogue::categorySymbols("All"));

    picker.setIcon("mic");
    ASSERT_GE(picker.selectedIndex(), 0);
    EXPECT_EQ(picker.symbols().at(picker.selectedIndex()), "mic");
    // A name the grid does not show (collapsed away, or outside the category) marks no cell.
    picker.setIcon("curlybraces.square");
    EXPECT_EQ(picker.selectedIndex(), -1);
    picker.setIcon("mic");
    picker.setSelectedCategory("Development");
    EXPECT_EQ(picker.selectedIndex(), -1);
}

TEST(IconPickerModelTest, SearchAndChipsFilterTheGridTogether)
{
    IconPickerModel picker;
    QSignalSpy grid(&picker, &IconPickerModel::symbolsChanged);
    picker.setSearchText("mic");
    EXPECT_EQ(picker.symbols(), SymbolCatalogue::filteredSymbols("mic", "All"));
    EXPECT_FALSE(picker.symbols().isEmpty());
    // A chip keeps the search: the new category is filtered by it at once.
    picker.setSelectedCategory("Development");
    EXPECT_EQ(picker.searchText(), "mic");
    EXPECT_EQ(picker.symbols(), SymbolCatalogue::filteredSymbols("mic", "Development"));
    // Emptying the search shows the whole category again.
    picker.setSearchText("");
    EXPECT_EQ(picker.symbols(), SymbolCatalogue::categorySymbols("Development"));
    EXPECT_EQ(grid.size(), 3);

    // Text that matches nothing, including a long paste and text with line breaks, leaves the grid empty;
    // typing on in an empty grid tells the grid nothing more.
    const QString paste = QString(1000, QLatin1Char('x'));
    const struct {
        QString text;
    } nothingFound[] = {{"zzz"}, {paste}, {"mic\nphone"}, {QString(1000, QLatin1Char('m'))}, {"   "}};
    picker.setSelectedCategory("All");
    for (const auto& c : nothingFound) {
        picker.setSearchText(c.text);
        EXPECT_TRUE(picker.symbols().isEmpty()) << c.text.left(20).toStdString();
    }
    grid.clear();
    picker.setSearchText(paste + "y");
    EXPECT_EQ(grid.size(), 0);
    // An unknown chip title shows nothing rather than failing.
    picker.setSearchText("");
    picker.setSelectedCategory("No Such Category");
    EXPECT_TRUE(picker.symbols().isEmpty());
}

TEST(IconPickerModelTest, OnlyAChosenCellWritesAndEachWayCloses)
{
    IconPickerModel picker;
    picker.setIcon("mic");
    QStringList events;
    QObject::connect(&picker, &IconPickerModel::chosen, [&](const QString& name) { events.append("chosen " + name); });
    QObject::connect(&picker, &IconPickerModel::dismissRequested, [&] { events.append("dismissed"); });

    // Searching and switching chips write nothing.
    picker.setSearchText("doc");
    picker.setSelectedCategory("General");
    picker.setSearchText("");
    EXPECT_TRUE(events.isEmpty());

    picker.dismiss();
    EXPECT_EQ(events, QStringList({"dismissed"}));
    events.clear();
    // The written name comes first, then the close; the selected cell writes itself again.
    picker.choose("doc.text");
    picker.choose("mic");
    EXPECT_EQ(events, QStringList({"chosen doc.text", "dismissed", "chosen mic", "dismissed"}));
    EXPECT_EQ(picker.icon(), "mic") << "the icon is the caller's to change";
    EXPECT_EQ(IconPickerModel::cellAccessibleName("mic"), "Icon: mic");
}
