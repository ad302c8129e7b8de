#include "behaviors/ReturnKeyActivation.h"
#include "behaviors/TextAreaTabFocus.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;

// The keyboard in a web page is held by the web view's own item, whose type comes from a library built without
// run-time type information. The application's key filters see every key pressed there and must leave it to the
// page without stopping on that item (the sanitizer build took it for an invalid object and ended the process).
TEST(KeyFiltersInAPageTest, TabAndReturnInAPageStayWithThePage)
{
    TextAreaTabFocus tabFocus;
    ReturnKeyActivation returnKey;
    test::QmlHarness qml;
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import QtWebEngine
Column {
    property bool loaded: false
    WebEngineView {
        objectName: "page"
        width: 300; height: 150
        onLoadingChanged: (request) => {
            if (request.status === WebEngineView.LoadSucceededStatus)
                parent.loaded = true
        }
        // The page keeps Tab to itself: its own Tab past its last field (or Shift+Tab before its first) hands the
        // keyboard to the next item of the window, which is not the filters' doing, and where its focus is when
        // the keys come depends on when it applied `autofocus`.
        Component.onCompleted: loadHtml("<input autofocus><button>Go</button><script>"
            + "addEventListener('keydown', e => { if (e.key === 'Tab') e.preventDefault() })</script>")
    }
    Button { objectName: "after"; text: "After" }
}
)",
        300, 200);
    ASSERT_TRUE(root);
    QQuickItem* page = qml.find(QStringLiteral("page"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return root->property("loaded").toBool(); })) << "the page never loaded";
    page->forceActiveFocus(Qt::MouseFocusReason);
    QQuickWindow* window = qml.window();
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused && focused != page && page->isAncestorOf(focused);
    })) << "the web view's own item never took the keyboard";
    QQuickItem* inPage = window->activeFocusItem();

    EXPECT_FALSE(TextAreaTabFocus::movesFocusOnTab(inPage));
    EXPECT_FALSE(ReturnKeyActivation::activatesAsSpace(inPage));
    // Through the filters as a key reaches them: the window first, then the page's item.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Backtab, Qt::ShiftModifier},
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto& press : keys) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, press.key, press.modifiers);
            QCoreApplication::sendEvent(window, &event);
        }
        test::handlePostedEvents();
        EXPECT_EQ(window->activeFocusItem(), inPage) << "key " << press.key << " took the keyboard out of the page";
    }
}
