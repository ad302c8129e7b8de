#include "style/Theme.h"
#include "style/ColorScheme.h"

#include "QmlTestHarness.h"

#include <QList>
#include <QQuickItem>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace orvix;

TEST(ThemeTest, QmlReadsTheSchemeAndItsColoursAndFollowsAChange)
{
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
Item {
    property bool dark: Theme.dark
    property color accent: Theme.accent
    property color window: Theme.windowBackground
    property int hover: Theme.listHoverMs
    property real bodySize: Theme.bodyFont.pixelSize
}
)");
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->property("dark").toBool());
    EXPECT_EQ(root->property("accent").value<QColor>(), SchemeColors::accent(ColorScheme::Light));
    EXPECT_EQ(root->property("hover").toInt(), 140);
    EXPECT_EQ(root->property("bodySize").toReal(), 13);

    QSignalSpy changed(&qml.theme(), &Theme::changed);
    qml.theme().setScheme(ColorScheme::Dark);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(root->property("dark").toBool());
    EXPECT_EQ(root->property("accent").value<QColor>(), SchemeColors::accent(ColorScheme::Dark));
    EXPECT_EQ(root->property("window").value<QColor>(), SchemeColors::windowBackground(ColorScheme::Dark));
    qml.theme().setScheme(ColorScheme::Dark);
    EXPECT_EQ(changed.size(), 1) << "no change, no signal";
}

TEST(ThemeTest, EveryEngineSeesTheSharedInstance)
{
    Theme application(nullptr);
    application.setScheme(ColorScheme::Dark);
    Theme::setShared(&application);
    {
        test::QmlHarness qml;
        QObject* root = qml.load("import QtQuick\nimport OrvixUI\nQtObject { property bool dark: Theme.dark }");
        ASSERT_TRUE(root);
        EXPECT_EQ(&qml.theme(), &application);
        EXPECT_TRUE(root->property("dark").toBool());
    }
    Theme::setShared(nullptr);
    EXPECT_TRUE(application.dark()) << "the engine leaves an instance it does not own alive";
}

TEST(ThemeTest, AFillUnderWhiteTextIsDarkenedInItsHueUntilTheTextReads)
{
    const auto ratioWithWhite = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const double l = 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        return 1.05 / (l + 0.05);
    };
    // The speakers' light green, orange and teal are darkened; a fill dark enough already is left as it is, made
    // opaque.
    for (const QRgb light : {0x34c759u, 0xff9500u, 0x40c8e0u, 0xffffffu}) {
        const QColor fill = fillUnderWhiteText(QColor::fromRgb(light));
        EXPECT_GE(ratioWithWhite(fill), 4.5) << QColor::fromRgb(light).name().toStdString();
        EXPECT_LT(ratioWithWhite(fill), 5.5) << "darkened no further than it needs";
        if (light != 0xffffffu) {
            EXPECT_NEAR(fill.hsvHueF(), QColor::fromRgb(light).hsvHueF(), 0.02) << "the same hue";
        }
    }
    QColor dark(0x0870d9);
    dark.setAlphaF(0.5);
    EXPECT_EQ(fillUnderWhiteText(dark), QColor(0x0870d9));
}

// A symbol's tint holds 3:1 on the surfaces symbols lie on in its scheme: the light window, its cards and white
// for the light scheme, the dark window and a dark card under the pointer for the dark one. The system colours
// that miss it (orange, green, red on light; indigo on dark) move in their own hue only as far as they need;
// one that holds it already is left as it is.
TEST(ThemeTest, ASymbolTintHoldsItsContrastOnTheSchemesSurfaces)
{
    const auto ratio = [](const QColor& a, const QColor& b) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const auto luminance = [&](const QColor& c) {
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const struct {
        ColorScheme scheme;
        QList<QRgb> tints;
        QList<QRgb> surfaces;
    } cases[] = {
        {ColorScheme::Light, {0xff9500u, 0x34c759u, 0xff3b30u, 0x5ac8fau},
            {0xffffffu, 0xf9f9f9u, 0xecececu, 0xe6e6e6u}},
        {ColorScheme::Dark, {0x5e5ce6u, 0xbf5af2u, 0x0a84ffu}, {0x1e1e1eu, 0x2b2b2eu, 0x3a3a3cu}},
    };
    for (const auto& c : cases)
        for (const QRgb rgb : c.tints) {
            const QColor tint = symbolTintOn(QColor::fromRgb(rgb), c.scheme);
            for (const QRgb surface : c.surfaces)
                EXPECT_GE(ratio(tint, QColor::fromRgb(surface)), 3.0)
                    << QColor::fromRgb(rgb).name().toStdString() << " as " << tint.name().toStdString() << " on "
                    << QColor::fromRgb(surface).name().toStdString();
            EXPECT_NEAR(tint.hsvHueF(), QColor::fromRgb(rgb).hsvHueF(), 0.03) << "the same hue";
        }
    // Already clear of the bar: unchanged.
    EXPECT_EQ(symbolTintOn(QColor(0x0058d0), ColorScheme::Light), QColor(0x0058d0));
    EXPECT_EQ(symbolTintOn(QColor(0xffffff), ColorScheme::Dark), QColor(0xffffff));
}
