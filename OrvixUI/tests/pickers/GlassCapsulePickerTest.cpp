/*
 * Checks the capsule picker's style tables and its selection model without loading any QML. The
 * first two tests call static functions of GlassCapsulePickerStyle, looping over rows of expected
 * values, so they share no state and can run in any order. The last drives one
 * GlassCapsulePickerModel through a sequence where each step builds on the items and selection set
 * before it. There the selection goes in through setSelection, the index is looked up from it, and
 * a click comes out only as the activated signal.
 */
#include "pickers/GlassCapsulePicker.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;
using CapsuleSize = GlassCapsulePickerStyle::Size;
using CapsuleContainer = GlassCapsulePickerStyle::ContainerStyle;

namespace {

// Builds an item with just the two keys these tests need, the value to match against the selection
// and the title to show.
QVariantMap capsuleItem(const QVariant& value, const QString& title)
{
    return {{"value", value}, {"title", title}};
}

} // namespace

// Size alone decides the font and segment padding, while the outer padding needs the style too:
// Compact gives 3 with Glass or Subtle but 0 with None, its font staying 12 in all three.
TEST(GlassCapsulePickerTest, MetricsByStyleAndSize)
{
    const struct {
        CapsuleSize size;
        CapsuleContainer style;
        double outer;
        double font;
        double horizontal;
        double vertical;
    } cases[] = {
        {CapsuleSize::Regular, CapsuleContainer::Glass, 4, 13, 12, 9},
        {CapsuleSize::Regular, CapsuleContainer::Subtle, 4, 13, 12, 9},
        {CapsuleSize::Regular, CapsuleContainer::None, 0, 13, 12, 9},
        {CapsuleSize::Compact, CapsuleContainer::Glass, 3, 12, 10, 4},
        {CapsuleSize::Compact, CapsuleContainer::Subtle, 3, 12, 10, 4},
        {CapsuleSize::Compact, CapsuleContainer::None, 0, 12, 10, 4},
    };
    for (const auto& c : cases) {
        const auto m = GlassCapsulePickerStyle::metrics(c.size);
        EXPECT_EQ(GlassCapsulePickerStyle::outerPadding(c.size, c.style), c.outer);
        EXPECT_EQ(m.labelFontPixelSize, c.font);
        EXPECT_EQ(m.segmentHorizontalPadding, c.horizontal);
        EXPECT_EQ(m.segmentVerticalPadding, c.vertical);
        // The two spacings are the same for both sizes, so they are plain numbers here and not
        // columns of the table.
        EXPECT_EQ(m.segmentSpacing, 4);
        EXPECT_EQ(m.symbolSpacing, 6);
        // The padding follows the style alone, not whether the container is shown.
        EXPECT_EQ(
            GlassCapsulePickerStyle::metricsFor(int(c.size), int(c.style)).value("outerPadding").toDouble(), c.outer);
    }
}

TEST(GlassCapsulePickerTest, ColoursBySchemeAndContainer)
{
    const auto white = [](double a) { return QColor::fromRgbF(1, 1, 1, a); };
    const auto black = [](double a) { return QColor::fromRgbF(0, 0, 0, a); };
    // Compares channel by channel with a tolerance, because a colour stores its channels as
    // rounded integers. An alpha of 0.12 kept in 8 bits would read back as 31/255, about 0.1216,
    // and still match.
    const auto close = [](const QColor& a, const QColor& b) {
        return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01
            && std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
    };
    const struct {
        ColorScheme scheme;
        QColor highlightFill, highlightStroke, highlightShadow, glassStroke, subtleFill, subtleStroke;
    } cases[] = {
        {ColorScheme::Dark, white(0.12), white(0.14), black(0.18), white(0.10), white(0.07), white(0.08)},
        {ColorScheme::Light, white(0.72), black(0.08), black(0.10), black(0.08), black(0.06), black(0.05)},
    };
    for (const auto& c : cases) {
        const auto colors = GlassCapsulePickerStyle::colors(c.scheme);
        const char* name = c.scheme == ColorScheme::Dark ? "dark" : "light";
        EXPECT_TRUE(close(colors.highlightFill, c.highlightFill)) << name;
        EXPECT_TRUE(close(colors.highlightStroke, c.highlightStroke)) << name;
        EXPECT_TRUE(close(colors.highlightShadow.color, c.highlightShadow)) << name;
        EXPECT_TRUE(close(colors.glassStroke, c.glassStroke)) << name;
        EXPECT_TRUE(close(colors.subtleFill, c.subtleFill)) << name;
        EXPECT_TRUE(close(colors.subtleStroke, c.subtleStroke)) << name;
        EXPECT_EQ(colors.selectedLabel, SchemeColors::primary(c.scheme)) << name;
        // The glass fill has no column in the table; its alpha is only held strictly between 0 and
        // 1, so its exact tint can change without touching this test.
        EXPECT_GT(colors.glassFill.alphaF(), 0.0) << name;
        EXPECT_LT(colors.glassFill.alphaF(), 1.0) << name << ": the glass stays translucent";

        // A hidden container, or the `None` style, draws nothing.
        for (CapsuleContainer style : {CapsuleContainer::Glass, CapsuleContainer::Subtle, CapsuleContainer::None}) {
            EXPECT_EQ(GlassCapsulePickerStyle::containerFill(c.scheme, style, false).alpha(), 0);
            EXPECT_EQ(GlassCapsulePickerStyle::containerStroke(c.scheme, style, false).alpha(), 0);
        }
        EXPECT_EQ(GlassCapsulePickerStyle::containerFill(c.scheme, CapsuleContainer::None, true).alpha(), 0);
        // Exact equality works here because both sides come from the style's own colours, with no
        // literal to round.
        EXPECT_EQ(GlassCapsulePickerStyle::containerFill(c.scheme, CapsuleContainer::Subtle, true), colors.subtleFill);
    }
    // Unselected labels take a different rule in each scheme, so they are checked outside the
    // loop: the primary colour at 0.62 opacity in light, the secondary colour in dark.
    EXPECT_TRUE(close(GlassCapsulePickerStyle::colors(ColorScheme::Light).unselectedLabel,
        withOpacity(SchemeColors::primary(ColorScheme::Light), 0.62)));
    EXPECT_EQ(
        GlassCapsulePickerStyle::colors(ColorScheme::Dark).unselectedLabel, SchemeColors::secondary(ColorScheme::Dark));
}

TEST(GlassCapsulePickerTest, TheSelectionIsTheCallersAndEveryClickAsksToWriteIt)
{
    GlassCapsulePickerModel picker;
    // The value "notes" stands at both index 1 and index 3, to pin down which one a selection
    // marks.
    picker.setItems({capsuleItem("transcript", "Transcript"), capsuleItem("notes", "Notes"),
        capsuleItem("aiChat", "AI Chat"), capsuleItem("notes", "Duplicate")});
    // The first match wins, so "notes" gives 1 and not 3. A value no item has, and an invalid
    // QVariant, both give -1. The rows run on one picker, so each also shows that the index of the
    // row before is not kept.
    const struct {
        QVariant selection;
        int index;
    } cases[] = {{"transcript", 0}, {"aiChat", 2}, {"notes", 1}, {"missing", -1}, {QVariant(), -1}};
    for (const auto& c : cases) {
        picker.setSelection(c.selection);
        EXPECT_EQ(picker.selectedIndex(), c.index) << c.selection.toString().toStdString();
    }

    picker.setSelection("notes");
    // The spy is attached after the selection is set, so it counts signals from the choose calls
    // alone.
    QSignalSpy activated(&picker, &GlassCapsulePickerModel::activated);
    picker.choose(1); // already selected: written again
    picker.choose(2);
    // The four items end at index 3, so 4 is out of range and emits nothing, leaving two signals
    // from three calls.
    picker.choose(4);
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated.at(0).at(0).toString(), "notes");
    EXPECT_EQ(activated.at(1).at(0).toString(), "aiChat");
    EXPECT_EQ(picker.selectedIndex(), 1) << "the caller writes the selection";

    // The selection is still "notes", but with no items left to match it the index must fall from
    // 1 to -1 without another setSelection.
    picker.setItems({});
    EXPECT_EQ(picker.selectedIndex(), -1);
}
