#include "behaviors/Dismiss.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

TEST(DismissTest, ClosesTheNearestPopupThatHoldsTheItem)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    property alias outerOpen: outer.visible
    property alias innerOpen: inner.visible
    property alias dialogOpen: dialog.visible
    property alias menuOpen: menu.visible
    function dismissInner() { return innerButton.Dismiss.dismiss() }
    function dismissOuter() { return outerText.Dismiss.dismiss() }
    function dismissLoaded() { return loader.item.Dismiss.dismiss() }
    function dismissMenu() { return menuItem.Dismiss.dismiss() }
    Popup {
        id: outer
        width: 200; height: 200
        Column {
            Rectangle { width: 10; height: 10; Text { id: outerText; text: "deep inside" } }
            Loader { id: loader; sourceComponent: Rectangle { width: 4; height: 4 } }
        }
        Popup { id: inner; Button { id: innerButton; text: "Done" } }
    }
    Dialog { id: dialog; contentItem: Item { } }
    Menu { id: menu; MenuItem { id: menuItem; text: "Item" } }
}
)");
    ASSERT_TRUE(root);
    const auto call = [&](const char* function) {
        QVariant result;
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result));
        return result.toBool();
    };
    const auto open = [&](const char* popup) { root->setProperty(popup, true); };
    const auto isOpen = [&](const char* popup) { return root->property(popup).toBool(); };

    open("outerOpen");
    open("innerOpen");
    ASSERT_TRUE(isOpen("innerOpen"));
    EXPECT_TRUE(call("dismissInner"));
    ASSERT_TRUE(test::waitUntil([&] { return !isOpen("innerOpen"); }));
    EXPECT_TRUE(isOpen("outerOpen")) << "only the nearest popup closes";

    EXPECT_TRUE(call("dismissOuter"));
    ASSERT_TRUE(test::waitUntil([&] { return !isOpen("outerOpen"); })) << "through several items";
    open("outerOpen");
    EXPECT_TRUE(call("dismissLoaded"));
    ASSERT_TRUE(test::waitUntil([&] { return !isOpen("outerOpen"); })) << "an item a Loader made";

    open("menuOpen");
    EXPECT_TRUE(call("dismissMenu"));
    ASSERT_TRUE(test::waitUntil([&] { return !isOpen("menuOpen"); }));
    EXPECT_TRUE(qml.window()->isVisible()) << "the window stays";
}

TEST(DismissTest, ClosesTheWindowOfAnItemInNoPopup)
{
    test::QmlHarness qml;
    QObject* window = qml.load(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Window {
    visible: true
    width: 100; height: 100
    property bool closing: false
    onClosing: closing = true
    function dismiss() { return button.Dismiss.dismiss() }
    Button { id: button; text: "Close" }
}
)");
    ASSERT_TRUE(window);
    auto* quick = qobject_cast<QQuickWindow*>(window);
    ASSERT_TRUE(quick);
    ASSERT_TRUE(test::waitUntil([&] { return quick->isExposed(); }));
    QVariant result;
    QMetaObject::invokeMethod(window, "dismiss", Q_RETURN_ARG(QVariant, result));
    EXPECT_TRUE(result.toBool());
    EXPECT_TRUE(window->property("closing").toBool()) << "the window is asked as when the user closes it";
    EXPECT_FALSE(quick->isVisible());
}

TEST(DismissTest, AnItemInNoWindowHasNothingToClose)
{
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
Item { function dismiss() { return Dismiss.dismiss() } }
)");
    ASSERT_TRUE(root);
    QVariant result;
    QMetaObject::invokeMethod(root, "dismiss", Q_RETURN_ARG(QVariant, result));
    EXPECT_FALSE(result.toBool());
}
