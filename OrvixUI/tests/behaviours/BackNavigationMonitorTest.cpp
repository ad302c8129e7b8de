/*
 * Checks the back trigger at two levels: the pure decision for a single event, and a live monitor
 * filtering events sent to a shown window. The decision depends on the event, the set of button
 * numbers and the consume flag, and is one of none, passThrough or consume. The live tests compare
 * two counts, actions run and events that reached the window's handlers, which together tell those
 * three outcomes apart. Events are built and sent in process, so no test here depends on the
 * pointer or the keyboard focus.
 */
#include "behaviours/BackNavigationMonitor.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvix;
using Decision = BackNavigationMonitor::Decision;

namespace {

// The native modifiers are passed separately because Qt's own modifiers carry no Caps Lock or Num
// Lock state; the scan code and the native key stay 0.
QKeyEvent backNavigationKey(int key, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers = 0)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
}

// A release names its button but lists none as still held, as Qt reports it once the last button
// is up; a press has its button in both places.
QMouseEvent backNavigationPress(Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress)
{
    return QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
}

// A shown window with a monitor on it for {3}, consuming, and a count of what reached the window's own handler.
struct BackNavigationFixture {
    // Stands behind the monitor's filter: an event raises a count here only if the monitor let it
    // through.
    struct CountingWindow : QWindow {
        int keys = 0;
        int presses = 0;
        int releases = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    };
    // Declared before the monitor, so the monitor is destroyed first, while its window still
    // exists.
    CountingWindow window;
    BackNavigationMonitor monitor;
    int actions = 0;

    BackNavigationFixture()
    {
        window.resize(100, 100);
        window.show();
        monitor.setButtonNumbers({3});
        monitor.setWindow(&window);
        monitor.setActive(true);
        // The action holds the fixture's address, so a fixture must stay where it was made.
        monitor.setAction([this] { ++actions; });
    }
    // Sending delivers the event before it returns; the posted events are then handled too, so the
    // counts are settled when a test reads them.
    void send(QEvent& event)
    {
        QCoreApplication::sendEvent(&window, &event);
        test::handlePostedEvents();
    }
};

} // namespace

TEST(BackNavigationMonitorTest, DecidesKeysAndButtons)
{
    struct Case {
        const char* name;
        QKeyEvent key;
        Decision decision;
    };
    // The two lock cases have the same key and Qt modifiers as plain Ctrl+[ and differ only in the
    // native bits: 0x4 | 0x2 gives none, while 0x4 | 0x10 still gives consume.
    const Case keys[] = {
        {"Ctrl+[", backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier), Decision::consume},
        {"Ctrl+Shift+[", backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier),
            Decision::none},
        {"Ctrl+Alt+[", backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier), Decision::none},
        {"[ alone", backNavigationKey(Qt::Key_BracketLeft, Qt::NoModifier), Decision::none},
        {"Ctrl+[ with Caps Lock", backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier, 0x4 | 0x2),
            Decision::none},
        {"Ctrl+[ with Num Lock", backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier, 0x4 | 0x10),
            Decision::consume},
        {"Alt+Left", backNavigationKey(Qt::Key_Left, Qt::AltModifier), Decision::consume},
        {"Left alone", backNavigationKey(Qt::Key_Left, Qt::NoModifier), Decision::none},
        {"Ctrl+]", backNavigationKey(Qt::Key_BracketRight, Qt::ControlModifier), Decision::none},
    };
    const MouseButtonPressConfiguration consume{{3}, true};
    for (const Case& c : keys) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackNavigationMonitor::match(&c.key, consume).decision, c.decision);
    }
    const QKeyEvent ctrlBracket = backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier);
    // The consume flag does not change what matches, only whether a match is kept from the window.
    EXPECT_EQ(BackNavigationMonitor::match(&ctrlBracket, {{3}, false}).decision, Decision::passThrough);
    // An empty set watches nothing, not the keys either.
    EXPECT_EQ(BackNavigationMonitor::match(&ctrlBracket, {{}, true}).decision, Decision::none);

    const struct {
        Qt::MouseButton button;
        Decision decision;
        // The text that names what matched; it is empty when nothing did.
        const char* trigger;
    } buttons[] = {
        {Qt::BackButton, Decision::consume, "button 3"},
        {Qt::ForwardButton, Decision::none, ""},
        {Qt::MiddleButton, Decision::none, ""},
        {Qt::LeftButton, Decision::none, ""},
        {Qt::RightButton, Decision::none, ""},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        const QMouseEvent press = backNavigationPress(b.button);
        const BackNavigationMonitor::Match m = BackNavigationMonitor::match(&press, consume);
        EXPECT_EQ(m.decision, b.decision);
        EXPECT_EQ(m.trigger, QString::fromLatin1(b.trigger));
    }
    // Left and right never match, even when asked for.
    const QMouseEvent left = backNavigationPress(Qt::LeftButton);
    EXPECT_EQ(BackNavigationMonitor::match(&left, {{0, 1}, true}).decision, Decision::none);
    // These numbers are not Qt's flag values: middle is 2 and forward is 4, which leaves 3 for the
    // back button that the table above matches.
    EXPECT_EQ(BackNavigationMonitor::buttonNumber(Qt::MiddleButton), 2);
    EXPECT_EQ(BackNavigationMonitor::buttonNumber(Qt::ForwardButton), 4);
}

TEST(BackNavigationMonitorTest, ConsumedEventsRunTheActionOnceAndReachNothingElse)
{
    BackNavigationFixture f;
    ASSERT_TRUE(f.monitor.isMonitoring());
    QMouseEvent back = backNavigationPress(Qt::BackButton);
    QMouseEvent backUp = backNavigationPress(Qt::BackButton, QEvent::MouseButtonRelease);
    f.send(back);
    // The release is swallowed with its press but runs no action of its own: otherwise the window
    // would see a release without a press, or the count would be 2.
    f.send(backUp);
    EXPECT_EQ(f.actions, 1);
    EXPECT_EQ(f.window.presses, 0);
    EXPECT_EQ(f.window.releases, 0);

    QMouseEvent forward = backNavigationPress(Qt::ForwardButton);
    // Number 4 is not in {3}, so the press goes to the window and the action count stays at 1.
    f.send(forward);
    EXPECT_EQ(f.actions, 1);
    EXPECT_EQ(f.window.presses, 1);

    // From here a match does both: the action count goes from 1 to 2 and the window's key handler
    // gets the key as well.
    f.monitor.setConsumeEvent(false);
    QKeyEvent key = backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier);
    f.send(key);
    EXPECT_EQ(f.actions, 2);
    EXPECT_EQ(f.window.keys, 1);
}

TEST(BackNavigationMonitorTest, FilterGoesAtOnceWhenTheScreenCloses)
{
    BackNavigationFixture f;
    f.monitor.setActive(false);
    EXPECT_FALSE(f.monitor.isMonitoring());
    QMouseEvent back = backNavigationPress(Qt::BackButton);
    // The same press that is consumed while the monitor is active now reaches the window and runs
    // nothing.
    f.send(back);
    EXPECT_EQ(f.actions, 0);
    EXPECT_EQ(f.window.presses, 1); // no longer swallowed

    f.monitor.setActive(true);
    EXPECT_TRUE(f.monitor.isMonitoring());
    // Hiding the window ends the monitoring although the monitor is still set active, and showing
    // it again resumes without another setActive call.
    f.window.hide();
    EXPECT_FALSE(f.monitor.isMonitoring());
    f.window.show();
    EXPECT_TRUE(f.monitor.isMonitoring());

    f.monitor.setButtonNumbers({});
    EXPECT_FALSE(f.monitor.isMonitoring());
    // Refilling the set resumes at once. The numbers are given as 4, 2 and read back in ascending
    // order.
    f.monitor.setButtonNumbers({4, 2});
    EXPECT_TRUE(f.monitor.isMonitoring());
    EXPECT_EQ(f.monitor.buttonNumbers(), (QList<int>{2, 4}));
    QMouseEvent forward = backNavigationPress(Qt::ForwardButton);
    // Forward is number 4, now in the set, so it runs the first action of this test: the earlier
    // back press ran none.
    f.send(forward);
    EXPECT_EQ(f.actions, 1);
}

TEST(BackNavigationMonitorTest, TheNewestActionRuns)
{
    BackNavigationFixture f;
    int newer = 0;
    // Setting an action replaces the fixture's instead of adding to it, so one key press leaves
    // the old count at 0 and brings the new one to 1.
    f.monitor.setAction([&] { ++newer; });
    QKeyEvent key = backNavigationKey(Qt::Key_BracketLeft, Qt::ControlModifier);
    f.send(key);
    EXPECT_EQ(f.actions, 0);
    EXPECT_EQ(newer, 1);
}
