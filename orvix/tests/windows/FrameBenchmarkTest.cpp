// The frame benchmark of testsupport on a tiny scene: what its report holds, never how fast the frames came.
#include "FrameBenchmark.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const QByteArray frameBenchmarkScene = R"(
import QtQuick
import QtQuick.Controls

Window {
    width: 320
    height: 240
    Column {
        anchors.fill: parent
        TextField {
            objectName: "field"
            width: parent.width
        }
        ListView {
            objectName: "list"
            width: parent.width
            height: 200
            clip: true
            model: 200
            delegate: Text {
                required property int index
                text: "Row " + index
                height: 24
            }
        }
    }
}
)";

} // namespace

TEST(FrameBenchmarkTest, ReportsTheFirstFrameAndTheFramesOfAScriptedInteraction)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(frameBenchmarkScene, QUrl::fromLocalFile(QStringLiteral("/FrameBenchmarkScene.qml")));
    test::FrameBenchmark benchmark(component);
    ASSERT_TRUE(benchmark.isLoaded()) << benchmark.warnings().join('\n').toStdString();

    const std::optional<double> firstFrame = benchmark.show();
    ASSERT_TRUE(firstFrame.has_value()) << "no frame was swapped";
    EXPECT_GE(*firstFrame, 0.0);

    const test::FrameReport report = benchmark.run([](test::FrameBenchmark& run) {
        EXPECT_TRUE(run.scroll(QStringLiteral("list"), 5));
        EXPECT_TRUE(run.type(QStringLiteral("field"), QStringLiteral("hello")));
    });
    EXPECT_EQ(report.firstFrameMs, firstFrame);
    // A frame at least for each of the five wheel turns and five keys.
    EXPECT_GE(report.frames, 10);
    ASSERT_TRUE(report.longestFrameMs.has_value());
    EXPECT_GT(*report.longestFrameMs, 0.0);
    EXPECT_TRUE(report.summary().contains(QStringLiteral("frames")));

    // The interaction reached the scene.
    EXPECT_GT(benchmark.find(QStringLiteral("list"))->property("contentY").toDouble(), 0.0);
    EXPECT_EQ(benchmark.find(QStringLiteral("field"))->property("text").toString(), QStringLiteral("hello"));
    EXPECT_TRUE(benchmark.warnings().isEmpty()) << benchmark.warnings().join('\n').toStdString();

    // A component that makes nothing to show is reported, not shown.
    QQmlComponent broken(&engine);
    broken.setData("import QtQuick\nQtObject {}", QUrl::fromLocalFile(QStringLiteral("/Nothing.qml")));
    test::FrameBenchmark nothing(broken);
    EXPECT_FALSE(nothing.isLoaded());
    EXPECT_FALSE(nothing.show().has_value());
    EXPECT_FALSE(nothing.warnings().isEmpty());
}
