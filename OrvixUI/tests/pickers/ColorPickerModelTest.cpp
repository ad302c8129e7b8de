/*
 * Checks the colour picker's model, which works on hex texts and parses them to colours just for
 * display. Whether a swatch is selected or disabled follows from comparing its text with the
 * chosen text and the unavailable list. Choosing an enabled swatch stores its text, emits
 * colorHexChosen and then closes the popover, in that order; a disabled one changes nothing.
 */
#include "pickers/ColorPickerModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;

// A swatch is disabled when it is unavailable and not the chosen one, so a choice that has since
// become unavailable still shows as selected and stays enabled.
TEST(ColorPickerModelTest, SelectsByExactTextAndDisablesOnlyUnchosenUnavailableSwatches)
{
    struct Case {
        const char* name;
        // Empty means nothing has been chosen, which differs from a chosen text that matches no
        // swatch.
        std::optional<QString> chosen;
        QString swatch;
        bool selected;
        bool disabled;
    };
    // "#EF4444" is unavailable in every case.
    const Case cases[] = {
        {"nothing chosen", std::nullopt, QStringLiteral("#3B82F6"), false, false},
        {"nothing chosen, unavailable", std::nullopt, QStringLiteral("#EF4444"), false, true},
        {"chosen", QStringLiteral("#3B82F6"), QStringLiteral("#3B82F6"), true, false},
        {"chosen and unavailable stays enabled", QStringLiteral("#EF4444"), QStringLiteral("#EF4444"), true, false},
        {"other letter case", QStringLiteral("#3b82f6"), QStringLiteral("#3B82F6"), false, false},
        {"off-list colour", QStringLiteral("#123456"), QStringLiteral("#3B82F6"), false, false},
        {"off-list colour, unavailable", QStringLiteral("#123456"), QStringLiteral("#EF4444"), false, true},
        {"short text", QStringLiteral("#12"), QStringLiteral("#3B82F6"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorPickerModel model;
        model.setColorHexes(ColorPickerPalette::defaultColorHexes());
        model.setUnavailableColorHexes({QStringLiteral("#EF4444")});
        model.setColorHex(c.chosen);
        EXPECT_EQ(model.isSelected(c.swatch), c.selected);
        EXPECT_EQ(model.isDisabled(c.swatch), c.disabled);
    }
}

TEST(ColorPickerModelTest, ColoursOfHexTextAndTheTrigger)
{
    ColorPickerModel model;
    EXPECT_EQ(model.colorForHex(QStringLiteral("#3B82F6")), QColor(0x3B, 0x82, 0xF6));
    // The leading # may be missing, and three digits are doubled: F00 reads as FF0000. Two digits
    // give an invalid colour.
    EXPECT_EQ(model.colorForHex(QStringLiteral("F00")), QColor(255, 0, 0));
    EXPECT_FALSE(model.colorForHex(QStringLiteral("#12")).isValid());
    EXPECT_FALSE(model.triggerColor().isValid());
    model.setColorHex(QStringLiteral("#123456"));
    EXPECT_EQ(model.triggerColor(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ColorPickerPalette::defaultColorHexes().size(), 12);
    // The popup's 240-point frame less its 16-point padding holds four columns.
    EXPECT_EQ(ColorPickerModel::adaptiveColumns(208), 4);
    // Without any width there is still one column, never zero.
    EXPECT_EQ(ColorPickerModel::adaptiveColumns(0), 1);
}

TEST(ColorPickerModelTest, ChoosingWritesBeforeDismissingAndNothingElseWrites)
{
    ColorPickerModel model;
    model.setColorHexes({QStringLiteral("#3B82F6"), QStringLiteral("#12"), QStringLiteral("#EF4444")});
    model.setUnavailableColorHexes({QStringLiteral("#EF4444")});
    // Both signals append to one list, so the test sees their order relative to each other and not
    // just that they came.
    QStringList order;
    QObject::connect(&model, &ColorPickerModel::colorHexChosen, [&](const QString& hex) { order << hex; });
    QObject::connect(&model, &ColorPickerModel::popoverPresentedChanged,
        [&] { order << (model.popoverPresented() ? QStringLiteral("open") : QStringLiteral("closed")); });

    model.togglePopover();
    model.choose(QStringLiteral("#EF4444")); // disabled: nothing written, still open
    EXPECT_FALSE(model.colorHex().has_value());
    EXPECT_TRUE(model.popoverPresented());

    model.choose(QStringLiteral("#12")); // no colour, still stored as text
    EXPECT_EQ(model.colorHex(), QStringLiteral("#12"));
    // The refused swatch left no entry between opening and the stored text, and the write comes
    // before the close.
    EXPECT_EQ(order, (QStringList{QStringLiteral("open"), QStringLiteral("#12"), QStringLiteral("closed")}));

    // The chosen swatch chosen again writes the same value again and closes.
    model.togglePopover();
    // Made after the first choice, so the count covers the repeated one alone. A listener must
    // expect the signal even when the value has not changed.
    QSignalSpy chosen(&model, &ColorPickerModel::colorHexChosen);
    model.choose(QStringLiteral("#12"));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(model.popoverPresented());
}

// The default palette, in its order: upper-case "#RRGGBB" texts, the same list on every read.
TEST(ColorPickerModelTest, TheDefaultPaletteIsTwelveUpperCaseColoursInOrder)
{
    const QStringList expected = {"#3B82F6", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#14B8A6",
        "#6366F1", "#F97316", "#84CC16", "#06B6D4", "#A855F7"};
    EXPECT_EQ(ColorPickerPalette::defaultColorHexes(), expected);
    // Equal addresses mean the function returns a reference to one stored list and does not build
    // a new one per call.
    EXPECT_EQ(&ColorPickerPalette::defaultColorHexes(), &ColorPickerPalette::defaultColorHexes());
    // A lower-case text of a listed colour matches no swatch and disables none.
    ColorPickerModel model;
    model.setColorHexes(expected);
    // Both settings differ from a listed text in letter case alone, so a comparison that ignored
    // case would select one swatch and disable another in the loop below.
    model.setUnavailableColorHexes({QStringLiteral("#3b82f6")});
    model.setColorHex(QStringLiteral("#ef4444"));
    for (const QString& hex : expected) {
        EXPECT_FALSE(model.isSelected(hex)) << hex.toStdString();
        EXPECT_FALSE(model.isDisabled(hex)) << hex.toStdString();
    }
}
