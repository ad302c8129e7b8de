/*
 * Checks how words are wrapped into lines, first as plain arithmetic and then on real QML items.
 * The static arrange() takes sizes and a width and returns placements, so the wrapping rules can
 * be tested without a window. The QML tests add what needs items: paragraphs, hidden children,
 * growing words and the hiding of lines far from the view. Their layout runs later than the change
 * that causes it, so they wait for a result before they compare positions.
 */
#include "transcript/StreamingTokenWrapLayout.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace orvix;
using WrapLayout = StreamingTokenWrapLayout;

TEST(StreamingTokenWrapLayoutTest, WrapsWordsLikeRunningText)
{
    struct Case {
        const char* name;
        QList<QSizeF> sizes;
        qreal width;
        QList<QPointF> origins;
        QSizeF size;
    };
    // The first row traced: 40 + 4 + 50 = 94 fits in 100, but 94 + 4 + 30 = 128 does not, so the
    // third word starts a line at 20 + 8 = 28. The size is the widest line by the bottom of the
    // last one, 94 × 48. A word wider than the line keeps its size, so the result can be wider
    // than the width given.
    const Case cases[] = {
        {"two share a line, the third wraps", {{40, 20}, {50, 20}, {30, 20}}, 100, {{0, 0}, {44, 0}, {0, 28}},
            {94, 48}},
        {"a word that fits exactly stays", {{40, 20}, {56, 20}}, 100, {{0, 0}, {44, 0}}, {100, 20}},
        {"width 0 counts as 1: a word per line", {{40, 20}, {50, 20}, {30, 20}}, 0, {{0, 0}, {0, 28}, {0, 56}},
            {50, 76}},
        {"a word wider than the line stands alone", {{150, 20}, {20, 20}}, 100, {{0, 0}, {0, 28}}, {150, 48}},
        {"after a word that fits, a wide one starts a line", {{20, 20}, {150, 20}}, 100, {{0, 0}, {0, 28}}, {150, 48}},
        {"each line as tall as its tallest word", {{40, 10}, {50, 30}, {30, 20}}, 100, {{0, 0}, {44, 0}, {0, 38}},
            {94, 58}},
        {"the unspecified width of 10", {{4, 10}, {4, 10}, {4, 10}}, WrapLayout::unspecifiedWidth,
            {{0, 0}, {0, 18}, {0, 36}}, {4, 46}},
        {"no words", {}, 100, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4 is the gap between words and 8 the gap between lines; no gap is added after the last
        // of either.
        const WrapLayout::Arrangement arrangement = WrapLayout::arrange(c.sizes, c.width, 4, 8);
        QList<QPointF> origins;
        for (const WrapLayout::Placement& placement : arrangement.placements) {
            // A placement names its word by index, which ties it back to the size it was given;
            // wrapping must not change that size.
            EXPECT_EQ(placement.size, c.sizes[placement.index]);
            origins << placement.origin;
        }
        EXPECT_EQ(origins, c.origins);
        EXPECT_EQ(arrangement.size, c.size);
    }
}

TEST(StreamingTokenWrapLayoutTest, PlacesItsChildrenByParagraphAndFollowsTheirSizes)
{
    test::QmlHarness harness;
    QQuickItem* root = harness.show(R"(
import QtQuick
import OrvixUI
Item {
    property alias layout: layout
    property alias second: second
    StreamingTokenWrapLayout {
        id: layout
        objectName: "layout"
        width: 100
        horizontalSpacing: 4
        verticalSpacing: 8
        paragraphSpacing: 6
        Rectangle { objectName: "a"; implicitWidth: 40; implicitHeight: 20 }
        Rectangle { id: second; objectName: "b"; implicitWidth: 50; implicitHeight: 20 }
        Rectangle { objectName: "hidden"; implicitWidth: 500; implicitHeight: 500; visible: false }
        Repeater {
            model: 2
            Rectangle {
                required property int index
                objectName: "r" + index
                implicitWidth: 30
                implicitHeight: 10
                StreamingTokenWrapLayout.paragraph: 1
            }
        }
    }
})");
    ASSERT_TRUE(root);
    auto* layout = qobject_cast<WrapLayout*>(harness.find(QStringLiteral("layout")));
    ASSERT_TRUE(layout);
    // Finds the item anew on each call and reads its current position, so it can be polled in a
    // wait. The name must exist, as the result is used unchecked.
    const auto positionOf = [&](const char* name) { return harness.find(QString::fromUtf8(name))->position(); };
    // An implicit height above 0 is the sign that the first layout has run.
    ASSERT_TRUE(test::waitUntil([&] { return layout->implicitHeight() > 0; }));
    // Paragraph 0 on one line; paragraph 1 starts its own line 6 below it.
    EXPECT_EQ(positionOf("a"), QPointF(0, 0));
    // 40 + 4.
    EXPECT_EQ(positionOf("b"), QPointF(44, 0));
    // The paragraph gap of 6 stands in place of the line gap of 8: 20 + 6 = 26. The hidden 500 ×
    // 500 child takes no room; otherwise this line would sit far lower.
    EXPECT_EQ(positionOf("r0"), QPointF(0, 26));
    EXPECT_EQ(positionOf("r1"), QPointF(34, 26));
    EXPECT_EQ(harness.find(QStringLiteral("a"))->size(), QSizeF(40, 20));
    EXPECT_EQ(layout->implicitWidth(), 94);
    // 26 for the second paragraph's start plus its height of 10.
    EXPECT_EQ(layout->implicitHeight(), 36);

    // A word that grows pushes the next words on; one that no longer fits wraps.
    harness.find(QStringLiteral("b"))->setImplicitWidth(70);
    // 44 + 70 = 114 no longer fits in 100, so the word moves to 20 + 8 = 28. The second paragraph
    // follows at 48 + 6 = 54 and ends at 64.
    ASSERT_TRUE(test::waitUntil([&] { return positionOf("b") == QPointF(0, 28); }));
    EXPECT_EQ(layout->implicitHeight(), 64);
    // A narrower layout wraps paragraph 1 too.
    layout->setWidth(50);
    // 30 + 4 + 30 = 64 is more than 50, so the last word drops one line within its paragraph: 54 +
    // 10 + 8 = 72.
    ASSERT_TRUE(test::waitUntil([&] { return positionOf("r1") == QPointF(0, 72); }));
    // Without a width of its own it lays out in 10: each word on a line of its own.
    layout->resetWidth();
    // 70 is the widest word, which stands out beyond the 10. At a width of 50 each word already
    // had its own line, so the places stay the same.
    ASSERT_TRUE(test::waitUntil([&] { return layout->implicitWidth() == 70; }));
    EXPECT_EQ(positionOf("r1"), QPointF(0, 72));
}

TEST(StreamingTokenWrapLayoutTest, DrawsOnlyTheLinesInView)
{
    test::QmlHarness harness;
    QQuickItem* root = harness.show(R"(
import QtQuick
import OrvixUI
Flickable {
    width: 200
    height: 100
    clip: true
    contentHeight: layout.implicitHeight
    StreamingTokenWrapLayout {
        id: layout
        objectName: "layout"
        width: 200
        verticalSpacing: 0
        Repeater {
            model: 100
            Rectangle { objectName: "w" + index; required property int index; implicitWidth: 200; implicitHeight: 20 }
        }
    }
})",
        200, 100);
    ASSERT_TRUE(root);
    auto* layout = qobject_cast<WrapLayout*>(harness.find(QStringLiteral("layout")));
    ASSERT_TRUE(layout);
    // Each word is as wide as the layout, so the index is also the line number and the top edge is
    // the index × 20.
    const auto word = [&](int index) { return harness.find(QStringLiteral("w%1").arg(index)); };
    // A hundred lines of 20: the five in view and half a view either way are drawn, the rest keep their places.
    ASSERT_TRUE(test::waitUntil([&] { return layout->implicitHeight() == 2000 && !word(50)->isVisible(); }));
    EXPECT_TRUE(word(0)->isVisible());
    // The view ends at 100 and half a view more reaches 150. Word 7 spans 140 to 160 and is drawn;
    // word 8 starts at 160 and is not.
    EXPECT_TRUE(word(7)->isVisible());
    EXPECT_FALSE(word(8)->isVisible());
    // A word hidden for being out of view still has its place, 50 × 20 = 1000, unlike a child that
    // is hidden by its own QML.
    EXPECT_EQ(word(50)->position(), QPointF(0, 1000));
    // Scrolled to the middle: the words there are drawn, the first ones no longer.
    root->setProperty("contentY", 1000);
    ASSERT_TRUE(test::waitUntil([&] { return word(50)->isVisible(); }));
    EXPECT_FALSE(word(0)->isVisible());
    // The drawn range now starts at 1000 − 50 = 950, and word 47 spans 940 to 960.
    EXPECT_TRUE(word(47)->isVisible());
    // The Flickable's content height is bound to this value, so it must not shrink when lines are
    // hidden, or the scroll range would change while scrolling.
    EXPECT_EQ(layout->implicitHeight(), 2000);
}
