#include "behaviors/ReturnKeyActivation.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A button, a switch, a row that handles Return itself and a field, each counting what reached it.
constexpr const char* returnKeyControls = R"(
import QtQuick
import QtQuick.Controls
Column {
    id: controls
    property int clicks: 0
    property int rowOpens: 0
    property int shortcuts: 0
    property alias shortcutEnabled: shortcut.enabled
    Button { objectName: "button"; text: "Copy"; onClicked: parent.clicks += 1 }
    Switch { objectName: "switch" }
    Rectangle {
        objectName: "row"
        width: 100; height: 20
        activeFocusOnTab: true
        Keys.onReturnPressed: parent.rowOpens += 1
    }
    TextField { objectName: "field" }
    Shortcut { id: shortcut; sequence: "Return"; enabled: false; onActivated: controls.shortcuts += 1 }
}
)";

struct ReturnKeyFixture {
    ReturnKeyActivation activation;
    test::QmlHarness qml;
    QQuickItem* root = nullptr;

    ReturnKeyFixture() { root = qml.show(returnKeyControls, 300, 200); }
    int count(const char* name) const { return root->property(name).toInt(); }
    QQuickItem* focus(const char* name)
    {
        QQuickItem* item = qml.find(QString::fromLatin1(name));
        item->forceActiveFocus(Qt::TabFocusReason);
        return item;
    }
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
    {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QCoreApplication::sendEvent(qml.window(), &event);
    }
};

} // namespace

TEST(ReturnKeyActivationTest, ReturnPressesTheFocusedButtonOnceAsSpaceDoes)
{
    ReturnKeyFixture f;
    ASSERT_TRUE(f.root);

    // Return and the keypad's Enter click once each, when let go (as Space does).
    f.focus("button");
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        const int before = f.count("clicks");
        f.send(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(f.count("clicks"), before) << key;
        f.send(QEvent::KeyRelease, key);
        EXPECT_EQ(f.count("clicks"), before + 1) << key;
    }

    // A held Return repeats: still one click.
    const int held = f.count("clicks");
    f.send(QEvent::KeyPress, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        f.send(QEvent::KeyRelease, Qt::Key_Return, {}, true);
        f.send(QEvent::KeyPress, Qt::Key_Return, {}, true);
    }
    f.send(QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(f.count("clicks"), held + 1);

    // With a modifier Return is some other command's, not the button's.
    f.send(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    f.send(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.count("clicks"), held + 1);

    // A release whose press never came (the window lost the keyboard in between) does nothing, and the next
    // press is a fresh one.
    f.send(QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(f.count("clicks"), held + 1);
    QTest::keyClick(f.qml.window(), Qt::Key_Return);
    EXPECT_EQ(f.count("clicks"), held + 2) << "through the window's own key events";
}

TEST(ReturnKeyActivationTest, ASwitchTogglesWhileOtherItemsAndShortcutsKeepTheirReturn)
{
    ReturnKeyFixture f;
    ASSERT_TRUE(f.root);

    QQuickItem* toggle = f.focus("switch");
    QTest::keyClick(f.qml.window(), Qt::Key_Return);
    EXPECT_TRUE(toggle->property("checked").toBool());
    QTest::keyClick(f.qml.window(), Qt::Key_Return);
    EXPECT_FALSE(toggle->property("checked").toBool());

    // An item that is not a button gets the key itself, once.
    f.focus("row");
    QTest::keyClick(f.qml.window(), Qt::Key_Return);
    EXPECT_EQ(f.count("rowOpens"), 1);
    EXPECT_FALSE(ReturnKeyActivation::activatesAsSpace(f.qml.find(QStringLiteral("field"))));

    // A disabled button is not pressed.
    QQuickItem* button = f.qml.find(QStringLiteral("button"));
    button->setEnabled(false);
    EXPECT_FALSE(ReturnKeyActivation::activatesAsSpace(button));
}

// A shortcut bound to Return (a sheet's confirming button) wins over the focused button. Shortcuts match in the
// active window only, and on a shared display another test's window can take the activation at any moment: this
// runs in a desktop session of its own.
TEST(ReturnKeyActivationDesktopTest, AShortcutBoundToReturnWinsOverTheFocusedButton)
{
    if (qEnvironmentVariableIsEmpty("ORVIX_RETURN_KEY_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (ReturnKeyActivationDesktopTest.InAPrivateDesktop)";
    ReturnKeyFixture f;
    ASSERT_TRUE(f.root);
    f.qml.window()->requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return f.qml.window()->isActive(); }));
    f.root->setProperty("shortcutEnabled", true);
    f.focus("button");
    QTest::keyClick(f.qml.window(), Qt::Key_Return);
    EXPECT_EQ(f.count("shortcuts"), 1);
    EXPECT_EQ(f.count("clicks"), 0);
}
