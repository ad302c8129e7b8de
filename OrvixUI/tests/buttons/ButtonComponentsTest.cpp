#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "buttons/ButtonStyles.h"
#include "style/Theme.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Clicks a point of an item, in the item's own coordinates, in the harness's
// window.
void clickButtonAt(QQuickItem* item, QPointF local)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
}

void hoverButtonAt(QQuickItem* item, QPointF local)
{
    QTest::mouseMove(item->window(), item->mapToScene(local).toPoint());
}

// The text item a button draws its title with.
QQuickItem* buttonTitleText(QQuickItem* item)
{
    if (QString::fromLatin1(item->metaObject()->className()).startsWith("OrvixButtonText"))
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = buttonTitleText(child))
            return found;
    }
    return nullptr;
}

QColor lookColor(QQuickItem* button, const char* key)
{
    return button->property("look").toMap().value(QLatin1String(key)).value<QColor>();
}

QColor schemeColor(StyleColor color)
{
    return ButtonStyles::resolved(color, ColorScheme::Light);
}

// A popup holding the close button; the scene lists what the button's handler and the popup's closing saw.
constexpr const char* closeButtonScene = R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    id: scene
    property var events: []
    property alias popup: sheet
    Popup {
        id: sheet
        objectName: "sheet"
        x: 10; y: 10; width: 200; height: 120
        closePolicy: Popup.NoAutoClose
        onClosed: scene.events = scene.events.concat(["dismissed"])
        SheetCloseButton {
            objectName: "close"
            onClose: scene.events = scene.events.concat(["close while " + (sheet.opened ? "open" : "closed")])
        }
    }
}
)";

} // namespace

// A click runs the action once; a disabled button takes no click, yet follows
// the pointer: its disabled tertiary outline shows while hovered. Hovering an
// enabled secondary button clears its fill. The title is shown as given.
TEST(ButtonComponentsTest, PushButtonClicksOnlyWhileEnabledAndTracksTheHoverEither)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property int clicks: 0
    OrvixButton {
        objectName: "save"
        x: 20; y: 20
        style: "secondary"
        isEnabled: true
        text: "<b>Save</b>"
        onClicked: parent.clicks += 1
    }
    OrvixButton {
        objectName: "cancel"
        x: 20; y: 120
        style: "tertiary"
        isEnabled: false
        text: "Cancel"
        onClicked: parent.clicks += 100
    }
}
)");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QQuickItem* save = qml.find("save");
    QQuickItem* cancel = qml.find("cancel");
    ASSERT_TRUE(save && cancel);
    QQuickItem* title = buttonTitleText(save);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text"), "<b>Save</b>") << "shown as given, not as markup";
    EXPECT_EQ(title->property("textFormat").toInt(), 0) << "Text.PlainText";
    EXPECT_GT(title->width(), 20);
    EXPECT_EQ(save->width(), title->width() + 32) << "16 on either side";
    EXPECT_EQ(lookColor(save, "fill"), schemeColor(StyleColor::of(StyleColor::Name::gray, 0.1)));

    hoverButtonAt(save, save->boundingRect().center());
    ASSERT_TRUE(waitUntil([&] { return save->property("isHovered").toBool(); }));
    EXPECT_EQ(lookColor(save, "fill").alpha(), 0) << "the secondary fill goes on hover";
    EXPECT_EQ(lookColor(save, "outline"), schemeColor(StyleColor::of(StyleColor::Name::gray, 0.4)));
    clickButtonAt(save, save->boundingRect().center());
    EXPECT_EQ(root->property("clicks"), 1);

    hoverButtonAt(cancel, cancel->boundingRect().center());
    ASSERT_TRUE(waitUntil([&] { return cancel->property("isHovered").toBool(); }));
    EXPECT_EQ(cancel->property("look").toMap().value("outlineWidth").toDouble(), 1.0);
    clickButtonAt(cancel, cancel->boundingRect().center());
    EXPECT_EQ(root->property("clicks"), 1) << "a disabled button runs nothing";
    EXPECT_FALSE(save->property("isHovered").toBool());
}

// Full width: the button, its fill and its clickable area span what the layout
// offers; the label stays centred.
TEST(ButtonComponentsTest, FullWidthButtonSpansItsLayout)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Layouts
import OrvixUI
ColumnLayout {
    property int clicks: 0
    OrvixButton {
        objectName: "wide"
        style: "primary"
        isEnabled: true
        fullWidth: true
        text: "Start Recording"
        onClicked: parent.clicks += 1
    }
    OrvixButton {
        objectName: "narrow"
        style: "primary"
        isEnabled: true
        fullWidth: false
        text: "Start Recording"
    }
    Item { Layout.fillHeight: true }
}
)",
        360, 200);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QQuickItem* wide = qml.find("wide");
    QQuickItem* narrow = qml.find("narrow");
    ASSERT_TRUE(wide && narrow);
    ASSERT_TRUE(waitUntil([&] { return wide->width() > 0; }));
    EXPECT_EQ(wide->width(), 360);
    EXPECT_LT(narrow->width(), 200);
    // Near the right end, far from the label.
    clickButtonAt(wide, {wide->width() - 20, wide->height() / 2});
    EXPECT_EQ(root->property("clicks"), 1);
}

// The close button: a click in its circle, or Escape, lets the caller's handler
// run first and then closes the popup that holds it; a click in a square corner
// outside the circle does nothing. Hovering switches the fill at once.
TEST(ButtonComponentsTest, CloseButtonRunsTheHandlerThenDismissesAndOnlyItsCircleTakesClicks)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(closeButtonScene);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QObject* popup = root->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    const auto open = [&] {
        QMetaObject::invokeMethod(popup, "open");
        return waitUntil([&] { return popup->property("opened").toBool(); });
    };
    const auto events = [&] { return root->property("events").toStringList(); };
    ASSERT_TRUE(open());
    QQuickItem* close = qml.find("close", qobject_cast<QQuickItem*>(popup->property("contentItem").value<QObject*>()));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->width(), 24);
    EXPECT_TRUE(close->property("symbolSource").toString().startsWith("image://symbol/xmark?"));

    clickButtonAt(close, {1, 1});
    test::handlePostedEvents();
    EXPECT_TRUE(events().isEmpty()) << "the corner is outside the circle";

    const QColor resting = close->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    hoverButtonAt(close, {12, 12});
    ASSERT_TRUE(waitUntil([&] {
        return close->property("background").value<QQuickItem*>()->property("color").value<QColor>() != resting;
    }));
    EXPECT_EQ(close->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
        ButtonStyles::resolved(sheetCloseButtonFill(true), ColorScheme::Light));
    clickButtonAt(close, {12, 12});
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(events(), QStringList({"close while open", "dismissed"}));
}

// Escape, as the close button's click: the handler first, then the popup closes. Escape reaches the popup in the
// active window only, and on a shared display another test's window can take the activation: this runs in a
// desktop session of its own.
TEST(ButtonComponentsDesktopTest, EscapeRunsTheCloseButtonsHandlerThenDismisses)
{
    if (qEnvironmentVariableIsEmpty("ORVIX_BUTTON_COMPONENTS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (ButtonComponentsDesktopTest.InAPrivateDesktop)";
    test::QmlHarness qml;
    QQuickItem* root = qml.show(closeButtonScene);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QObject* popup = root->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
    qml.window()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return qml.window()->isActive(); }));
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    const auto events = [&] { return root->property("events").toStringList(); };
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(events(), QStringList({"close while open", "dismissed"}));
}

// A sidebar row: a click in its empty end runs its action; a long title stays
// on one line, cut short; the hover lights the row as the selection does.
TEST(ButtonComponentsTest, SidebarRowTakesClicksOverItsWholeWidthAndKeepsItsTitleOnOneLine)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Layouts
import OrvixUI
ColumnLayout {
    property int clicks: 0
    width: 220
    SidebarNavLink {
        objectName: "home"
        Layout.fillWidth: true
        symbol: "house"
        title: "Home"
        selected: false
        isHovered: false
        onClicked: parent.clicks += 1
    }
    SidebarNavLink {
        objectName: "long"
        Layout.fillWidth: true
        symbol: "wand.and.stars"
        title: "A destination whose title is far too long for any sidebar row"
        selected: true
        isHovered: false
    }
    Item { Layout.fillHeight: true }
}
)",
        220, 200);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QQuickItem* home = qml.find("home");
    QQuickItem* longRow = qml.find("long");
    ASSERT_TRUE(home && longRow);
    EXPECT_EQ(home->height(), longRow->height()) << "one line each";
    EXPECT_EQ(home->width(), 220);
    EXPECT_TRUE(home->property("symbolSource").toString().startsWith("image://symbol/house?"));

    const QColor restingFill = home->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    EXPECT_EQ(restingFill.alpha(), 0);
    hoverButtonAt(home, {home->width() - 8, home->height() / 2});
    ASSERT_TRUE(waitUntil([&] { return home->property("isHovered").toBool(); }));
    clickButtonAt(home, {home->width() - 8, home->height() / 2});
    EXPECT_EQ(root->property("clicks"), 1);
}

// The toolbar button: its bezel darkens while pressed and comes back on release, when the click runs; a disabled
// one runs nothing and draws in gray.
TEST(ButtonComponentsTest, ToolbarButtonShowsThePressAndClicksOnlyWhileEnabled)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    property int clicks: 0
    OrvixToolbarButton {
        objectName: "create"
        x: 20; y: 20
        style: "primary"
        isEnabled: true
        text: "Create"
        onClicked: parent.clicks += 1
    }
    OrvixToolbarButton {
        objectName: "delete"
        x: 20; y: 80
        style: "destructive"
        isEnabled: false
        text: "Delete"
        onClicked: parent.clicks += 100
    }
}
)");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qml.window()));
    QQuickItem* create = qml.find("create");
    QQuickItem* remove = qml.find("delete");
    ASSERT_TRUE(create && remove);
    const QColor resting = lookColor(create, "fill");
    EXPECT_EQ(resting, schemeColor(StyleColor::of(StyleColor::Name::accentFill)));
    const QPoint centre = create->mapToScene(create->boundingRect().center()).toPoint();
    QTest::mousePress(qml.window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] { return create->property("pressed").toBool(); }));
    EXPECT_EQ(lookColor(create, "fill"), schemeColor(StyleColor::of(StyleColor::Name::accentFill, 0.8)));
    EXPECT_EQ(root->property("clicks"), 0);
    QTest::mouseRelease(qml.window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(root->property("clicks"), 1);
    EXPECT_EQ(lookColor(create, "fill"), resting);

    EXPECT_EQ(lookColor(remove, "label"), schemeColor(StyleColor::of(StyleColor::Name::gray, 0.6)));
    clickButtonAt(remove, remove->boundingRect().center());
    EXPECT_EQ(root->property("clicks"), 1);
}
