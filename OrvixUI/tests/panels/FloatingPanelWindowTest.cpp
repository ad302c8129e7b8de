/*
 * Shows real panel windows and checks where they are placed, when they close and who holds the
 * keyboard. The FloatingPanelWindowTest cases mostly build a panel directly on a binding to a
 * small owner struct, while the presentation cases go through FloatingPanelPresentation, which
 * makes and drops the panel as its presented flag changes. Input comes from synthesized events or
 * from fakes registered through static setters, so those pointers are shared by the whole process
 * and have to be cleared before the fakes go. Closing, frame reports and deletion may finish on a
 * later turn, so checks run the posted events or wait first.
 */
#include "panels/FloatingPanel.h"
#include "panels/FloatingPanelPresentation.h"

#include "GlobalInputEvents.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <ios>

using namespace orvix;

namespace {

// Stands in for the code that owns a panel's presented flag. The binding captures this, so the
// owner has to be declared before its panel and outlive it.
struct PanelWindowOwner {
    bool presented = true;
    int closes = 0;
    FloatingPanelPresentedBinding binding()
    {
        return {[this] { return presented; },
            [this](bool value) {
                // Each write through the binding counts, whatever its value, even when the flag
                // does not change. Tests that assign presented directly leave closes untouched.
                presented = value;
                ++closes;
            }};
    }
};

// Deferred deletions run only in an event loop that was started after them, which a test's waits are not.
bool panelsGoneWithin(const std::function<bool()>& predicate)
{
    // The deletions are flushed before each look at the predicate, so a QPointer or live count is
    // read after the pending deletes have run.
    return test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return predicate();
    });
}

void pressInWindow(QWindow& window, QPointF local)
{
    // The event needs the global position as well as the local one, since outside-press checks
    // work in screen coordinates. It is sent synchronously, and no release follows.
    QMouseEvent press(
        QEvent::MouseButtonPress, local, window.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
}

// The keyboard and the desktop's presses the panels see, handed back when the test ends however it ends: a panel
// left pointing at a fake that has gone would crash the next test.
struct PanelInputFakes {
    FakeKeyboardGrabber keyboard;
    FakeGlobalInputEvents desktop;
    PanelInputFakes()
    {
        // The panel class gets plain pointers to these members, so this object must stay where it
        // is for as long as they are registered.
        FloatingPanel::setKeyboardGrabber(&keyboard);
        FloatingPanel::setGlobalInputEvents(&desktop);
    }
    ~PanelInputFakes()
    {
        FloatingPanel::setKeyboardGrabber(nullptr);
        FloatingPanel::setGlobalInputEvents(nullptr);
    }
    // A copy's destructor would clear the shared pointers while the first object was still in use.
    PanelInputFakes(const PanelInputFakes&) = delete;
    PanelInputFakes& operator=(const PanelInputFakes&) = delete;
};

} // namespace

TEST(FloatingPanelWindowTest, PanelsCentreThemselvesAndCloseOnPressesOutside)
{
    QScreen* screen = FloatingPanel::mainScreen();
    ASSERT_TRUE(screen);
    PanelWindowOwner owner;
    FloatingPanelConfiguration configuration;
    configuration.monitorsClicksOutside = true;
    FloatingPanel panel(configuration, QRectF(0, 0, 200, 100), owner.binding());
    EXPECT_TRUE(panel.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Both sides are integer QRect centres, so they round alike. On a 1920 by 1080 screen at the
    // origin the centre is (959, 539), which a 200 by 100 panel at (860, 490) also gives.
    EXPECT_EQ(panel.geometry().center(), QRect(screen->geometry()).center());

    panel.show();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isExposed(); }));
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), 1);
    panel.setupClickOutsideMonitoring();
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), 1) << "installing again replaces the monitor";

    pressInWindow(panel, {10, 10});
    // Runs whatever the press may have posted, so that a close put off to a later turn would show
    // in the next check.
    test::handlePostedEvents();
    EXPECT_TRUE(panel.isVisible()) << "inside";

    // Assigned directly and not through the binding, so closes stays 0 and the final count covers
    // only what the panel writes.
    owner.presented = false;
    panel.handleClickOutside(panel.frame().topLeft() - QPointF(20, 20));
    test::handlePostedEvents();
    EXPECT_TRUE(panel.isVisible()) << "not presented";
    owner.presented = true;

    // Other applications' presses come through the desktop's input events, in device pixels.
    FakeGlobalInputEvents desktop;
    FloatingPanel::setGlobalInputEvents(&desktop);
    // The monitor is set up anew once the fake is in place, as the one made earlier predates it.
    panel.setupClickOutsideMonitoring();
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // With a ratio of 2, a centre at (500, 300) is sent as (1000, 600). Leaving out the factor
    // would put the press somewhere else on a scaled screen.
    desktop.pointerPress(3, ((panel.frame().center()) * ratio).toPoint());
    test::handlePostedEvents();
    EXPECT_TRUE(panel.isVisible()) << "a press inside from the desktop";
    desktop.pointerPress(3, ((panel.frame().bottomRight() + QPointF(30, 30)) * ratio).toPoint());
    test::handlePostedEvents();
    // Only EXPECT checks stand between setting the fake and clearing it, so no early return can
    // leave the panels with a pointer to a local that has gone.
    FloatingPanel::setGlobalInputEvents(nullptr);
    EXPECT_FALSE(panel.isVisible()) << "a right-click elsewhere closes it";
    EXPECT_FALSE(owner.presented);
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), 0);

    panel.closePanel();
    // The press outside wrote false once and closePanel writes it again, which makes 2. The direct
    // assignments above are not in the count.
    EXPECT_EQ(owner.closes, 2) << "closing twice only writes false again";
}

TEST(FloatingPanelWindowTest, FramesAreReportedOncePerTurnAndContentSizeKeepsACustomOrigin)
{
    PanelWindowOwner owner;
    FloatingPanelConfiguration configuration;
    configuration.positioningMode = FloatingPanelConfiguration::PositioningMode::custom({40, 60});
    FloatingPanel panel(configuration, QRectF(0, 0, 120, 80), owner.binding());
    // A custom position is taken as the top left corner, and the origin of the rectangle passed to
    // the constructor is not used for it.
    EXPECT_EQ(panel.position(), QPoint(40, 60));
    std::vector<QRectF> reports;
    panel.setOnFrameChange([&](const QRectF& frame) { reports.push_back(frame); });
    for (int step = 1; step <= 1000; ++step)
        panel.setPosition(40 + step % 7, 60 + step);
    test::handlePostedEvents();
    // The loop never returns to the event loop, so its 1000 moves fall in one turn and are merged
    // into a single report that carries the last frame.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front(), panel.frame());

    panel.setContentSize({300, 200});
    // The last step left the panel at x = 40 + 6 = 46, since 1000 % 7 is 6, and y = 1060. The new
    // size keeps that corner and does not go back to the configured (40, 60).
    EXPECT_EQ(panel.geometry(), QRect(QPoint(40 + 1000 % 7, 1060), QSize(300, 200)));
}

TEST(FloatingPanelWindowTest, CentredContentGrowthPlacesThePanelAgain)
{
    QScreen* screen = FloatingPanel::mainScreen();
    ASSERT_TRUE(screen);
    PanelWindowOwner owner;
    FloatingPanel panel({}, QRectF(0, 0, 120, 80), owner.binding());
    panel.setContentSize({400, 300});
    // Growing from 120 by 80 to 400 by 300 with the corner fixed would shift the centre by 140 and
    // 110, so this holds only once the panel has been placed again. That may take a later turn,
    // hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return panel.geometry().center() == QRect(screen->geometry()).center(); }));
}

TEST(FloatingPanelPresentationWindowTest, PresentationMakesANewPanelEachTimeAndFollowsTheOwner)
{
    QScreen* screen = FloatingPanel::mainScreen();
    ASSERT_TRUE(screen);
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
FloatingPanelPresentation {
    configuration: FloatingPanelSettings { monitorsClicksOutside: true }
    content: Component { Rectangle { objectName: "panelContent"; color: "teal"
        readonly property var hostPanel: FloatingPanel.panel } }
}
)");
    auto* presentation = qobject_cast<FloatingPanelPresentation*>(root);
    ASSERT_TRUE(presentation);
    // Panels that earlier tests closed may still be waiting for deletion. Flushing them first
    // keeps them out of the baseline, which would otherwise be too high for the comparison at the
    // end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int windowsBefore = FloatingPanel::liveCount();

    presentation->setIsPresented(true);
    // The panel is there as soon as the flag is set. A QPointer is used because this panel is
    // deleted later in the test, and its turning null is the proof.
    QPointer<FloatingPanel> first = presentation->panel();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(100, 50)) << "an empty rectangle";
    EXPECT_EQ(first->geometry().center(), QRect(screen->geometry()).center());
    EXPECT_EQ(presentation->contentRect(), QRectF()) << "the owner's rectangle is left alone";
    ASSERT_TRUE(first->content());
    // The attached property, read inside the content, has to lead to the very panel that hosts it.
    EXPECT_EQ(first->content()->property("hostPanel").value<QObject*>(), first.data());

    // Movable by default, so a move comes back into the owner's rectangle.
    first->setPosition(first->position() + QPoint(5, 5));
    // The frame is reported on a later turn, so the owner's rectangle catches up only after the
    // move.
    ASSERT_TRUE(test::waitUntil([&] { return presentation->contentRect() == first->frame(); }));
    const QRectF frame = first->frame();
    presentation->setContentRect(frame.translated(0.8, 0));
    // A shift this small from the owner does not move the panel, while the 15 points below do.
    // This keeps rounding differences between the two rectangles from nudging the window.
    EXPECT_EQ(first->frame(), frame) << "0.8 points";
    presentation->setContentRect(frame.translated(0, 15));
    EXPECT_EQ(first->frame(), frame.translated(0, 15));

    // The panel closes itself: the owner's flag follows, and presenting again makes a new panel.
    int closedByPanel = 0;
    QObject::connect(presentation, &FloatingPanelPresentation::closedByPanel, [&] { ++closedByPanel; });
    first->handleClickOutside(first->frame().bottomRight() + QPointF(50, 50));
    ASSERT_TRUE(test::waitUntil([&] { return !presentation->isPresented(); }));
    EXPECT_EQ(closedByPanel, 1);
    // The presentation lets go of the panel at once, although the window itself may still be
    // waiting for its deferred delete.
    EXPECT_FALSE(presentation->panel());
    presentation->setIsPresented(true);
    ASSERT_TRUE(presentation->panel());
    // This holds in either state of the old panel: still pending it has another address, and
    // already deleted the QPointer gives null.
    EXPECT_NE(presentation->panel(), first.data());
    ASSERT_TRUE(panelsGoneWithin([&] { return !first; })) << "a closed panel goes away";
    presentation->setIsPresented(false);
    // The signal tells of closes that began in the panel, so the count stays at 1 when the owner
    // clears the flag.
    EXPECT_EQ(closedByPanel, 1) << "the owner's own dismissal";
    ASSERT_TRUE(panelsGoneWithin([&] { return FloatingPanel::liveCount() == windowsBefore; }));
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), 0);
}

TEST(FloatingPanelPresentationWindowTest, AnimatedChangesMoveOnlyTheOriginAndHuggingKeepsTheSize)
{
    FloatingPanelPresentation presentation;
    FloatingPanelConfiguration configuration;
    configuration.positionChangeAnimation = true;
    configuration.isMovable = false;
    configuration.positioningMode = FloatingPanelConfiguration::PositioningMode::custom({10, 20});
    presentation.setPanelConfiguration(configuration);
    presentation.setContentRect({10, 20, 200, 100});
    // No QML engine creates this object, so the call that normally ends its construction is made
    // by hand, after the properties are set.
    presentation.componentComplete();
    presentation.setIsPresented(true);
    FloatingPanel* panel = presentation.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry(), QRect(10, 20, 200, 100));
    presentation.setContentRect({10, 20, 400, 300});
    test::handlePostedEvents();
    // The rectangle grew from 200 by 100 to 400 by 300 at the same origin. With the animation on,
    // neither the position nor the size of the window follows.
    EXPECT_EQ(panel->geometry(), QRect(10, 20, 200, 100)) << "a size change alone moves nothing";
    presentation.setContentRect({110, 20, 400, 300});
    // Now the origin changes by 100, and the panel gets there over time. The size stays at 200 by
    // 100 even though the rectangle still says 400 by 300.
    ASSERT_TRUE(test::waitUntil([&] { return panel->position() == QPoint(110, 20); }));
    EXPECT_EQ(panel->size(), QSize(200, 100));
    presentation.setIsPresented(false);
}

TEST(FloatingPanelPresentationWindowTest, OpeningAndClosingManyPanelsLeavesNothingBehind)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int windowsBefore = FloatingPanel::liveCount();
    FloatingPanelPresentation presentation;
    FloatingPanelConfiguration configuration;
    configuration.monitorsClicksOutside = true;
    configuration.alwaysOnTop = true;
    presentation.setPanelConfiguration(configuration);
    presentation.componentComplete();
    // No events are run between rounds, so closed panels can pile up until the flush below. That
    // makes a panel or monitor left over from any round visible in the counts.
    for (int round = 0; round < 200; ++round) {
        presentation.setIsPresented(true);
        presentation.setIsPresented(false);
    }
    ASSERT_TRUE(panelsGoneWithin([&] { return FloatingPanel::liveCount() == windowsBefore; }))
        << FloatingPanel::liveCount() << " " << windowsBefore;
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), 0);
    int panelWindows = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        panelWindows += qobject_cast<FloatingPanel*>(window) ? 1 : 0;
    // This looks at the whole application and expects zero, which is stricter than returning to
    // the baseline: a panel left by an earlier test fails it too.
    EXPECT_EQ(panelWindows, 0);
}

TEST(FloatingPanelWindowTest, GrabbedKeysBecomeTheQtKeysOfTheirKeysyms)
{
    // Letters map to the upper-case key whatever the keysym's case: 0x61 gives Qt::Key_A, which is
    // 0x41, and 0xe9 gives 0xc9. Return and Enter stay distinct, and a keysym without a mapping, 0
    // included, gives Key_unknown.
    const struct {
        quint32 keysym;
        int key;
    } cases[] = {{0xff52, Qt::Key_Up}, {0xff54, Qt::Key_Down}, {0xff0d, Qt::Key_Return}, {0xff8d, Qt::Key_Enter},
        {0xff1b, Qt::Key_Escape}, {0x61, Qt::Key_A}, {0x20, Qt::Key_Space}, {0xe9, 0xc9}, {0x1008ff13, Qt::Key_unknown},
        {0, Qt::Key_unknown}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatingPanel::qtKeyForKeysym(c.keysym), c.key) << std::hex << c.keysym;
}

TEST(FloatingPanelPresentationWindowTest, AKeyPanelHoldsTheKeyboardWithoutTheFocusUntilAPressElsewhere)
{
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
FloatingPanelPresentation {
    property string keys
    property int escapes: 0
    configuration: FloatingPanelSettings {
        canBecomeKeyWindow: true
        onKeyDown: function(key) { keys += key + " "; return key === Qt.Key_Down }
        onEscapeKey: function() { escapes += 1 }
    }
    content: Component { Rectangle { color: "teal" } }
}
)");
    auto* presentation = qobject_cast<FloatingPanelPresentation*>(root);
    ASSERT_TRUE(presentation);
    // Registered before the panel is presented, because the keyboard is grabbed during
    // presentation. Being declared after the harness, the fakes are also unregistered before the
    // harness goes.
    PanelInputFakes fakes;
    FakeKeyboardGrabber& keyboard = fakes.keyboard;
    FakeGlobalInputEvents& desktop = fakes.desktop;
    const int monitorsBefore = FloatingPanelClickMonitor::liveCount();

    presentation->setIsPresented(true);
    QPointer<FloatingPanel> panel = presentation->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(keyboard.isGrabbed());
    EXPECT_TRUE(panel->holdsKeys());
    // Mapped so that the window manager does not focus it either; a press inside it may take the focus.
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->takesFocusOnPress());

    // Each key goes through the panel's key handling: the owner first, then Escape's own callback.
    for (quint32 keysym : {0xff54u, 0x61u, 0xff1bu}) {
        // Each key counts as taken, even those for which onKeyDown returns false, so a grabbed key
        // is not passed on to another application.
        EXPECT_TRUE(keyboard.type({.keysym = keysym, .down = true}));
        EXPECT_TRUE(keyboard.type({.keysym = keysym, .down = false}));
    }
    test::handlePostedEvents();
    // Three entries for six events: the releases do not reach onKeyDown. The keys are written as
    // decimal numbers, each followed by a space.
    EXPECT_EQ(root->property("keys").toString(),
        QStringLiteral("%1 %2 %3 ").arg(int(Qt::Key_Down)).arg(int(Qt::Key_A)).arg(int(Qt::Key_Escape)));
    // onKeyDown returned false for Escape, so its own callback ran as well. That callback only
    // counts, and the panel stays open.
    EXPECT_EQ(root->property("escapes").toInt(), 1);
    EXPECT_TRUE(presentation->isPresented());

    // A press inside keeps the keys; one elsewhere gives them back and closes the panel.
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    desktop.pointerPress(1, (panel->frame().center() * ratio).toPoint());
    test::handlePostedEvents();
    EXPECT_TRUE(keyboard.isGrabbed());
    desktop.pointerPress(1, ((panel->frame().bottomRight() + QPointF(40, 40)) * ratio).toPoint());
    test::handlePostedEvents();
    EXPECT_FALSE(keyboard.isGrabbed());
    EXPECT_FALSE(presentation->isPresented());
    EXPECT_EQ(FloatingPanelClickMonitor::liveCount(), monitorsBefore);

    // Closed by its owner, it gives the keys back too; where the keyboard cannot be had, it holds none.
    presentation->setIsPresented(true);
    ASSERT_TRUE(keyboard.isGrabbed());
    presentation->setIsPresented(false);
    EXPECT_FALSE(keyboard.isGrabbed());
    // Makes the fake refuse the grab, as when another client already has the keyboard.
    keyboard.heldElsewhere = true;
    presentation->setIsPresented(true);
    ASSERT_TRUE(presentation->panel());
    EXPECT_FALSE(presentation->panel()->holdsKeys());
    // It asks for the focus instead, which it must then accept.
    EXPECT_FALSE(presentation->panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(presentation->panel()->takesFocusOnPress());
    presentation->setIsPresented(false);
}

// The panel holds the keys without the focus, yet its items take them as in a focused window: the focused item
// gets them, and Tab moves to the next.
TEST(FloatingPanelPresentationWindowTest, AKeyPanelsItemsTakeTheGrabbedKeysAndTabMovesBetweenThem)
{
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
FloatingPanelPresentation {
    property string pressed
    configuration: FloatingPanelSettings { canBecomeKeyWindow: true }
    content: Component {
        Column {
            Rectangle {
                objectName: "first"
                width: 40; height: 20
                focus: true
                activeFocusOnTab: true
                Keys.onReturnPressed: pressed += "first "
            }
            Rectangle {
                objectName: "second"
                width: 40; height: 20
                activeFocusOnTab: true
                Keys.onReturnPressed: pressed += "second "
            }
        }
    }
}
)");
    auto* presentation = qobject_cast<FloatingPanelPresentation*>(root);
    ASSERT_TRUE(presentation);
    PanelInputFakes fakes;
    FakeKeyboardGrabber& keyboard = fakes.keyboard;

    presentation->setIsPresented(true);
    QPointer<FloatingPanel> panel = presentation->panel();
    // Both parts are needed before going on: a panel without the grab would get none of the keys
    // typed below.
    ASSERT_TRUE(panel && panel->holdsKeys());
    EXPECT_NE(QGuiApplication::focusWindow(), panel.data()) << "the keys are held, the focus not taken";
    // Events are run after each press and release, so the focus has settled before the next key or
    // check.
    const auto press = [&](quint32 keysym) {
        EXPECT_TRUE(keyboard.type({.keysym = keysym, .down = true}));
        EXPECT_TRUE(keyboard.type({.keysym = keysym, .down = false}));
        test::handlePostedEvents();
    };
    press(0xff0d);
    ASSERT_NE(panel->activeFocusItem(), nullptr);
    EXPECT_EQ(panel->activeFocusItem()->objectName(), QStringLiteral("first"));
    press(0xff09);
    ASSERT_NE(panel->activeFocusItem(), nullptr);
    EXPECT_EQ(panel->activeFocusItem()->objectName(), QStringLiteral("second"));
    press(0xff0d);
    // Each Return reached exactly one item: the first before Tab, the second after it.
    EXPECT_EQ(root->property("pressed").toString(), QStringLiteral("first second "));

    presentation->setIsPresented(false);
    EXPECT_FALSE(keyboard.isGrabbed());
}
