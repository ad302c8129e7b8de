// The accessibility-bus client that application tests drive windows with, against a real Qt Quick window of
// controls in a process of its own (testsupport/AccessibleControlsFixture.cpp), which says what each control did.
#include "AtSpiTestClient.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// The fixture's window and the lines it has said that no test has waited for yet.
struct ControlsWindow {
    QProcess process;
    QList<QByteArray> unread;

    explicit ControlsWindow(const QStringList& arguments = {})
    {
        process.setProgram(QDir(qEnvironmentVariable("ORVIX_BINARY_DIR"))
                               .filePath(QStringLiteral("testsupport/orvix_accessible_controls_fixture")));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~ControlsWindow()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
    // Waits until the window says `line`, and forgets what it said up to it. False too once it has ended.
    bool says(const QByteArray& line)
    {
        bool said = false;
        test::waitUntil([&] {
            while (process.canReadLine())
                unread << process.readLine().chopped(1);
            if (const qsizetype at = unread.indexOf(line); at >= 0) {
                unread.remove(0, at + 1);
                said = true;
            }
            return said || process.state() == QProcess::NotRunning;
        });
        return said;
    }
    bool started() { return process.waitForStarted(int(test::hangGuard.count())) && says("ready"); }
    qint64 processId() const { return process.processId(); }
    void send(const QByteArray& line) { process.write(line + '\n'); }
};

bool inOwnDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ATSPI_DESKTOP");
}

} // namespace

#define SKIP_OUTSIDE_OWN_DESKTOP() \
    if (!inOwnDesktop())           \
    GTEST_SKIP() << "runs in a desktop session of its own (AtSpiTestClientTest.InAPrivateDesktop)"

TEST(AtSpiTestClientTest, ActsOnAndClicksControlsFoundByRoleAndName)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    ControlsWindow window;
    ASSERT_TRUE(window.started());
    test::AtSpiTestClient client(window.processId());

    const std::optional<test::AccessibleNode> save = client.find("push button", "Save");
    ASSERT_TRUE(save) << client.tree().toStdString();
    EXPECT_EQ(save->actions.value(0), u"Press");
    EXPECT_TRUE(client.act("push button", "Save"));
    EXPECT_TRUE(window.says("pressed Save"));
    // Named in any case, as other toolkits spell them.
    EXPECT_TRUE(client.act("push button", "Save", "press"));
    EXPECT_TRUE(window.says("pressed Save"));
    // Qt's bridge answers a press only once the application's handler has returned: a press returns while the
    // handler still runs, however long it runs (on a loaded machine, longer than one call's time-out), and the
    // calls after it are answered once the handler is done.
    EXPECT_TRUE(client.act("push button", "Hold"));
    EXPECT_TRUE(window.says("holding Hold"));
    window.send("release");
    EXPECT_TRUE(window.says("released Hold"));
    EXPECT_TRUE(client.act("push button", "Save"));
    EXPECT_TRUE(window.says("pressed Save"));

    EXPECT_FALSE(client.find("check box", "Loud")->hasState("checked"));
    EXPECT_TRUE(client.act("check box", "Loud"));
    EXPECT_TRUE(window.says("checked true"));
    EXPECT_TRUE(client.find("check box", "Loud")->hasState("checked"));
    EXPECT_TRUE(client.act("check box", "Loud", "Toggle"));
    EXPECT_TRUE(window.says("checked false"));

    // What has no useful action under Qt 6.4's Qt Quick Controls is clicked on the screen.
    const struct {
        const char* role;
        const char* name;
        QByteArray reaction;
    } clicked[] = {
        {"push button", "Plain", "clicked Plain"},
        {"page tab", "Two", "tab 1"},
        {"list item", "Beta", "item Beta"},
        {"check box", "Loud", "checked true"},
    };
    for (const auto& c : clicked) {
        EXPECT_TRUE(client.click(c.role, c.name)) << c.role;
        EXPECT_TRUE(window.says(c.reaction)) << c.role;
    }
}

TEST(AtSpiTestClientTest, SetsAFieldsTextAndReadsItBack)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    ControlsWindow window;
    ASSERT_TRUE(window.started());
    test::AtSpiTestClient client(window.processId());
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));

    // Each replaces all of what was there; the field's own report and its text on the bus agree.
    for (const QString& text : {QStringLiteral("Ünïcode title — ☃ 日本"), QStringLiteral("-a dash first"),
             QStringLiteral("two  spaces\tand a tab"), QString()}) {
        EXPECT_TRUE(client.setText("text", "Title", text));
        EXPECT_TRUE(window.says("text " + text.toUtf8()));
        const std::optional<test::AccessibleNode> field = client.find("text", "Title");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text, text);
        EXPECT_TRUE(field->hasState("editable"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"the user's own") << "the clipboard is given back";
    }
}

// A Qt Widgets field offers its editable text on the bus: it is replaced there, with no keys and no clipboard.
TEST(AtSpiTestClientTest, SetsAWidgetsFieldThroughTheBus)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start());
    test::AtSpiTestClient client(field.process.processId());
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    EXPECT_TRUE(client.setText("text", {}, QStringLiteral("Ünïcode — ☃")));
    EXPECT_TRUE(field.waitForText(QStringLiteral("Ünïcode — ☃")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"the user's own");
}

// The application made its window anew: what was found before is gone, and the new controls are found.
TEST(AtSpiTestClientTest, FindsTheControlsOfAWindowMadeAgain)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    ControlsWindow window;
    ASSERT_TRUE(window.started());
    test::AtSpiTestClient client(window.processId());
    EXPECT_TRUE(client.act("check box", "Loud"));
    EXPECT_TRUE(window.says("checked true"));

    window.send("recreate");
    ASSERT_TRUE(window.says("ready"));
    // The new window's box starts unchecked: one toggle checks it again.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::optional<test::AccessibleNode> box = client.find("check box", "Loud");
        return box && !box->hasState("checked");
    }));
    EXPECT_TRUE(client.act("check box", "Loud"));
    EXPECT_TRUE(window.says("checked true"));
    EXPECT_TRUE(client.act("push button", "Save"));
    EXPECT_TRUE(window.says("pressed Save"));
}

TEST(AtSpiTestClientTest, FindsAnApplicationByItsBusName)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    const QString busName = QStringLiteral("org.orvix.tests.Controls%1").arg(QCoreApplication::applicationPid());
    ControlsWindow window({QStringLiteral("--bus-name=") + busName});
    ASSERT_TRUE(window.started());
    test::AtSpiTestClient client(busName);
    EXPECT_TRUE(client.act("push button", "Save"));
    EXPECT_TRUE(window.says("pressed Save"));
}

// A missing control, action or application fails at the end of the guard, saying what was looked for and what
// there is instead; it never hangs.
TEST(AtSpiTestClientTest, WhatIsMissingFailsSayingWhatThereIs)
{
    SKIP_OUTSIDE_OWN_DESKTOP();
    ControlsWindow window;
    ASSERT_TRUE(window.started());
    test::AtSpiTestClient client(window.processId());
    ASSERT_TRUE(client.find("push button", "Save"));
    // Short guards: the controls are all there already, so longer ones would change nothing.
    EXPECT_FALSE(client.find("push button", "Nowhere", 300ms));

    const struct {
        ::testing::AssertionResult result;
        std::vector<const char*> said;
    } cases[] = {
        {client.act("push button", "Nowhere", {}, 300ms),
            {"no push button named 'Nowhere'", "it has:", "push button 'Save'", "check box 'Loud'"}},
        {client.click("label", "Nowhere", 300ms), {"no label named 'Nowhere'"}},
        {client.setText("text", "Nowhere", QStringLiteral("x"), 300ms), {"no text named 'Nowhere'"}},
        {client.act("push button", "Save", QStringLiteral("Fly")),
            {"the push button 'Save': it has no action Fly", "Press, SetFocus"}},
        {test::AtSpiTestClient(QStringLiteral("org.orvix.tests.NobodyOwnsThis")).act("push button", "Save", {}, 300ms),
            {"nobody owns org.orvix.tests.NobodyOwnsThis on the session bus"}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result);
        for (const char* part : c.said)
            EXPECT_NE(std::string(c.result.message()).find(part), std::string::npos) << c.result.message();
    }
}
