#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace orvix::test {

// What a test reads of one accessible object of an application, as a screen reader would see it.
struct AccessibleNode {
    QString role; // AT-SPI's role name: "push button", "text", "check box", "page tab", "list item", "label", …
    QString name;
    QString description;
    QStringList states; // "focused", "checked", "editable", "read only", "showing", …
    QStringList actions; // "Press", "Toggle", "SetFocus", …: the first is the default one
    QString text; // the text interface's whole text, where there is one
    std::optional<double> value; // the value interface's current value, where there is one
    bool hasState(const QString& state) const { return states.contains(state); }
};

// Drives an application in another process through the accessibility bus the way a user of assistive
// technology would: finds an object by role and name, acts on it, reads it. Each call waits for its object to
// appear within a hang guard (not a time the test expects) and fails with a message that says what was looked
// for and what the application has instead. Needs a desktop session (scripts/desktop-session, which starts
// the accessibility bus and switches Qt's bridge on). libatspi runs on a thread of the client's own; the
// calling thread's event loop keeps turning while it waits.
class AtSpiTestClient {
public:
    // The application whose process has this id.
    explicit AtSpiTestClient(qint64 processId);
    // The application whose process owns this name on the session bus ("org.example.App" or ":1.23").
    explicit AtSpiTestClient(const QString& busName);
    ~AtSpiTestClient();
    AtSpiTestClient(const AtSpiTestClient&) = delete;
    AtSpiTestClient& operator=(const AtSpiTestClient&) = delete;

    // The first object, depth first, of that role and name (an empty one matches any) once it is there; none
    // when it is not there within the guard.
    std::optional<AccessibleNode> find(
        const QString& role, const QString& name, std::chrono::milliseconds guard = std::chrono::seconds(30));
    // Every object of the application as it is now, depth first.
    QList<AccessibleNode> all();
    // Every object of that role and name (an empty one matches any) as it is now, depth first. Only these are
    // read whole: a test that polls for one object among hundreds should ask this rather than `all`, which
    // asks the application for every property of every object.
    QList<AccessibleNode> matching(const QString& role, const QString& name);
    // Every object below the first object of that role and name (an empty one matches any), depth first, as it
    // is now: what a screen reader reads inside a dialog or a panel. Empty when there is no such object.
    QList<AccessibleNode> inside(const QString& role, const QString& name);
    // The application's objects as indented lines "role 'name'", for a failure message.
    QString tree();

    // Runs an action of the object through the bus: the one named (any case), or its default (first) one.
    // Returns once the action is sent, as a user's press does not wait on the application: Qt's bridge
    // answers only after the application's handler has run, however long that takes. Wait for the effect;
    // an answer that refuses the action is said on the standard error. Qt 6.4's Qt Quick Controls do nothing on
    // a Button's "Press" unless its QML handles Accessible.onPressAction, and give a TabButton and an
    // ItemDelegate no action but "SetFocus": `click` those.
    ::testing::AssertionResult act(const QString& role, const QString& name, const QString& action = {},
        std::chrono::milliseconds guard = std::chrono::seconds(30));
    // Clicks the middle of the object on the screen with the pointer (XTest), as a sighted user would.
    ::testing::AssertionResult click(
        const QString& role, const QString& name, std::chrono::milliseconds guard = std::chrono::seconds(30));
    // Replaces the text of an editable field and waits until the field reads it back. Through the bus's
    // EditableText where the field offers it (Qt Widgets); otherwise (Qt 6.4's Qt Quick fields offer none) a
    // click into the field, Ctrl+A and a paste of the text through the clipboard, which holds what it held
    // before again afterwards. The clipboard needs the caller's QGuiApplication and its main thread.
    ::testing::AssertionResult setText(const QString& role, const QString& name, const QString& text,
        std::chrono::milliseconds guard = std::chrono::seconds(30));

private:
    qint64 m_processId = 0;
    QString m_busName;
};

// The desktop's accessibility switch (org.a11y.Status IsEnabled on the session's accessibility bus), as a user
// turns it on or off for the whole session.
void setDesktopAccessibility(bool on);

} // namespace orvix::test
