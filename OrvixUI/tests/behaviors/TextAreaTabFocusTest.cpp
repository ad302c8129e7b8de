#include "behaviors/TextAreaTabFocus.h"

#include "QmlTestHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A field, an editable and a read-only area, and a button after them, in the window's Tab order.
constexpr const char* textAreaTabControls = R"(
import QtQuick
import QtQuick.Controls
Column {
    TextField { objectName: "field" }
    TextArea { objectName: "area"; text: "first line" }
    TextArea { objectName: "readOnlyArea"; text: "kept"; readOnly: true }
    Button { objectName: "button"; text: "Save" }
}
)";

struct TextAreaTabFixture {
    TextAreaTabFocus tabFocus;
    test::QmlHarness qml;
    QQuickItem* root = nullptr;

    TextAreaTabFixture() { root = qml.show(textAreaTabControls, 300, 300); }
    QQuickItem* item(const char* name) const { return qml.find(QString::fromLatin1(name)); }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_Tab ? QStringLiteral("\t") : QString());
        QCoreApplication::sendEvent(qml.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(qml.window(), &release);
    }
};

} // namespace

// Tab leaves an editable area for the next control, typing nothing, and Shift+Tab comes back to it from there and
// goes on to the control before it; each time with the reason Tab gives, so the control reached shows its ring.
TEST(TextAreaTabFocusTest, TabAndShiftTabLeaveATextAreaWithoutTypingATab)
{
    TextAreaTabFixture f;
    ASSERT_TRUE(f.root);
    QQuickItem* area = f.item("area");
    area->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(area->hasActiveFocus());

    f.press(Qt::Key_Tab);
    EXPECT_TRUE(f.item("readOnlyArea")->hasActiveFocus()) << "Tab went on from the area";
    EXPECT_EQ(area->property("text").toString(), QStringLiteral("first line")) << "no tab character typed";
    EXPECT_EQ(f.item("readOnlyArea")->property("focusReason").toInt(), int(Qt::TabFocusReason));

    f.press(Qt::Key_Tab);
    EXPECT_TRUE(f.item("button")->hasActiveFocus()) << "and on from the read-only area";

    f.press(Qt::Key_Backtab, Qt::ShiftModifier);
    f.press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(area->hasActiveFocus()) << "Shift+Tab came back to the area";
    f.press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(f.item("field")->hasActiveFocus()) << "and went on back from it";
    EXPECT_EQ(f.item("field")->property("focusReason").toInt(), int(Qt::BacktabFocusReason));
}

// Tab with Ctrl goes to the area as before, and a one-line field keeps its own Tab handling.
TEST(TextAreaTabFocusTest, CtrlTabAndOneLineFieldsAreLeftAlone)
{
    TextAreaTabFixture f;
    ASSERT_TRUE(f.root);
    QQuickItem* area = f.item("area");
    area->forceActiveFocus(Qt::MouseFocusReason);
    f.press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(area->hasActiveFocus()) << "Ctrl+Tab stays with the area";
    EXPECT_TRUE(TextAreaTabFocus::movesFocusOnTab(area));
    EXPECT_FALSE(TextAreaTabFocus::movesFocusOnTab(f.item("field")));
    EXPECT_FALSE(TextAreaTabFocus::movesFocusOnTab(f.item("button")));
    EXPECT_FALSE(TextAreaTabFocus::movesFocusOnTab(nullptr));
}
