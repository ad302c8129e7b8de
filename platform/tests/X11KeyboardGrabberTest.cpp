// The shortcut recorder's keyboard grab against another X client that has the focus and holds a global
// shortcut of its own (a passive grab of F8), on a display of the test's own with a window manager. Keys are
// typed with xdotool, as XTest keys from the keyboard. That a grab has ended shows in the other client: the
// next key it receives is the one typed after the end, none of those the recorder took.
#include "X11KeyboardGrabber.h"

#include "X11WindowActivation.h"
#include "dictation/GlobalShortcut.h"

#include "PrivateXDisplay.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "X11ClientProcess.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

constexpr quint32 keyboardGrabKeysymA = 0x61;
constexpr quint32 keyboardGrabKeysymF8 = 0xffc5;
constexpr quint32 keyboardGrabKeysymControlL = 0xffe3;

struct KeyboardGrabSession {
    test::PrivateXDisplay display;
    test::TestWindowManager windowManager;
    test::X11ClientProcess other;

    void start()
    {
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
        ASSERT_TRUE(windowManager.start(display.name)) << windowManager.failure.toStdString();
        ASSERT_TRUE(other.start(display.name, QStringLiteral("F8"))) << other.failure.toStdString();
        ASSERT_TRUE(test::activateWithXdotool(display.name, other.window));
        X11WindowActivation windows(display.name);
        ASSERT_TRUE(waitUntil([&] { return windows.activeWindow() == other.window; }));
    }
    bool type(const QString& keys) { return test::xdotool(display.name, {QStringLiteral("key"), keys}).has_value(); }
};

} // namespace

TEST(X11KeyboardGrabber, TakesEveryKeyFromOtherClientsUntilTheGrabEndsWhicheverWayItEnds)
{
    if (!test::TestWindowManager::isInstalled() || !test::xdotoolIsInstalled())
        GTEST_SKIP() << "needs openbox and xdotool";
    KeyboardGrabSession session;
    ASSERT_NO_FATAL_FAILURE(session.start());
    // Before any grab the other client has the keys: those of its window and its own shortcut.
    ASSERT_TRUE(session.type(QStringLiteral("a")));
    ASSERT_EQ(session.other.nextKey(), QStringLiteral("key a"));
    ASSERT_TRUE(session.type(QStringLiteral("F8")));
    ASSERT_EQ(session.other.nextKey(), QStringLiteral("key F8"));

    auto grabber = std::make_unique<X11KeyboardGrabber>(session.display.name);
    using Handle = std::unique_ptr<KeyboardGrabber::Grab>;
    const struct {
        const char* exit;
        std::function<void(Handle&)> end;
    } exits[] = {
        {"released", [](Handle& grab) { grab->release(); }},
        {"handle destroyed", [](Handle& grab) { grab.reset(); }},
        // The view only watches the handle, which outlives it.
        {"view destroyed",
            [](Handle& grab) {
                auto view = std::make_unique<QObject>();
                grab->releaseWith(view.get());
                view.reset();
            }},
        // The recorder's view fails while it holds the grab: the exception unwinds through it.
        {"exception unwinding",
            [](Handle& grab) {
                try {
                    const Handle held = std::move(grab);
                    throw std::runtime_error("the recorder's view failed");
                } catch (const std::runtime_error&) {
                }
            }},
        {"grabber destroyed", [&grabber](Handle&) { grabber.reset(); }},
    };
    for (const auto& c : exits) {
        SCOPED_TRACE(c.exit);
        std::vector<GrabbedKeyEvent> seen;
        Handle grab = grabber->grabKeyboard([&seen](const GrabbedKeyEvent& key) { seen.push_back(key); });
        ASSERT_TRUE(grab && grab->isHeld());
        // While it is held, nobody else can take the keyboard.
        EXPECT_FALSE(X11KeyboardGrabber(session.display.name).grabKeyboard([](const GrabbedKeyEvent&) {}));

        ASSERT_TRUE(session.type(QStringLiteral("ctrl+F8")));
        ASSERT_TRUE(session.type(QStringLiteral("a")));
        ASSERT_TRUE(waitUntil([&] { return seen.size() >= 6; }));
        // xdotool lets go of the keys in the order it pressed them.
        const std::vector<GrabbedKeyEvent> expected{{keyboardGrabKeysymControlL, 0, true},
            {keyboardGrabKeysymF8, GlobalShortcut::control, true},
            {keyboardGrabKeysymControlL, GlobalShortcut::control, false}, {keyboardGrabKeysymF8, 0, false},
            {keyboardGrabKeysymA, 0, true}, {keyboardGrabKeysymA, 0, false}};
        EXPECT_EQ(seen, expected);

        c.end(grab);
        if (grab) {
            EXPECT_FALSE(grab->isHeld());
        }
        ASSERT_TRUE(session.type(QStringLiteral("b")));
        EXPECT_EQ(session.other.nextKey(), QStringLiteral("key b"));
    }
}
