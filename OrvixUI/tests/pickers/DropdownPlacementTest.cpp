// The dropdown list's place on screen, its button's and its hovered row's. The worked cases are written as a
// desktop whose origin is at the bottom-left of the primary screen would state them (y up, a screen 900 high);
// each is turned to Qt's top-left coordinates before the functions see it, and their answers turned back.
#include "pickers/DropdownPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace orvix;
using namespace orvix::DropdownPlacement;

namespace {

constexpr double dropdownScreenHeight = 900;

// A rectangle of the bottom-left world in Qt's, and back (the same flip both ways).
QRectF flipped(const QRectF& r)
{
    return QRectF(r.x(), dropdownScreenHeight - r.y() - r.height(), r.width(), r.height());
}

// The button's frame in the window's content (y down from the content's top in both worlds).
ButtonGeometry dropdownButton(QRectF sceneFrame)
{
    return {sceneFrame, sceneFrame.size()};
}

std::string dropdownText(const QRectF& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", "
        + std::to_string(r.height()) + ")";
}

} // namespace

// A list wider than its button (its widest entry) ends where the button ends, at most as wide as the window less
// its margins and kept inside it; one no wider than the button is the button's.
TEST(DropdownPlacementTest, AWiderListEndsWhereItsButtonEndsWithinTheWindow)
{
    struct Case {
        const char* name;
        double listWidth;
        QRectF expectedDropdown; // bottom-left world
    };
    const Case cases[] = {
        {"its widest entry", 400, {480, 420, 400, 200}},
        {"narrower than the button", 200, {600, 420, 280, 200}},
        {"wider than the window", 1000, {108, 420, 784, 200}},
    };
    // A window of 800 from x 100, its button's right edge at 880.
    const WindowGeometry window{flipped({100, 100, 800, 600}), flipped({0, 0, 1440, 875})};
    const ButtonGeometry button = dropdownButton({500, 40, 280, 40});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF list = dropdownRect(window, button, 10, std::nullopt, c.listWidth);
        EXPECT_EQ(flipped(list), c.expectedDropdown) << dropdownText(flipped(list));
    }
}

TEST(DropdownPlacementTest, WantedHeightIsThirtySixARowAndSixteenCappedAtTwoHundred)
{
    EXPECT_EQ(wantedListHeight(0), 16);
    EXPECT_EQ(wantedListHeight(5), 196);
    EXPECT_EQ(wantedListHeight(6), 200);
    EXPECT_EQ(wantedListHeight(-3), 16) << "a negative count is no rows";
}

TEST(DropdownPlacementTest, TheListOpensBelowOrAboveAndStaysOnTheScreen)
{
    struct Case {
        const char* name;
        QRectF visibleFrame; // bottom-left world
        QRectF windowFrame; // bottom-left world
        QRectF buttonInContent;
        int items;
        std::optional<double> customWidth;
        QRectF expectedButton; // bottom-left world
        QRectF expectedDropdown; // bottom-left world
    };
    const QRectF screen(0, 0, 1440, 875);
    const Case cases[] = {
        {"below", screen, {100, 100, 800, 600}, {20, 40, 300, 40}, 10, {}, {120, 620, 300, 40}, {120, 420, 300, 200}},
        {"above", screen, {100, 0, 800, 300}, {20, 240, 300, 40}, 10, {}, {120, 20, 300, 40}, {120, 60, 300, 200}},
        {"neither fits, a tie opens below", {0, 0, 1440, 300}, {100, 0, 800, 300}, {20, 130, 300, 40}, 10, {},
            {120, 130, 300, 40}, {120, 8, 300, 122}},
        {"pulled in from the right edge", screen, {100, 100, 800, 600}, {1200, 40, 300, 40}, 10, {},
            {1300, 620, 300, 40}, {1132, 420, 300, 200}},
        {"a custom width as wide as the button", screen, {100, 100, 800, 600}, {20, 40, 250, 40}, 3, 250.0,
            {120, 620, 250, 40}, {120, 496, 250, 124}},
        {"a custom width wider than the button", screen, {100, 100, 800, 600}, {20, 40, 200, 40}, 0, 250.0,
            {120, 620, 250, 40}, {120, 604, 250, 16}},
        {"an area narrower than the button", {0, 0, 200, 875}, {0, 100, 200, 600}, {20, 40, 300, 40}, 1, {},
            {20, 620, 300, 40}, {8, 568, 184, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowGeometry window{flipped(c.windowFrame), flipped(c.visibleFrame)};
        const ButtonGeometry button = dropdownButton(c.buttonInContent);
        const QRectF picker = pickerButtonRect(window, button, c.customWidth);
        EXPECT_EQ(flipped(picker), c.expectedButton) << dropdownText(flipped(picker));
        const QRectF list = dropdownRect(window, button, c.items, c.customWidth);
        EXPECT_EQ(flipped(list), c.expectedDropdown) << dropdownText(flipped(list));
    }
}

TEST(DropdownPlacementTest, WithoutAWindowOrAScreenTheListStillHasAPlace)
{
    const ButtonGeometry button = dropdownButton({20, 40, 300, 40});
    EXPECT_EQ(dropdownRect(std::nullopt, button, 10, 250.0), QRectF(0, 0, 300, 200)) << "the button's own width";
    EXPECT_EQ(pickerButtonRect(std::nullopt, button, {}), QRectF());

    // A window on no screen keeps the list inside its own frame.
    const WindowGeometry offScreen{QRectF(100, 100, 400, 300), std::nullopt};
    const QRectF list = dropdownRect(offScreen, dropdownButton({20, 200, 300, 40}), 10, {});
    EXPECT_EQ(list, QRectF(120, 108, 300, 192)) << "above, as high as the room there: " << dropdownText(list);

    // A button measured with no size is still a point high, and its list a point wide.
    const WindowGeometry window{QRectF(100, 100, 800, 600), QRectF(0, 0, 1440, 900)};
    const ButtonGeometry empty{QRectF(20, 40, 0, 0), QSizeF(0, 0)};
    EXPECT_EQ(pickerButtonRect(window, empty, {}), QRectF(120, 139, 0, 1));
    EXPECT_EQ(dropdownRect(window, empty, 2, {}).width(), 1);
}

TEST(DropdownPlacementTest, TheHoveredRowIsReadFromTheEdgeNearerThePointerAndMovesOnlyByMoreThanHalfAPoint)
{
    // The second row (four points of padding, a row of 36 and a point of spacing above it) under a pointer at
    // 560 in the bottom-left world, in the list of the "below" case.
    const QRectF dropdown = flipped({120, 420, 300, 200});
    const QRectF row(0, 41, 300, 36);
    const double pointerY = dropdownScreenHeight - 560;
    const QRectF hovered = hoveredItemRect(row, pointerY, dropdown, QRectF());
    EXPECT_EQ(flipped(hovered), QRectF(120, 543, 300, 36)) << dropdownText(flipped(hovered));

    // A pointer near the list's other end reads the row from that end.
    const QRectF far = hoveredItemRect(row, dropdown.bottom() - 10, dropdown, QRectF());
    EXPECT_EQ(far, QRectF(120, dropdown.bottom() - 77, 300, 36));

    // Half a point in every component keeps the stored rectangle; 0.6 in one replaces the whole of it.
    const QRectF nudged(hovered.x() + 0.5, hovered.y() - 0.5, hovered.width() + 0.5, hovered.height() - 0.5);
    EXPECT_EQ(hoveredItemRect(row, pointerY, dropdown, nudged), nudged);
    const QRectF moved(hovered.x() + 0.6, hovered.y() + 0.2, hovered.width(), hovered.height());
    EXPECT_EQ(hoveredItemRect(row, pointerY, dropdown, moved), hovered);
}

TEST(DropdownPlacementTest, TheButtonHoldsItsLeftAndTopEdgesButNotItsRightAndBottomOnes)
{
    const QRectF button(120, 240, 300, 40);
    EXPECT_TRUE(isPointInPickerButton(button, {120, 240}));
    EXPECT_TRUE(isPointInPickerButton(button, {419.9, 279.9}));
    EXPECT_FALSE(isPointInPickerButton(button, {420, 260}));
    EXPECT_FALSE(isPointInPickerButton(button, {200, 280}));
    EXPECT_FALSE(isPointInPickerButton(button, {119.9, 260}));
    EXPECT_FALSE(isPointInPickerButton(QRectF(), {0, 0})) << "no button measured yet";
}
