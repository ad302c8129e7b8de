// Where no compositing manager blends transparent pixels: a window cut to its card's rounded shape (and whole
// again when one runs), the shape following the card as it grows within the window, and a floating panel's
// opaque background in the scheme's window colour.
#include "panels/WindowTranslucency.h"
#include "panels/FloatingPanel.h"
#include "style/Theme.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

struct SharedTranslucency {
    WindowTranslucency translucency{nullptr};
    SharedTranslucency() { WindowTranslucency::setShared(&translucency); }
    ~SharedTranslucency() { WindowTranslucency::setShared(nullptr); }
};

} // namespace

TEST(WindowTranslucencyTest, ARoundedRegionLeavesItsCornersOutAndKeepsItsEdgesIn)
{
    const QRegion pill = WindowShape::roundedRegion(QRectF(10, 20, 100, 36), 18);
    EXPECT_FALSE(pill.contains(QPoint(10, 20))) << "top-left corner";
    EXPECT_FALSE(pill.contains(QPoint(109, 55))) << "bottom-right corner";
    EXPECT_TRUE(pill.contains(QPoint(60, 38))) << "middle";
    EXPECT_TRUE(pill.contains(QPoint(60, 20))) << "top edge, past the rounding";
    EXPECT_TRUE(pill.contains(QPoint(11, 38))) << "left end's middle";
    EXPECT_FALSE(pill.contains(QPoint(5, 38))) << "outside the rectangle";
    // No radius, or one past half the height: a rectangle, and a capsule.
    EXPECT_EQ(WindowShape::roundedRegion(QRectF(0, 0, 40, 10), 0), QRegion(0, 0, 40, 10));
    EXPECT_EQ(
        WindowShape::roundedRegion(QRectF(0, 0, 40, 10), 50), WindowShape::roundedRegion(QRectF(0, 0, 40, 10), 5));
}

TEST(WindowTranslucencyTest, TheWindowIsCutToTheCardWhileNoCompositorRunsAndWholeOtherwise)
{
    SharedTranslucency shared;
    shared.translucency.setAvailable(false);
    test::QmlHarness harness;
    QQuickItem* root = harness.show(R"(
import QtQuick
import OrvixUI
Item {
    Rectangle {
        id: card
        objectName: "card"
        x: 20; y: 10; width: 200; height: 40; radius: 20
        color: WindowTranslucency.available ? Qt.rgba(0, 0, 0, 0.5) : "#333333"
        WindowShape { target: card; radius: card.radius; active: !WindowTranslucency.available }
    }
}
)",
        300, 100);
    ASSERT_NE(root, nullptr);
    QQuickWindow* window = root->window();
    QQuickItem* card = harness.find(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(window->mask(), WindowShape::roundedRegion(QRectF(20, 10, 200, 40), 20));

    // The card grows within the same window: the shape follows.
    card->setSize(QSizeF(260, 60));
    EXPECT_EQ(window->mask(), WindowShape::roundedRegion(QRectF(20, 10, 260, 60), 20));

    // A compositor starts: whole again, and cut again once it stops.
    shared.translucency.setAvailable(true);
    EXPECT_TRUE(window->mask().isEmpty());
    shared.translucency.setAvailable(false);
    EXPECT_EQ(window->mask(), WindowShape::roundedRegion(QRectF(20, 10, 260, 60), 20));
}

TEST(WindowTranslucencyTest, AFloatingPanelIsOpaqueInTheSchemesWindowColourWithoutACompositor)
{
    SharedTranslucency shared;
    Theme theme(nullptr);
    Theme::setShared(&theme);
    FloatingPanel panel({}, QRectF(0, 0, 120, 80), {[] { return true; }, [](bool) {}});
    EXPECT_EQ(panel.color().alpha(), 0);
    shared.translucency.setAvailable(false);
    EXPECT_EQ(panel.color(), theme.windowBackground());
    EXPECT_EQ(panel.color().alpha(), 255);
    theme.setScheme(ColorScheme::Dark);
    EXPECT_EQ(panel.color(), theme.windowBackground()) << "and follows the scheme";
    shared.translucency.setAvailable(true);
    EXPECT_EQ(panel.color().alpha(), 0);
    Theme::setShared(nullptr);
}
