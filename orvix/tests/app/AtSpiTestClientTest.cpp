#include "AtSpiTestClient.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

constexpr char controls[] = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 320; height: 200; visible: true
    property bool pressed: false
    property alias fieldText: field.text
    property alias checked: box.checked
    Column {
        Button { text: "Press me"; Accessible.name: "Press me"; onClicked: pressed = true }
        TextField { id: field; Accessible.name: "Title"; objectName: "field" }
        CheckBox { id: box; text: "Loud"; Accessible.name: "Loud" }
    }
}
)";

// What an action sets off may be handled after the answer to it: wait for it (a hang guard).
bool becomes(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 30000);
}

} // namespace

// The test's own window, driven through the accessibility bus as a screen reader user would: the client's
// calls run on a thread of their own while this thread's event loop answers them.
TEST(AtSpiTestClientTest, FindsActsOnAndReadsTheControlsOfTheTestsOwnWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        GTEST_SKIP() << "needs the desktop session's X display and accessibility bus";
    QQmlApplicationEngine engine;
    engine.loadData(controls);
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    const std::optional<test::AccessibleNode> button = client.find("push button", "Press me");
    ASSERT_TRUE(button) << "the window never appeared on the accessibility bus";
    EXPECT_FALSE(button->actions.isEmpty()) << button->states.join(',').toStdString();
    std::printf("actions %s states %s\n", qPrintable(button->actions.join(',')), qPrintable(button->states.join(',')));
    EXPECT_TRUE(client.act("push button", "Press me"));
    EXPECT_TRUE(becomes([&] { return window->property("pressed").toBool(); }));

    EXPECT_TRUE(client.setText("text", "Title", QStringLiteral("Ünïcode title")));
    EXPECT_TRUE(becomes([&] { return window->property("fieldText").toString() == QStringLiteral("Ünïcode title"); }));
    const std::optional<test::AccessibleNode> field = client.find("text", "Title");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, QStringLiteral("Ünïcode title"));
    EXPECT_TRUE(field->hasState("editable"));

    EXPECT_TRUE(client.act("check box", "Loud"));
    EXPECT_TRUE(becomes([&] { return window->property("checked").toBool(); }));
    EXPECT_TRUE(client.find("check box", "Loud")->hasState("checked"));

    const QList<test::AccessibleNode> everything = client.all();
    EXPECT_TRUE(std::any_of(everything.begin(), everything.end(),
        [](const test::AccessibleNode& n) { return n.role == u"check box" && n.name == u"Loud"; }));
    EXPECT_FALSE(client.find("push button", "Nowhere", std::chrono::milliseconds(200)))
        << "a missing control is reported as missing";
    EXPECT_FALSE(client.act("label", "Nowhere", {}, std::chrono::milliseconds(200)));
}
