#include "buttons/ButtonStyleTables.h"
#include "buttons/ButtonStyles.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace orvix;

namespace {

using BN = StyleColor::Name;
constexpr StyleColor buttonColor(BN name, double opacity = 1)
{
    return StyleColor::of(name, opacity);
}
constexpr StyleColor noColor = StyleColor::of(BN::clear);

const char* buttonStyleName(OrvixButtonStyle style)
{
    static const char* const names[]
        = {"primary", "secondary", "tertiary", "destructive", "destructiveSecondary", "accent", "list"};
    return names[static_cast<int>(style)];
}

std::string describeButtonColor(const StyleColor& color)
{
    static const char* const names[]
        = {"accent", "accentFill", "primary", "secondary", "gray", "red", "redFill", "white", "black", "clear"};
    return std::string(names[static_cast<int>(color.name)]) + " at " + std::to_string(color.opacity);
}

struct ButtonStateCase {
    OrvixButtonStyle style;
    bool enabled;
    bool hovered;
    StyleColor fill;
    StyleColor outline;
    double outlineWidth;
};

} // namespace

// Every style in every state: the fill and outline follow the hover and the enabled state; the outline's width
// follows the hover alone, so a disabled tertiary button shows its outline while hovered and no other style
// changes on hover while disabled.
TEST(ButtonStyleTablesTest, StandardButtonFillAndOutlineInEveryState)
{
    using S = OrvixButtonStyle;
    const StyleColor gray30 = buttonColor(BN::gray, 0.3);
    const ButtonStateCase cases[] = {
        {S::primary, true, false, buttonColor(BN::accentFill), noColor, 0},
        {S::primary, true, true, buttonColor(BN::accentFill, 0.7), noColor, 0},
        {S::primary, false, false, gray30, gray30, 0},
        {S::primary, false, true, gray30, gray30, 0},
        {S::secondary, true, false, buttonColor(BN::gray, 0.1), gray30, 1},
        {S::secondary, true, true, buttonColor(BN::gray, 0), buttonColor(BN::gray, 0.4), 1},
        {S::secondary, false, false, noColor, gray30, 1},
        {S::secondary, false, true, noColor, gray30, 1},
        {S::tertiary, true, false, noColor, noColor, 0},
        {S::tertiary, true, true, buttonColor(BN::gray, 0.1), gray30, 1},
        {S::tertiary, false, false, noColor, gray30, 0},
        {S::tertiary, false, true, noColor, gray30, 1},
        {S::destructive, true, false, buttonColor(BN::redFill), noColor, 0},
        {S::destructive, true, true, buttonColor(BN::redFill, 0.7), noColor, 0},
        {S::destructive, false, false, gray30, gray30, 0},
        {S::destructive, false, true, gray30, gray30, 0},
        {S::destructiveSecondary, true, false, noColor, buttonColor(BN::red, 0.18), 1},
        {S::destructiveSecondary, true, true, buttonColor(BN::red, 0.08), buttonColor(BN::red, 0.25), 1},
        {S::destructiveSecondary, false, false, noColor, gray30, 1},
        {S::destructiveSecondary, false, true, noColor, gray30, 1},
        {S::accent, true, false, buttonColor(BN::accent, 0.05), buttonColor(BN::accent, 0.3), 1},
        {S::accent, true, true, buttonColor(BN::accent, 0.025), buttonColor(BN::accent, 0.3), 1},
        {S::accent, false, false, noColor, gray30, 1},
        {S::accent, false, true, noColor, gray30, 1},
        {S::list, true, false, noColor, noColor, 0},
        {S::list, true, true, buttonColor(BN::gray, 0.1), noColor, 0},
        {S::list, false, false, noColor, gray30, 0},
        {S::list, false, true, noColor, gray30, 0},
    };
    for (const ButtonStateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << buttonStyleName(c.style) << (c.enabled ? " enabled" : " disabled")
                                        << (c.hovered ? " hovered" : ""));
        for (ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
            const ButtonLook look = orvixButtonLook(c.style, c.enabled, c.hovered, scheme);
            EXPECT_EQ(look.fill, c.fill) << describeButtonColor(look.fill);
            EXPECT_EQ(look.outline, c.outline) << describeButtonColor(look.outline);
            EXPECT_EQ(look.outlineWidth, c.outlineWidth);
        }
    }
}

// The label never follows the hover; only secondary and tertiary follow the scheme (black on light, white on
// dark); every disabled label is gray at 0.6.
TEST(ButtonStyleTablesTest, StandardButtonLabelFollowsTheSchemeOnlyForSecondaryAndTertiary)
{
    using S = OrvixButtonStyle;
    const struct {
        S style;
        StyleColor light;
        StyleColor dark;
    } cases[] = {
        {S::primary, buttonColor(BN::white), buttonColor(BN::white)},
        {S::secondary, buttonColor(BN::black), buttonColor(BN::white)},
        {S::tertiary, buttonColor(BN::black), buttonColor(BN::white)},
        {S::destructive, buttonColor(BN::white), buttonColor(BN::white)},
        {S::destructiveSecondary, buttonColor(BN::red), buttonColor(BN::red)},
        {S::accent, buttonColor(BN::accent), buttonColor(BN::accent)},
        {S::list, buttonColor(BN::primary), buttonColor(BN::primary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(buttonStyleName(c.style));
        for (bool hovered : {false, true}) {
            EXPECT_EQ(orvixButtonLook(c.style, true, hovered, ColorScheme::Light).label, c.light);
            EXPECT_EQ(orvixButtonLook(c.style, true, hovered, ColorScheme::Dark).label, c.dark);
            for (ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark})
                EXPECT_EQ(orvixButtonLook(c.style, false, hovered, scheme).label, buttonColor(BN::gray, 0.6));
        }
    }
}

// Paddings and corners: accent's corners are 12 where the other outlined styles have 16; list has none at all.
TEST(ButtonStyleTablesTest, StandardButtonMetrics)
{
    using S = OrvixButtonStyle;
    for (S style :
        {S::primary, S::secondary, S::tertiary, S::destructive, S::destructiveSecondary, S::accent, S::list}) {
        SCOPED_TRACE(buttonStyleName(style));
        const ButtonLook look = orvixButtonLook(style, true, false, ColorScheme::Light);
        const bool isList = style == S::list;
        EXPECT_EQ(look.horizontalPadding, isList ? 0 : 16);
        EXPECT_EQ(look.verticalPadding, isList ? 0 : 6);
        EXPECT_EQ(look.cornerRadius, isList ? 0 : style == S::accent ? 12 : 16);
    }
}

// The toolbar's styles as bezels: prominent ones are solid in their tint with white text, bordered ones faint with
// their tint (or the primary colour) as text, tertiary has no bezel. Hovering changes nothing; pressing does;
// disabled is gray whatever the style.
TEST(ButtonStyleTablesTest, ToolbarButtonBezelsAndStates)
{
    using S = OrvixToolbarButtonStyle;
    EXPECT_EQ(toolbarBezel(S::primary), ToolbarBezel::prominent);
    EXPECT_EQ(toolbarBezel(S::destructive), ToolbarBezel::prominent);
    EXPECT_EQ(toolbarBezel(S::secondary), ToolbarBezel::bordered);
    EXPECT_EQ(toolbarBezel(S::accent), ToolbarBezel::bordered);
    EXPECT_EQ(toolbarBezel(S::tertiary), ToolbarBezel::borderless);

    const struct {
        S style;
        StyleColor label;
        StyleColor fill;
        StyleColor pressedFill;
        int cornerRadius;
    } cases[] = {
        {S::primary, buttonColor(BN::white), buttonColor(BN::accentFill), buttonColor(BN::accentFill, 0.8), 16},
        {S::destructive, buttonColor(BN::white), buttonColor(BN::redFill), buttonColor(BN::redFill, 0.8), 16},
        {S::secondary, buttonColor(BN::primary), buttonColor(BN::gray, 0.15), buttonColor(BN::gray, 0.3), 16},
        {S::accent, buttonColor(BN::accent), buttonColor(BN::accent, 0.15), buttonColor(BN::accent, 0.3), 10},
        {S::tertiary, buttonColor(BN::primary), noColor, noColor, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const ButtonLook look = orvixToolbarButtonLook(c.style, true, false);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.cornerRadius, c.cornerRadius);
        EXPECT_EQ(look.horizontalPadding, 12);
        EXPECT_EQ(look.verticalPadding, 0);
        EXPECT_EQ(orvixToolbarButtonLook(c.style, true, true).fill, c.pressedFill);
        for (bool pressed : {false, true}) {
            const ButtonLook disabled = orvixToolbarButtonLook(c.style, false, pressed);
            EXPECT_EQ(disabled.label, buttonColor(BN::gray, 0.6));
            EXPECT_NE(disabled.fill.name, BN::accent);
            EXPECT_NE(disabled.fill.name, BN::accentFill);
            EXPECT_NE(disabled.fill.name, BN::red);
            EXPECT_NE(disabled.fill.name, BN::redFill);
        }
    }
    EXPECT_EQ(orvixToolbarButtonLook(S::tertiary, true, true).label, buttonColor(BN::primary, 0.6));
}

// The close button switches from 12 % to 20 % secondary on hover; a sidebar row is lit when selected or hovered.
TEST(ButtonStyleTablesTest, CloseButtonAndSidebarRowFills)
{
    EXPECT_EQ(sheetCloseButtonFill(false), buttonColor(BN::secondary, 0.12));
    EXPECT_EQ(sheetCloseButtonFill(true), buttonColor(BN::secondary, 0.2));
    EXPECT_EQ(sheetCloseButtonOutline(), buttonColor(BN::primary, 0.08));
    for (bool selected : {false, true}) {
        for (bool hovered : {false, true}) {
            const bool lit = selected || hovered;
            EXPECT_EQ(sidebarNavLinkFill(selected, hovered), lit ? buttonColor(BN::primary, 0.08) : noColor);
            EXPECT_EQ(sidebarNavLinkStroke(selected, hovered), lit ? buttonColor(BN::primary, 0.2) : noColor);
        }
    }
}

// The clickable shape of the rounded buttons: the square corners outside the arc take no click; a radius beyond
// half the shorter side makes a capsule, and zero the whole rectangle.
TEST(ButtonStyleTablesTest, RoundedHitShapeLeavesTheCornersOut)
{
    const struct {
        QSizeF size;
        double radius;
        QPointF point;
        bool inside;
    } cases[] = {
        {{24, 24}, 12, {12, 12}, true},
        {{24, 24}, 12, {1, 1}, false},
        {{24, 24}, 12, {23, 1}, false},
        {{24, 24}, 12, {12, 0}, true},
        {{24, 24}, 12, {0, 12}, true},
        {{24, 24}, 12, {3.6, 3.6}, true},
        {{24, 24}, 12, {3.4, 3.4}, false},
        {{24, 24}, 12, {-1, 12}, false},
        {{24, 24}, 12, {12, 25}, false},
        {{100, 20}, 50, {1, 1}, false},
        {{100, 20}, 50, {50, 1}, true},
        {{100, 20}, 0, {0, 0}, true},
        {{100, 20}, 0, {100, 20}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y() << " r " << c.radius);
        EXPECT_EQ(roundedRectContains(c.size, c.radius, c.point), c.inside);
    }
}

// QML names the styles by text: each name gives its style, and a misspelt or foreign name gives none (the toolbar
// has no list or destructiveSecondary style).
TEST(ButtonStyleTablesTest, StylesByTheirNames)
{
    using S = OrvixButtonStyle;
    for (S style : {S::primary, S::secondary, S::tertiary, S::destructive, S::destructiveSecondary, S::accent, S::list})
        EXPECT_EQ(orvixButtonStyleNamed(QString::fromLatin1(buttonStyleName(style))), style);
    for (const char* name : {"", "Primary", "destructive-secondary", " primary"})
        EXPECT_EQ(orvixButtonStyleNamed(QString::fromLatin1(name)), std::nullopt) << name;
    EXPECT_EQ(orvixToolbarButtonStyleNamed(u"accent"), OrvixToolbarButtonStyle::accent);
    EXPECT_EQ(orvixToolbarButtonStyleNamed(u"tertiary"), OrvixToolbarButtonStyle::tertiary);
    EXPECT_EQ(orvixToolbarButtonStyleNamed(u"list"), std::nullopt);
    EXPECT_EQ(orvixToolbarButtonStyleNamed(u"destructiveSecondary"), std::nullopt);
}

// A white label on a filled button (the push button's and the toolbar's primary and destructive) holds the 4.5:1
// of text in both schemes: the system red under white holds only 3.6:1, the blue 4.0:1.
TEST(ButtonStyleTablesTest, WhiteLabelsHoldTheirContrastOnTheirFills)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        std::vector<std::pair<std::string, ButtonLook>> looks;
        for (const OrvixButtonStyle style : {OrvixButtonStyle::primary, OrvixButtonStyle::destructive})
            looks.emplace_back(buttonStyleName(style), orvixButtonLook(style, true, false, scheme));
        for (const OrvixToolbarButtonStyle style :
            {OrvixToolbarButtonStyle::primary, OrvixToolbarButtonStyle::destructive})
            looks.emplace_back(
                "toolbar " + std::to_string(static_cast<int>(style)), orvixToolbarButtonLook(style, true, false));
        for (const auto& [name, look] : looks) {
            SCOPED_TRACE(name + (scheme == ColorScheme::Dark ? " dark" : " light"));
            ASSERT_EQ(look.label, buttonColor(BN::white));
            const QColor fill = ButtonStyles::resolved(look.fill, scheme);
            ASSERT_EQ(fill.alpha(), 255);
            EXPECT_GE(1.05 / (luminance(fill) + 0.05), 4.5) << fill.name().toStdString();
        }
    }
}
