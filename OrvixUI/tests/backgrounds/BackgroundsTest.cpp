#include "backgrounds/ListItemStyle.h"
#include "backgrounds/ProgressiveBarMaterial.h"
#include "backgrounds/VisualEffectStyle.h"
#include "style/Theme.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvix;

namespace {

bool sameColor(const QColor& a, const QColor& b, double within = 0.002)
{
    return std::abs(a.redF() - b.redF()) <= within && std::abs(a.greenF() - b.greenF()) <= within
        && std::abs(a.blueF() - b.blueF()) <= within && std::abs(a.alphaF() - b.alphaF()) <= within;
}

std::string colorText(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(c.redF(), 0, 'f', 3)
        .arg(c.greenF(), 0, 'f', 3)
        .arg(c.blueF(), 0, 'f', 3)
        .arg(c.alphaF(), 0, 'f', 3)
        .toStdString();
}

} // namespace

TEST(ListItemBackgroundTest, FillAndBorderOfEachSchemeAndHoverState)
{
    const double primaryAlpha = SchemeColors::primary(ColorScheme::Light).alphaF();
    const struct {
        ColorScheme scheme;
        bool hovering;
        QColor fill;
        double borderOpacity;
    } cases[] = {
        {ColorScheme::Light, false, QColor::fromRgbF(0.955f, 0.955f, 0.965f), 0.08},
        {ColorScheme::Light, true, QColor::fromRgbF(0.905f, 0.915f, 0.935f), 0.18},
        {ColorScheme::Dark, false, QColor::fromRgbF(0.17f, 0.17f, 0.18f), 0.08},
        {ColorScheme::Dark, true, QColor::fromRgbF(0.195f, 0.195f, 0.21f), 0.14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme == ColorScheme::Dark ? "dark" : "light") + (c.hovering ? " hovered" : ""));
        EXPECT_TRUE(sameColor(listItemFillColor(c.scheme, c.hovering), c.fill))
            << colorText(listItemFillColor(c.scheme, c.hovering));
        const QColor border = listItemBorderColor(c.scheme, c.hovering);
        EXPECT_EQ(border.rgb(), SchemeColors::primary(c.scheme).rgb());
        EXPECT_NEAR(border.alphaF(), primaryAlpha * c.borderOpacity, 0.004);
    }
    // Hovering darkens the light card and lightens the dark one.
    EXPECT_LT(listItemFillColor(ColorScheme::Light, true).lightnessF(),
        listItemFillColor(ColorScheme::Light, false).lightnessF());
    EXPECT_GT(listItemFillColor(ColorScheme::Dark, true).lightnessF(),
        listItemFillColor(ColorScheme::Dark, false).lightnessF());
}

TEST(ListItemBackgroundTest, TheCardFollowsHoverSchemeAndBorderInQml)
{
    test::QmlHarness qml;
    qml.theme().setAnimationsEnabled(false);
    QQuickItem* card = qml.show(R"(
import QtQuick
import OrvixUI
ListItemBackground { cornerRadius: 8 }
)",
        200, 60);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->property("radius").toReal(), 8);
    const auto fill = [&] { return card->property("color").value<QColor>(); };
    const auto border = [&] { return qvariant_cast<QObject*>(card->property("border")); };
    EXPECT_EQ(fill(), listItemFillColor(ColorScheme::Light, false));
    EXPECT_EQ(border()->property("width").toReal(), 1);

    card->setProperty("hovering", true);
    EXPECT_EQ(fill(), listItemFillColor(ColorScheme::Light, true)) << "without animations the change is at once";
    EXPECT_EQ(border()->property("color").value<QColor>(), listItemBorderColor(ColorScheme::Light, true));
    qml.theme().setScheme(ColorScheme::Dark);
    EXPECT_EQ(fill(), listItemFillColor(ColorScheme::Dark, true));
    card->setProperty("showsBorder", false);
    EXPECT_EQ(border()->property("width").toReal(), 0);
    card->setProperty("hovering", false);
    EXPECT_EQ(fill(), listItemFillColor(ColorScheme::Dark, false)) << "the fill still follows the hover";
}

TEST(ListItemBackgroundTest, AHoverChangeFadesOverTheListTiming)
{
    test::QmlHarness qml;
    QQuickItem* card = qml.show("import QtQuick\nimport OrvixUI\nListItemBackground { }", 200, 60);
    ASSERT_TRUE(card);
    card->setProperty("hovering", true);
    // The fill is on its way: neither where it was nor where it goes, until the fade ends.
    const QColor target = listItemFillColor(ColorScheme::Light, true);
    EXPECT_NE(card->property("color").value<QColor>(), target);
    ASSERT_TRUE(test::waitUntil([&] { return card->property("color").value<QColor>() == target; }));
}

TEST(ProgressiveBarMaterialTest, TheLayersOfEachScheme)
{
    const struct {
        ColorScheme scheme;
        double location;
        double highlight;
        double shade;
    } stops[] = {
        {ColorScheme::Light, 0, 0.14, 0.0375},
        {ColorScheme::Light, 0.38, 0.04, 0.75 * 0.05 * (0.42 - 0.38) / 0.42},
        {ColorScheme::Light, 0.42, 0.04 * (1 - 0.04 / 0.62), 0},
        {ColorScheme::Light, 1, 0, 0},
        {ColorScheme::Dark, 0, 0.035, 0.24},
        {ColorScheme::Dark, 0.38, 0.012, 0.24 - (0.24 - 0.08) * 0.38 / 0.42},
        {ColorScheme::Dark, 0.42, 0.012 * (1 - 0.04 / 0.62), 0.08},
        {ColorScheme::Dark, 1, 0, 0},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE(
            std::string(s.scheme == ColorScheme::Dark ? "dark at " : "light at ") + std::to_string(s.location));
        EXPECT_NEAR(ProgressiveBarMaterial::highlight(s.scheme, s.location).alphaF(), s.highlight, 0.002);
        EXPECT_NEAR(ProgressiveBarMaterial::shade(s.scheme, s.location).alphaF(), s.shade, 0.002);
    }
    const struct {
        double location;
        double alpha;
    } mask[] = {{0, 0.98}, {0.22, 0.9}, {0.4, 0.74}, {0.58, 0.58}, {1, 0}};
    for (const auto& m : mask)
        EXPECT_NEAR(ProgressiveBarMaterial::mask(m.location), m.alpha, 1e-9) << m.location;
    EXPECT_EQ(ProgressiveBarMaterial::highlight(ColorScheme::Light, 0).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(ProgressiveBarMaterial::shade(ColorScheme::Dark, 0).rgb(), QColor(Qt::black).rgb());
    EXPECT_LT(ProgressiveBarMaterial::material(ColorScheme::Light).alphaF(),
        ProgressiveBarMaterial::material(ColorScheme::Dark).alphaF())
        << "ultra-thin in the light scheme, thin in the dark";
}

TEST(ProgressiveBarMaterialTest, TheStackIsStrongestAtTheEdgeAndGoneAtTheContent)
{
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        const QGradientStops stops = ProgressiveBarMaterial::stops(scheme);
        ASSERT_GE(stops.size(), 2);
        EXPECT_EQ(stops.first().first, 0);
        EXPECT_EQ(stops.last().first, 1);
        // Material, highlight and shade stacked at the edge, then 98 % of it.
        const QColor material = ProgressiveBarMaterial::material(scheme);
        const double highlight = ProgressiveBarMaterial::highlight(scheme, 0).alphaF();
        const double shade = ProgressiveBarMaterial::shade(scheme, 0).alphaF();
        const double stacked = 1 - (1 - material.alphaF()) * (1 - highlight) * (1 - shade);
        EXPECT_NEAR(stops.first().second.alphaF(), 0.98 * stacked, 0.004);
        EXPECT_EQ(stops.last().second.alpha(), 0) << "the content shows through at the far side";
        for (int i = 1; i < stops.size(); ++i)
            EXPECT_LE(stops[i].second.alphaF(), stops[i - 1].second.alphaF() + 1e-6) << "at " << stops[i].first;
    }
}

TEST(ProgressiveBarMaterialTest, DrawnFromItsEdgeAndClicksPassThrough)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property int clicks: 0
    property alias edge: bar.edge
    MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }
    ProgressiveBarMaterialBackground { id: bar; objectName: "bar"; anchors.fill: parent }
}
)",
        120, 100);
    ASSERT_TRUE(root);
    QQuickWindow* window = qml.window();
    window->setColor(Qt::black);
    ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    const auto rows = [&] {
        const QImage image = window->grabWindow();
        return std::pair(image.pixelColor(60, 0), image.pixelColor(60, image.height() - 1));
    };
    // Over black, the light material shows as a light top row fading to black at the bottom.
    auto [top, bottom] = rows();
    EXPECT_GT(top.lightness(), 60) << top.name().toStdString();
    EXPECT_LT(bottom.lightness(), 8) << bottom.name().toStdString();
    root->setProperty("edge", ProgressiveBarMaterialEdge::Bottom);
    ASSERT_TRUE(test::waitUntil([&] { return rows().second.lightness() > 60; }));
    EXPECT_LT(rows().first.lightness(), 8);

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_EQ(root->property("clicks").toInt(), 1) << "the material takes no clicks";
}

TEST(VisualEffectBackgroundTest, EachMaterialIsATranslucentShadeOfItsScheme)
{
    using M = VisualEffect::Material;
    for (const M material : {M::Titlebar, M::Menu, M::Popover, M::Sidebar, M::HeaderView, M::HudWindow, M::FullScreenUI,
             M::ToolTip, M::ContentBackground, M::UnderWindowBackground}) {
        SCOPED_TRACE(int(material));
        const QColor light = visualEffectFill(material, ColorScheme::Light);
        const QColor dark = visualEffectFill(material, ColorScheme::Dark);
        EXPECT_LT(light.alphaF(), 1) << "what lies behind shows through";
        EXPECT_GT(light.alphaF(), 0.5) << "the content over it stays readable";
        EXPECT_GT(light.lightnessF(), 0.8);
        EXPECT_LT(dark.lightnessF(), 0.25);
    }
    EXPECT_EQ(
        visualEffectFill(M::WindowBackground, ColorScheme::Dark), SchemeColors::windowBackground(ColorScheme::Dark));
}

TEST(VisualEffectBackgroundTest, MaterialAndSchemeChangesApplyToTheSameItem)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Column {
    VisualEffectBackground { objectName: "effect"; width: 50; height: 20; material: VisualEffect.HudWindow;
        blendingMode: VisualEffect.BehindWindow }
    AppVisualEffectBackground { objectName: "app"; width: 50; height: 20 }
    BlurView { objectName: "blur"; width: 50; height: 20; material: VisualEffect.Popover }
}
)");
    ASSERT_TRUE(root);
    QQuickItem* effect = qml.find(QStringLiteral("effect"));
    ASSERT_TRUE(effect);
    const auto fill = [](QQuickItem* item) { return item->property("color").value<QColor>(); };
    EXPECT_EQ(fill(effect), visualEffectFill(VisualEffect::Material::HudWindow, ColorScheme::Light));
    EXPECT_TRUE(effect->clip());
    effect->setProperty("material", int(VisualEffect::Material::Popover));
    effect->setProperty("blendingMode", int(VisualEffect::BlendingMode::WithinWindow));
    EXPECT_EQ(fill(effect), visualEffectFill(VisualEffect::Material::Popover, ColorScheme::Light));
    qml.theme().setScheme(ColorScheme::Dark);
    EXPECT_EQ(fill(effect), visualEffectFill(VisualEffect::Material::Popover, ColorScheme::Dark));
    EXPECT_EQ(fill(qml.find(QStringLiteral("app"))),
        visualEffectFill(VisualEffect::Material::ContentBackground, ColorScheme::Dark));
    EXPECT_EQ(fill(qml.find(QStringLiteral("blur"))), fill(effect));
}
