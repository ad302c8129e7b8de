#include "style/Theme.h"
#include "style/ColorScheme.h"

#include "QmlTestHarness.h"

#include <QQuickItem>
#include <QSignalSpy>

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
