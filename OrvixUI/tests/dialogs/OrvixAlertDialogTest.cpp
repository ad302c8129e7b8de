#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "behaviors/ReturnKeyActivation.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// A confirmation with both buttons and an alert with its one, each counting how it ended.
constexpr const char* alertDialogScene = R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    id: scene
    property alias confirmation: confirmation
    property alias notice: notice
    property var events: []
    OrvixAlertDialog {
        id: confirmation
        objectName: "confirmation"
        title: "Delete Transcript"
        message: "Are you sure you want to delete this transcript? This action cannot be undone."
        acceptText: "Delete"
        acceptStyle: "destructive"
        rejectText: "Cancel"
        onAccepted: scene.events = scene.events.concat(["accepted"])
        onRejected: scene.events = scene.events.concat(["rejected"])
    }
    OrvixAlertDialog {
        id: notice
        objectName: "notice"
        title: "Error"
        message: "The recording could not be read."
        onAccepted: scene.events = scene.events.concat(["notice accepted"])
        onRejected: scene.events = scene.events.concat(["notice rejected"])
    }
}
)";

struct AlertDialogFixture {
    ReturnKeyActivation activation;
    test::QmlHarness qml;
    QQuickItem* root = nullptr;

    // As on a desktop whose assistive technologies are on, before anything is made: what the items tell them is
    // set as they are made.
    AlertDialogFixture()
    {
        QAccessible::setActive(true);
        root = qml.show(alertDialogScene, 600, 400);
    }

    QObject* dialog(const char* name) const { return root->property(name).value<QObject*>(); }
    QStringList events() const { return root->property("events").toStringList(); }
    // The Qt button inside one of the dialog's kit buttons.
    static QQuickItem* control(QObject* dialog, const char* button)
    {
        auto* kitButton = dialog->property(button).value<QQuickItem*>();
        return kitButton ? kitButton->findChild<QQuickItem*>(QStringLiteral("orvixButtonControl")) : nullptr;
    }
    bool open(QObject* dialog)
    {
        QMetaObject::invokeMethod(dialog, "open");
        return waitUntil([&] { return dialog->property("opened").toBool(); });
    }
    bool closed(QObject* dialog)
    {
        return waitUntil([&] { return !dialog->property("visible").toBool(); });
    }
};

} // namespace

// A question that deletes opens with the keyboard on Cancel: Return there rejects, once, and Tab reaches Delete,
// where Return deletes; Escape rejects as Cancel does. An alert with one button opens on it.
TEST(OrvixAlertDialogTest, ReturnPressesTheFocusedButtonAndEscapeRejects)
{
    AlertDialogFixture f;
    ASSERT_TRUE(f.root);
    QObject* confirmation = f.dialog("confirmation");
    QQuickWindow* window = f.qml.window();

    ASSERT_TRUE(f.open(confirmation));
    QQuickItem* accept = AlertDialogFixture::control(confirmation, "acceptButton");
    QQuickItem* reject = AlertDialogFixture::control(confirmation, "rejectButton");
    ASSERT_TRUE(accept && reject);
    ASSERT_TRUE(waitUntil([&] { return reject->hasActiveFocus(); })) << "a deleting question opens on Cancel";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(f.closed(confirmation));
    EXPECT_EQ(f.events(), QStringList{"rejected"}) << "Return alone never deletes";

    ASSERT_TRUE(f.open(confirmation));
    ASSERT_TRUE(waitUntil([&] { return reject->hasActiveFocus(); })) << "again on opening again";
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(accept->hasActiveFocus()) << "Tab reaches Delete, to Cancel's right";
    EXPECT_TRUE(accept->property("visualFocus").toBool()) << "the ring shows where Tab went";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(f.closed(confirmation));
    EXPECT_EQ(f.events(), (QStringList{"rejected", "accepted"}));

    ASSERT_TRUE(f.open(confirmation));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(f.closed(confirmation));
    EXPECT_EQ(f.events(), (QStringList{"rejected", "accepted", "rejected"}));

    // An alert with one button: it is the default, and Escape still closes it, as a rejection.
    QObject* notice = f.dialog("notice");
    ASSERT_TRUE(f.open(notice));
    auto* noticeReject = notice->property("rejectButton").value<QQuickItem*>();
    ASSERT_TRUE(noticeReject);
    EXPECT_FALSE(noticeReject->isVisible()) << "no cancel button where none is named";
    QQuickItem* ok = AlertDialogFixture::control(notice, "acceptButton");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(waitUntil([&] { return ok->hasActiveFocus(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(f.closed(notice));
    EXPECT_EQ(f.events(), (QStringList{"rejected", "accepted", "rejected", "notice rejected"}));
}

// What assistive technologies read: a dialog, its title and message as text, each button by its text.
TEST(OrvixAlertDialogTest, NamesItsPartsForAssistiveTechnologies)
{
    AlertDialogFixture f;
    ASSERT_TRUE(f.root);
    QObject* confirmation = f.dialog("confirmation");
    ASSERT_TRUE(f.open(confirmation));
    // The item that draws the popup holds its header, content and footer.
    auto* footer = confirmation->property("footer").value<QQuickItem*>();
    ASSERT_TRUE(footer);
    QQuickItem* popupItem = footer->parentItem();
    ASSERT_TRUE(popupItem);
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(popupItem);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);

    const struct {
        const char* objectName;
        QString name;
    } parts[] = {{"orvixAlertTitle", "Delete Transcript"},
        {"orvixAlertMessage", "Are you sure you want to delete this transcript? This action cannot be undone."}};
    for (const auto& part : parts) {
        auto* item = f.qml.find(QString::fromLatin1(part.objectName), popupItem);
        ASSERT_TRUE(item) << part.objectName;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(accessible) << part.objectName;
        EXPECT_EQ(accessible->text(QAccessible::Name), part.name) << part.objectName;
    }
    for (const auto& [button, name] : {std::pair{"acceptButton", "Delete"}, {"rejectButton", "Cancel"}}) {
        QAccessibleInterface* accessible
            = QAccessible::queryAccessibleInterface(AlertDialogFixture::control(confirmation, button));
        ASSERT_TRUE(accessible) << button;
        EXPECT_EQ(accessible->role(), QAccessible::Button) << button;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(name)) << button;
    }
}

// Its panel, title and message follow the scheme while it is open: a popup does not follow the window's palette.
TEST(OrvixAlertDialogTest, FollowsTheSchemeWhileOpen)
{
    AlertDialogFixture f;
    ASSERT_TRUE(f.root);
    QObject* confirmation = f.dialog("confirmation");
    ASSERT_TRUE(f.open(confirmation));
    auto* panel = confirmation->property("background").value<QQuickItem*>();
    auto* title = confirmation->property("header").value<QQuickItem*>();
    auto* message = confirmation->property("messageLabel").value<QQuickItem*>();
    ASSERT_TRUE(panel && title && message);
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark, ColorScheme::Light}) {
        f.qml.theme().setScheme(scheme);
        EXPECT_EQ(panel->property("color").value<QColor>().rgba(), SchemeColors::windowBackground(scheme).rgba());
        EXPECT_EQ(title->property("color").value<QColor>().rgba(), SchemeColors::primary(scheme).rgba());
        EXPECT_EQ(message->property("color").value<QColor>().rgba(), SchemeColors::primary(scheme).rgba());
    }
}
