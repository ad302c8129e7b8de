#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace orvix::test {

// What a test reads of one accessible object of an application, as a screen reader would see it.
struct AccessibleNode {
    QString role; // AT-SPI's role name: "push button", "text", "check box", "label", …
    QString name;
    QString description;
    QStringList states; // "focused", "checked", "editable", "read only", …
    QStringList actions; // "Press", "SetFocus", "Toggle", …
    QString text; // the text interface's whole text, where there is one
    std::optional<double> value; // the value interface's current value, where there is one
    bool hasState(const QString& state) const { return states.contains(state); }
};

// Drives an application through the accessibility bus the way a user of assistive technology would: finds an
// object by role and name, acts on it, reads it. Works on another process or on the test's own: every call
// goes to a thread of the client's own, and the calling thread keeps its event loop turning while it waits,
// so that an application in the test's process can answer. Needs a desktop session (scripts/desktop-session,
// which starts the accessibility bus and switches Qt's bridge on).
class AtSpiTestClient {
public:
    explicit AtSpiTestClient(qint64 processId);
    ~AtSpiTestClient();
    AtSpiTestClient(const AtSpiTestClient&) = delete;
    AtSpiTestClient& operator=(const AtSpiTestClient&) = delete;

    // Waits for the object to appear (a hang guard, not a time the test expects); none when it never does.
    // An empty role or name matches any.
    std::optional<AccessibleNode> find(
        const QString& role, const QString& name, std::chrono::milliseconds guard = std::chrono::seconds(30));
    // Every object of the application, depth first.
    QList<AccessibleNode> all();
    // Runs an action of the object found (its first when none is named); false when either is missing.
    bool act(const QString& role, const QString& name, const QString& action = {},
        std::chrono::milliseconds guard = std::chrono::seconds(30));
    // Replaces an editable text's contents; false when it is missing or not editable.
    bool setText(const QString& role, const QString& name, const QString& text,
        std::chrono::milliseconds guard = std::chrono::seconds(30));
    // The object that has the keyboard focus, if any.
    std::optional<AccessibleNode> focused();

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace orvix::test
