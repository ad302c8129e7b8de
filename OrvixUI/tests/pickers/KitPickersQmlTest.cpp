// The glass capsule picker and the icon picker as QML lays them out and a user drives them.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

void clickPickerItem(test::QmlHarness& qml, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
}

const QByteArray capsuleScene = R"(
import QtQuick
import OrvixUI
Item {
    property var chosen: "transcript"
    property var writes: []
    property var items: [
        {value: "transcript", title: "Transcript"},
        {value: "notes", title: "Notes", systemImage: ""},
        {value: "aiChat", title: "AI Chat"}
    ]
    property int pickerSize: GlassCapsulePickerStyle.Compact
    property int pickerStyle: GlassCapsulePickerStyle.Subtle
    property bool shown: true
    GlassCapsulePicker {
        objectName: "picker"
        items: parent.items
        size: parent.pickerSize
        containerBackgroundStyle: parent.pickerStyle
        showsContainerBackground: parent.shown
        selection: parent.chosen
        onActivated: value => { parent.writes = parent.writes.concat([value]); parent.chosen = value }
    }
}
)";

} // namespace

TEST(KitPickersQmlTest, CapsuleSegmentsAreEquallyWideAndAClickMovesTheHighlight)
{
    test::QmlHarness qml;
    qml.theme().setAnimationsEnabled(false);
    QQuickItem* root = qml.show(capsuleScene);
    ASSERT_NE(root, nullptr);
    QQuickItem* transcript = qml.find("glassCapsuleSegment_transcript");
    QQuickItem* notes = qml.find("glassCapsuleSegment_notes");
    QQuickItem* chat = qml.find("glassCapsuleSegment_aiChat");
    ASSERT_TRUE(transcript && notes && chat);
    // Laid out at the widest label's width.
    ASSERT_TRUE(test::waitUntil([&] { return notes->width() == transcript->width(); }));
    EXPECT_EQ(chat->width(), transcript->width());
    QQuickItem* highlight = qml.find("glassCapsuleHighlight");
    EXPECT_EQ(highlight->x(), transcript->mapToItem(highlight->parentItem(), {0, 0}).x());

    clickPickerItem(qml, notes);
    EXPECT_EQ(root->property("chosen").toString(), "notes");
    EXPECT_EQ(highlight->x(), notes->mapToItem(highlight->parentItem(), {0, 0}).x());
    // The selected segment writes again.
    clickPickerItem(qml, notes);
    EXPECT_EQ(root->property("writes").toStringList(), QStringList({"notes", "notes"}));

    // A selection of no item highlights nothing; a change made by the caller moves the highlight too.
    root->setProperty("chosen", "missing");
    EXPECT_FALSE(highlight->isVisible());
    root->setProperty("chosen", "aiChat");
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(highlight->x(), chat->mapToItem(highlight->parentItem(), {0, 0}).x());
}

TEST(KitPickersQmlTest, CapsuleContainerAndPaddingFollowTheStyle)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(capsuleScene);
    ASSERT_NE(root, nullptr);
    QQuickItem* picker = qml.find("picker");
    QQuickItem* container = qml.find("glassCapsuleContainer");
    QQuickItem* first = qml.find("glassCapsuleSegment_transcript");
    const auto padding = [&] { return first->mapToItem(picker, {0, 0}).x(); };
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(padding(), 3);
    // Hidden, the container leaves its padding; the `None` style has none.
    root->setProperty("shown", false);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(padding(), 3);
    root->setProperty("pickerSize", 0);
    EXPECT_EQ(padding(), 4);
    root->setProperty("pickerStyle", 2);
    root->setProperty("shown", true);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(padding(), 0);

    // No items: only the padding remains.
    root->setProperty("pickerStyle", 1);
    root->setProperty("items", QVariantList());
    EXPECT_TRUE(test::waitUntil([&] { return picker->implicitWidth() == 8; })) << picker->implicitWidth();
    EXPECT_EQ(picker->property("widestLabelWidth").toDouble(), 0);
}

TEST(KitPickersQmlTest, TheIconPickerSearchesChoosesAndCloses)
{
    test::QmlHarness qml;
    // As a screen shows it: in a popover, a new panel each time it opens.
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    property string icon: "mic"
    property var events: []
    function openPicker() { popover.open() }
    Popup {
        id: popover
        objectName: "popover"
        padding: 0
        Loader {
            active: popover.visible
            sourceComponent: IconPicker {
                objectName: "picker"
                icon: root.icon
                onChosen: name => { root.events = root.events.concat(["chosen " + name]); root.icon = name }
                onDismissed: root.events = root.events.concat(["dismissed"])
            }
        }
    }
    id: root
}
)",
        340, 440);
    ASSERT_NE(root, nullptr);
    QObject* popover = root->findChild<QObject*>("popover");
    // The popover's items are in the window's overlay, outside the root item.
    const auto find
        = [&](const char* name) { return qml.find(QString::fromLatin1(name), qml.window()->contentItem()); };
    const auto openPicker = [&]() -> QQuickItem* {
        QMetaObject::invokeMethod(root, "openPicker");
        QQuickItem* picker = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            picker = find("picker");
            return picker && popover->property("opened").toBool();
        }));
        return picker;
    };
    QQuickItem* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->width(), 300);
    EXPECT_EQ(picker->height(), 400);
    QQuickItem* grid = find("iconPickerGrid");
    const int all = grid->property("count").toInt();
    EXPECT_GT(all, 0);

    // Typing filters; a chip narrows within the search; nothing is written meanwhile.
    QQuickItem* search = find("iconPickerSearch");
    search->forceActiveFocus();
    for (const char key : {'d', 'o', 'c'})
        QTest::keyClick(qml.window(), key);
    EXPECT_EQ(picker->property("searchText").toString(), "doc");
    const int found = grid->property("count").toInt();
    EXPECT_GT(found, 0);
    EXPECT_LT(found, all);
    clickPickerItem(qml, find("iconPickerChip_AI & Tech"));
    EXPECT_EQ(picker->property("selectedCategory").toString(), "AI & Tech");
    EXPECT_EQ(picker->property("searchText").toString(), "doc");
    // A long paste that matches nothing leaves an empty grid and no placeholder.
    search->setProperty("text", QString(1000, QLatin1Char('q')));
    EXPECT_EQ(grid->property("count").toInt(), 0);
    EXPECT_TRUE(root->property("events").toStringList().isEmpty());

    // The close button closes the popover and writes nothing.
    clickPickerItem(qml, find("iconPickerClose"));
    ASSERT_TRUE(test::waitUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_EQ(root->property("icon").toString(), "mic");

    // A new panel starts from an empty search and "All"; a cell writes its name, then closes the popover.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("searchText").toString(), "");
    EXPECT_EQ(picker->property("selectedCategory").toString(), "All");
    find("iconPickerSearch")->setProperty("text", "doc.text");
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (cell = find("iconPickerCell_doc.text")) != nullptr; }));
    clickPickerItem(qml, cell);
    ASSERT_TRUE(test::waitUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_EQ(root->property("events").toStringList(), QStringList({"dismissed", "chosen doc.text", "dismissed"}));
    EXPECT_EQ(root->property("icon").toString(), "doc.text");
}
