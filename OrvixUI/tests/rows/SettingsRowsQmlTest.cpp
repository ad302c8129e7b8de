// The settings rows, the segmented option field and the editor sections as QML lays them out and a user
// drives them.
#include "LaidOutFrame.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

void clickItem(test::QmlHarness& qml, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
}

// Waits for a frame laid out since, so that the layouts have placed their items.
void rowsSettle(test::QmlHarness& qml)
{
    EXPECT_TRUE(test::waitForLaidOutFrame(qml.window()));
}

QVariantList rowsNumbers(const QVariant& list)
{
    return list.toList();
}

} // namespace

TEST(SettingsRowsQmlTest, TheToggleWritesThroughItsCallerAndReportsEveryLaterChange)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property bool on: true
    property var changes: []
    property bool enabledSwitch: true
    SettingsToggleRow {
        objectName: "row"
        width: 360
        title: "Detect meetings"
        description: "Offers to record when a meeting app uses the microphone."
        isOn: parent.on
        isEnabled: parent.enabledSwitch
        onToggled: value => parent.on = value
        onChange: value => parent.changes = parent.changes.concat([value])
    }
}
)");
    ASSERT_NE(root, nullptr);
    QQuickItem* toggle = qml.find("settingsToggleSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(rowsNumbers(root->property("changes")).isEmpty()) << "the first value is no change";

    // A click asks the caller, whose binding then changes the switch and reports the change.
    clickItem(qml, toggle);
    EXPECT_FALSE(root->property("on").toBool());
    EXPECT_FALSE(toggle->property("checked").toBool());
    // The caller's own write is a change as well.
    root->setProperty("on", true);
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_EQ(rowsNumbers(root->property("changes")), QVariantList({false, true}));

    // Disabled: the switch takes no click, the texts keep their strength.
    root->setProperty("enabledSwitch", false);
    clickItem(qml, toggle);
    EXPECT_TRUE(root->property("on").toBool());
    EXPECT_EQ(qml.find("settingsRowTitle")->opacity(), 1.0);
    EXPECT_TRUE(qml.find("settingsRowDescription")->isVisible());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Detect meetings") << "the switch is named by the row's title";
}

TEST(SettingsRowsQmlTest, TheControlRowsDescriptionAndTrailingFrame)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Column {
    width: 400
    property var description
    property var trailingWidth
    SettingsControlRow {
        objectName: "row"
        width: parent.width
        title: "Language"
        description: parent.description
        trailingWidth: parent.trailingWidth
        Rectangle { objectName: "control"; implicitWidth: 60; implicitHeight: 20 }
    }
}
)");
    ASSERT_NE(root, nullptr);
    QQuickItem* description = qml.find("settingsRowDescription");
    QQuickItem* trailing = qml.find("settingsRowTrailing");
    QQuickItem* control = qml.find("control");
    const struct {
        QVariant value;
        bool shown;
    } descriptions[] = {{QVariant(), false}, {QString(), false}, {QStringLiteral("   "), true}, {"Spoken", true}};
    for (const auto& c : descriptions) {
        root->setProperty("description", c.value);
        EXPECT_EQ(description->isVisible(), c.shown) << c.value.toString().toStdString();
    }

    // Without a width the control keeps its own at the trailing edge; with one it hugs that frame's trailing edge.
    rowsSettle(qml);
    EXPECT_EQ(trailing->width(), 60);
    EXPECT_EQ(trailing->mapToScene({trailing->width(), 0}).x(), 400);
    root->setProperty("trailingWidth", 140);
    rowsSettle(qml);
    EXPECT_EQ(trailing->width(), 140);
    EXPECT_EQ(control->x(), 80);
    EXPECT_EQ(trailing->mapToScene({trailing->width(), 0}).x(), 400);
}

TEST(SettingsRowsQmlTest, TheSegmentedFieldShowsTheHelpOfTheCallersSelection)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property var styles: [
        {segmentTitle: "Bullets", segmentHelpText: "Short points."},
        {segmentTitle: "Prose", segmentHelpText: ""}
    ]
    property var chosen: styles[0]
    SegmentedOptionField {
        width: 380
        title: "Style"
        options: parent.styles
        selection: parent.chosen
        onActivated: option => parent.chosen = option
    }
}
)");
    ASSERT_NE(root, nullptr);
    QQuickItem* help = qml.find("segmentedFieldHelp");
    EXPECT_FALSE(qml.find("segmentedFieldDescription")->isVisible());
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->property("text").toString(), "Short points.");
    EXPECT_TRUE(qml.find("segmentedFieldSegment0")->property("highlighted").toBool());

    clickItem(qml, qml.find("segmentedFieldSegment1"));
    EXPECT_TRUE(qml.find("segmentedFieldSegment1")->property("highlighted").toBool());
    EXPECT_FALSE(help->isVisible()) << "an empty help text shows no line";
    EXPECT_EQ(qml.find("segmentedFieldSegment1")->property("text").toString(), "Prose");
}

TEST(SettingsRowsQmlTest, EditorSectionsHeadTheirContent)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Column {
    width: 420
    spacing: 20
    property var headerSymbol
    property var headerDescription: ""
    EditorSectionHeader {
        objectName: "header"
        width: parent.width
        title: "Ignored apps"
        systemImage: parent.headerSymbol
        description: parent.headerDescription
        Rectangle { objectName: "accessory"; implicitWidth: 30; implicitHeight: 12 }
    }
    EditorSection {
        objectName: "section"
        width: parent.width
        title: "Card"
        trailingContent: Rectangle { objectName: "sectionAccessory"; implicitWidth: 20; implicitHeight: 10 }
        Rectangle { objectName: "cardContent"; implicitWidth: 100; implicitHeight: 40 }
    }
    EditorFreeformSection {
        width: parent.width
        title: "Freeform"
        description: "Laid out by the caller."
        Rectangle { objectName: "freeContent"; implicitHeight: 24 }
    }
}
)",
        420, 500);
    ASSERT_NE(root, nullptr);
    rowsSettle(qml);
    QQuickItem* header = qml.find("header");
    const auto symbolShown = [&] { return qml.find("editorSectionSymbol", header)->isVisible(); };
    const auto descriptionShown = [&] { return qml.find("editorSectionDescription", header)->isVisible(); };
    EXPECT_FALSE(symbolShown());
    EXPECT_FALSE(descriptionShown());
    // A symbol given, even empty, is the label form; a description must have text.
    root->setProperty("headerSymbol", QString());
    EXPECT_TRUE(symbolShown());
    root->setProperty("headerDescription", "Meeting detection skips these.");
    EXPECT_TRUE(descriptionShown());

    // The accessory stays at the top of the trailing edge, the header spans the width.
    QQuickItem* accessory = qml.find("accessory");
    EXPECT_EQ(accessory->mapToScene({accessory->width(), 0}), header->mapToScene({header->width(), 0}));
    EXPECT_EQ(header->width(), 420);

    // The section's card pads its content 16 on each side, and its accessory sits in the header.
    QQuickItem* content = qml.find("cardContent");
    QQuickItem* card = qml.find("editorSectionCard");
    EXPECT_EQ(content->mapToItem(card, {0, 0}), QPointF(16, 16));
    EXPECT_EQ(card->height(), 40 + 32);
    EXPECT_EQ(qml.find("sectionAccessory")->parentItem()->objectName(), "editorSectionTrailing");
    // The freeform content is laid out unframed, across the width.
    EXPECT_EQ(qml.find("freeContent")->width(), 420);
}
