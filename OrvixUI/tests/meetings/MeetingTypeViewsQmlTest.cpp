// The meeting-type chip and icon picker as QML lays them out and a user clicks them.
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;

namespace {

void clickMeetingTypeItem(test::QmlHarness& qml, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
}

const QByteArray meetingIconPickerScene = R"(
import QtQuick
import OrvixUI
Item {
    property string chosenIcon: "bolt"
    property var writes: []
    property var icons: ["person.2.wave.2", "bolt", "calendar", "flag"]
    MeetingTypeIconPickerView {
        objectName: "picker"
        x: 20; y: 20
        icon: parent.chosenIcon
        availableIcons: parent.icons
        onChosen: name => { parent.writes = parent.writes.concat([name]); parent.chosenIcon = name }
    }
}
)";

} // namespace

// A cell writes its symbol through the caller and closes the popup, the selected one too; the trigger shows whatever
// the caller holds, marked in the grid only when it is offered.
TEST(MeetingTypeViewsQmlTest, TheIconPickerWritesThroughTheCallerAndCloses)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(meetingIconPickerScene, 400, 320);
    ASSERT_NE(root, nullptr);
    QQuickItem* picker = qml.find("picker");
    ASSERT_NE(picker, nullptr);
    const auto open = [&] {
        clickMeetingTypeItem(qml, qml.find("meetingTypeIconTrigger"));
        return test::waitUntil([&] { return picker->property("isPopoverPresented").toBool(); });
    };
    // The popup's cells are in the window's overlay, outside the root item.
    const auto cell = [&](const char* name) {
        return qml.find(QStringLiteral("meetingTypeIcon-") + QLatin1String(name), qml.window()->contentItem());
    };

    // The cells are made the first time the popup opens, not with the picker: none, shown or hidden, before.
    QObject* popup = picker->findChild<QObject*>(QStringLiteral("meetingTypeIconPopup"));
    ASSERT_NE(popup, nullptr);
    const auto cellsMade = [&] {
        int made = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            made += item->objectName().startsWith(u"meetingTypeIcon-") ? 1 : 0;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(popup->property("contentItem").value<QQuickItem*>());
        return made;
    };
    EXPECT_EQ(cellsMade(), 0);
    ASSERT_TRUE(open());
    ASSERT_TRUE(test::waitUntil([&] { return cell("flag") && cell("flag")->width() > 0; }));
    EXPECT_EQ(cellsMade(), 4);
    EXPECT_TRUE(cell("bolt")->property("isSelected").toBool());
    EXPECT_FALSE(cell("flag")->property("isSelected").toBool());
    clickMeetingTypeItem(qml, cell("flag"));
    ASSERT_TRUE(test::waitUntil([&] { return !picker->property("isPopoverPresented").toBool(); }));
    EXPECT_EQ(root->property("writes").toStringList(), QStringList{QStringLiteral("flag")});
    EXPECT_EQ(picker->property("icon").toString(), QStringLiteral("flag"));

    // The selected cell again: the same value is written and the popup closes.
    ASSERT_TRUE(open());
    ASSERT_TRUE(test::waitUntil([&] { return cell("flag") && cell("flag")->property("isSelected").toBool(); }));
    clickMeetingTypeItem(qml, cell("flag"));
    ASSERT_TRUE(test::waitUntil([&] { return !picker->property("isPopoverPresented").toBool(); }));
    EXPECT_EQ(root->property("writes").toStringList().size(), 2);

    // A symbol that is not offered marks no cell.
    root->setProperty("chosenIcon", QStringLiteral("megaphone"));
    ASSERT_TRUE(open());
    for (const char* name : {"person.2.wave.2", "bolt", "calendar", "flag"})
        EXPECT_FALSE(cell(name)->property("isSelected").toBool()) << name;
    EXPECT_EQ(picker->property("icon").toString(), QStringLiteral("megaphone"));
}

TEST(MeetingTypeViewsQmlTest, TheChipFallsBackToTheTagSymbolAndDimsOnlyItsTextsAsAPlaceholder)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Column {
    MeetingTypeChipView { objectName: "plain"; title: "Standup"; icon: "bolt" }
    MeetingTypeChipView { objectName: "untagged"; title: "Untitled" }
    MeetingTypeChipView { objectName: "placeholder"; title: "All types"; icon: "bolt"; isPlaceholder: true }
}
)");
    ASSERT_NE(root, nullptr);
    QQuickItem* plain = qml.find("plain");
    QQuickItem* untagged = qml.find("untagged");
    QQuickItem* placeholder = qml.find("placeholder");
    EXPECT_EQ(plain->property("symbolName").toString(), QStringLiteral("bolt"));
    EXPECT_EQ(untagged->property("symbolName").toString(), QStringLiteral("tag"));
    EXPECT_EQ(placeholder->property("fillColor"), plain->property("fillColor"));
    EXPECT_NE(placeholder->property("symbolColor"), plain->property("symbolColor"));
}
