// The arched marquee's motion and arch, the animated meshes behind content, and the compact statistic item.
#include "effects/CurvedMarquee.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;

// The speed is the number of seconds one loop takes, so a larger one is slower. The step is the
// loop divided by the speed and by 60 ticks a second: 600 / 10 / 60 = 1.
TEST(CurvedMarqueeTest, ASpeedThatIsNotAPositiveNumberHoldsTheTextStill)
{
    struct Case {
        const char* name;
        double speed;
        double expectedStep;
    };
    const Case cases[] = {
        {"ten seconds a loop of 600", 10, 1},
        {"a larger speed is slower", 20, 0.5},
        {"zero", 0, 0},
        {"negative", -5, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(MarqueeMotion::step(600, c.speed), c.expectedStep);
    }
    EXPECT_EQ(MarqueeMotion::step(0, 10), 0) << "no loop, no move";

    CurvedMarqueeModel marquee;
    marquee.setText(QStringLiteral("Dictate anywhere"));
    marquee.setRunning(true);
    // Running stays set throughout: the timer needs both that and a usable speed. A tick called by
    // hand must not move the text either, and a NaN let through would spoil the offset for good.
    for (const double speed : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        marquee.setSpeed(speed);
        EXPECT_FALSE(marquee.isTicking()) << speed;
        marquee.tick();
        EXPECT_EQ(marquee.offset(), 0) << speed;
    }
    // A usable speed starts the timer by itself, with no second call to setRunning.
    marquee.setSpeed(8);
    EXPECT_TRUE(marquee.isTicking());
}

TEST(CurvedMarqueeTest, TheOffsetStaysWithinOneLoopAndAChangeOfPaceKeepsThePlace)
{
    CurvedMarqueeModel marquee;
    marquee.setText(QStringLiteral("Speak, and it is written"));
    // One loop is the text's width plus the gap, so any text that has a width makes it longer than
    // the gap alone.
    const double loop = marquee.loopWidth();
    ASSERT_GT(loop, MarqueeMotion::gap);
    marquee.setSpeed(0.05); // three ticks a loop: the wrap comes soon
    marquee.setRunning(true);
    for (int i = 0; i < 50; ++i) {
        marquee.tick();
        // The text moves left from 0, and a full loop lands on 0 again, so -loop itself is never
        // reached. Fifty ticks at three a loop pass the wrap some sixteen times.
        ASSERT_GT(marquee.offset(), -loop) << "tick " << i;
        ASSERT_LE(marquee.offset(), 0) << "tick " << i;
    }

    marquee.setSpeed(1);
    // The offset is kept as a distance, not worked out from elapsed time, so a new speed alters
    // only the steps still to come: from loop / 60 a tick to loop / 120.
    const double before = marquee.offset();
    marquee.setSpeed(2);
    EXPECT_EQ(marquee.offset(), before) << "no jump";
    marquee.tick();
    const double expected = MarqueeMotion::advance(before, loop / 2 / 60, loop);
    EXPECT_DOUBLE_EQ(marquee.offset(), expected) << "the new pace at once";

    // Stopping keeps the place; starting again begins at the start.
    marquee.setRunning(false);
    EXPECT_FALSE(marquee.isTicking());
    EXPECT_EQ(marquee.offset(), expected);
    marquee.setRunning(true);
    EXPECT_EQ(marquee.offset(), 0);

    // An empty text is a loop of the gap alone: nothing to draw, and the timer still runs.
    marquee.setText(QString());
    EXPECT_EQ(marquee.loopWidth(), MarqueeMotion::gap);
    EXPECT_TRUE(marquee.glyphs().isEmpty());
    EXPECT_TRUE(marquee.isTicking());
}

TEST(CurvedMarqueeTest, CharactersRiseToTheCurveHeightInTheMiddleAndStandOnTheLineAtTheEdges)
{
    // The lift is a share of the curve height along a parabola, 1 in the middle and 0 at both
    // edges. At 150 of 600, halfway from the edge to the middle, it is 1 - 0.5² = 0.75.
    EXPECT_DOUBLE_EQ(MarqueeMotion::lift(300, 600), 1);
    EXPECT_DOUBLE_EQ(MarqueeMotion::lift(0, 600), 0);
    EXPECT_DOUBLE_EQ(MarqueeMotion::lift(600, 600), 0);
    EXPECT_DOUBLE_EQ(MarqueeMotion::lift(150, 600), 0.75);
    EXPECT_LT(MarqueeMotion::lift(-50, 600), 0) << "outside the view it falls below the line";
    EXPECT_EQ(MarqueeMotion::lift(10, 0), 0) << "a view without width";

    CurvedMarqueeModel marquee;
    // The line lies at half the view's height and y grows downwards, so the full lift takes the
    // default curve height of 40 off 60.
    EXPECT_DOUBLE_EQ(marquee.archY(300, 600, 120), 60 - 40);
    EXPECT_DOUBLE_EQ(marquee.archY(0, 600, 120), 60);
    // In a view too short for the arch, the middle characters' tops stay inside it, the edges on the line.
    const double lineHeight = QFontMetricsF(marquee.font()).height();
    // At a height of 60 the line is at 30, and a full rise of 40 would put the middle at -10,
    // outside the view. The rise has to shrink with the height, while the edges stay where they
    // are.
    for (const double height : {99.0, 60.0, 20.0}) {
        SCOPED_TRACE(height);
        EXPECT_GE(marquee.archY(300, 600, height) - lineHeight / 2, -1e-9);
        EXPECT_LT(marquee.archY(300, 600, height), height / 2 + 1e-9);
        EXPECT_DOUBLE_EQ(marquee.archY(0, 600, height), height / 2);
    }

    // A character is what a reader sees as one: an accented letter of two code points, an emoji.
    marquee.setText(QStringLiteral("e\u0301a\U0001F389"));
    const QVariantList glyphs = marquee.glyphs();
    // Five UTF-16 units make three characters: the letter with its combining accent, the plain
    // letter, and the emoji's surrogate pair. Splitting by unit would tear the first and the last
    // apart.
    ASSERT_EQ(glyphs.size(), 3);
    EXPECT_EQ(glyphs.at(0).toMap().value("text"), QStringLiteral("e\u0301"));
    // Each character starts where the one before it ends, so the second starts at the first one's
    // width.
    EXPECT_DOUBLE_EQ(glyphs.at(1).toMap().value("start").toDouble(), glyphs.at(0).toMap().value("width").toDouble());
}

// The marquee as QML shows it: its characters move with the offset and rise in the middle.
TEST(CurvedMarqueeTest, TheQmlMarqueeDrawsThreeCopiesOnTheArch)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Rectangle {
    color: "#333"
    MarqueeText { objectName: "marquee"; width: 600; text: "Orvix listens"; speed: 0 }
}
)",
        600, 120);
    ASSERT_NE(root, nullptr);
    QQuickItem* marquee = qml.find("marquee");
    ASSERT_NE(marquee, nullptr);
    // The scene sets neither the height nor the curve height.
    EXPECT_EQ(marquee->height(), 120);
    EXPECT_EQ(marquee->property("curveHeight").toDouble(), 40);
    auto* model = qobject_cast<CurvedMarqueeModel*>(marquee->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->isTicking()) << "a speed of 0 stands still";
    const int characters = int(model->glyphs().size());
    int drawn = 0;
    // These start at the opposite ends, the top for the lowest and the bottom for the highest, so
    // that the first visible character replaces both.
    double lowest = 0;
    double highest = 120;
    for (QQuickItem* child : marquee->childItems()) {
        // Qt's text item has no public header, so it is recognised by its class name; other
        // children are passed over.
        if (!child->inherits("QQuickText"))
            continue;
        ++drawn;
        // Hidden characters count towards the three copies but not towards the heights.
        if (child->isVisible()) {
            const double centre = child->y() + child->height() / 2;
            lowest = std::max(lowest, centre);
            highest = std::min(highest, centre);
        }
    }
    EXPECT_EQ(drawn, 3 * characters);
    // The limits leave room for characters that do not stand exactly at the middle or the edge:
    // more than 30 of the 40 up, and less than 15 off the line.
    EXPECT_LT(highest, 60 - 30) << "the middle stands high";
    EXPECT_GT(lowest, 60 - 15) << "the edges near the line";
}

TEST(AnimatedMeshGradientTest, TheBackgroundPutsTheChosenMeshBehindItsContent)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property bool subtle: true
    AnimatedMeshGradientBackground {
        objectName: "background"
        anchors.fill: parent
        subtle: parent.subtle
        Text { objectName: "content"; text: "Welcome" }
    }
}
)",
        300, 200);
    ASSERT_NE(root, nullptr);
    QQuickItem* loader = qml.find("meshGradientBackground");
    ASSERT_NE(loader, nullptr);
    // Asked for afresh each time, because changing subtle makes the loader replace its item and a
    // kept pointer would refer to the old mesh.
    auto mesh = [&] { return loader->property("item").value<QQuickItem*>(); };
    ASSERT_NE(mesh(), nullptr);
    EXPECT_EQ(mesh()->objectName(), "animatedMeshGradientSubtle");
    EXPECT_EQ(mesh()->property("firstSweepMs").toInt(), 6000);
    EXPECT_EQ(mesh()->property("secondSweepMs").toInt(), 14000);
    // The change reaches the background through its binding, and the new mesh is there at once:
    // the next lines do not wait.
    root->setProperty("subtle", false);
    EXPECT_EQ(mesh()->objectName(), "animatedMeshGradient");
    EXPECT_EQ(mesh()->property("firstSweepMs").toInt(), 1000);
    EXPECT_EQ(mesh()->property("secondSweepMs").toInt(), 5000);
    ASSERT_NE(qml.find("content"), nullptr);

    // Drawn by a shader where the scene graph has them; with the software renderer no shader is made and a
    // gradient through the mesh's middle colours stands in for it.
    QQuickItem* shader = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up under the present mesh, so that one from the mesh just replaced cannot be
        // found instead.
        shader = qml.find(QStringLiteral("meshGradientShader"), mesh());
        return shader && mesh()->property("visible").toBool();
    }));
    QQuickItem* fallback = qml.find(QStringLiteral("meshGradientFallback"), mesh());
    ASSERT_NE(fallback, nullptr);
    // The renderer depends on the machine the test runs on, so each branch checks what that
    // renderer can show.
    const bool software = qml.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    if (software) {
        EXPECT_FALSE(shader->property("active").toBool());
        EXPECT_TRUE(fallback->isVisible());
        // The colourful mesh at rest: its middle column runs from cyan through white to blue.
        const QImage image = qml.window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        // Positions come from the image, not the window, as a grab is in device pixels and can be
        // larger than 300 by 200.
        const int x = image.width() / 2;
        const double middle = image.pixelColor(x, image.height() / 2).lightnessF();
        // Pure cyan and pure blue both have a lightness of 0.5 and white has 1, so the middle must
        // stand out from both ends by a clear margin.
        EXPECT_GT(middle, image.pixelColor(x, 1).lightnessF() + 0.2);
        EXPECT_GT(middle, image.pixelColor(x, image.height() - 2).lightnessF() + 0.2);
    } else {
        // The shader's item may come later than its loader, so the fallback is judged only once
        // the item exists.
        ASSERT_TRUE(test::waitUntil([&] { return shader->property("item").value<QQuickItem*>() != nullptr; }));
        EXPECT_FALSE(fallback->isVisible());
    }
}

TEST(CompactStatItemTest, TheValuesLineKeepsItsWidthWhateverTheFigure)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Row {
    CompactStatItem { objectName: "short"; icon: "text.bubble"; value: "11"; label: "words"; valueWidth: 44 }
    CompactStatItem { objectName: "digits"; icon: "text.bubble"; value: "88"; label: "words"; valueWidth: 44 }
    CompactStatItem { objectName: "long"; icon: "speedometer"; value: "1,234,567"; label: "WPM"; valueWidth: 44 }
    CompactStatItem { objectName: "wideLabel"; icon: "timer"; value: "3m"; label: "saved in total"; valueWidth: 44 }
}
)",
        600, 60);
    ASSERT_NE(root, nullptr);
    QQuickItem* shortItem = qml.find("short");
    QQuickItem* longItem = qml.find("long");
    QQuickItem* wide = qml.find("wideLabel");
    ASSERT_TRUE(shortItem && longItem && wide);
    // The labels differ, yet both are narrower than the 44 of the value line, so that line alone
    // sets the width.
    EXPECT_EQ(shortItem->width(), longItem->width()) << "a long value is cut inside its line";
    EXPECT_EQ(qml.find("statValue", longItem)->property("truncated").toBool(), true);
    EXPECT_GT(wide->width(), shortItem->width()) << "a wider label widens the item";
    // The digits of the system font are one width: 11 and 88 set alike.
    EXPECT_EQ(qml.find("statValue", shortItem)->property("contentWidth").toDouble(),
        qml.find("statValue", qml.find("digits"))->property("contentWidth").toDouble());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shortItem);
    ASSERT_NE(accessible, nullptr);
    // The item's accessible name joins the value and the label, so the figure is read with its
    // unit.
    EXPECT_EQ(accessible->text(QAccessible::Name), "11 words");
}
