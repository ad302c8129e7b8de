#include "style/Theme.h"
#include "style/ColorScheme.h"

#include "QmlTestHarness.h"

#include <QQuickItem>
#include <QSignalSpy>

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
