// A press on the drag region asks the window manager to move the window from the pointer (the standard
// _NET_WM_MOVERESIZE message to the root window, which a window manager acts on), and content above the region
// keeps its clicks. Driven with the session's pointer (xdotool); the root window's messages are watched with xcb.
// It runs in a desktop session of its own whose window manager (openbox) the session starts before it, as Qt reads
// what the window manager supports when it connects (ORVIX_DRAG_REGION_DESKTOP and ORVIX_WINDOW_MANAGER, set by the
// test's registration in OrvixUI/CMakeLists.txt).
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace orvix;

namespace {

bool dragRegionDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_DRAG_REGION_DESKTOP")
        && QGuiApplication::platformName() == QLatin1String("xcb");
}

bool dragRegionPointer(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(int(test::hangGuard.count())) && xdotool.exitCode() == 0;
}

// The move requests sent to the root window, as the window manager receives them.
class RootMoveRequests {
public:
    struct Request {
        xcb_window_t window;
        QPoint pointer;
        uint32_t direction;
        uint32_t button;
    };

    RootMoveRequests() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_MOVERESIZE";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr),
            &std::free);
        if (atom)
            m_moveResize = atom->atom;
        xcb_flush(m_connection);
    }
    ~RootMoveRequests() { xcb_disconnect(m_connection); }

    bool isWatching() const { return !xcb_connection_has_error(m_connection) && m_moveResize != XCB_NONE; }

    // The next request that has come, if one has.
    std::optional<Request> next()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type != m_moveResize)
                continue;
            const uint32_t* data = message->data.data32;
            return Request{message->window, QPoint(int(data[0]), int(data[1])), data[2], data[3]};
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_moveResize = XCB_NONE;
};

} // namespace

TEST(WindowDragRegionDesktopTest, APressOnTheRegionAsksTheWindowManagerToMoveAndContentAboveKeepsItsClicks)
{
    if (!dragRegionDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own";
    RootMoveRequests requests;
    ASSERT_TRUE(requests.isWatching());

    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Window {
    flags: Qt.Tool | Qt.FramelessWindowHint
    x: 100; y: 100; width: 240; height: 140
    visible: true
    property int clicks: 0
    WindowDragRegion { anchors.fill: parent }
    Button { x: 160; y: 90; width: 60; height: 30; text: "Press"; onClicked: clicks++ }
}
)");
    auto* window = qobject_cast<QQuickWindow*>(root);
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));

    // Content above the region takes its own press and asks for no move.
    const QPoint button = window->mapToGlobal(QPoint(190, 105));
    ASSERT_TRUE(dragRegionPointer({"mousemove", QString::number(button.x()), QString::number(button.y())}));
    ASSERT_TRUE(dragRegionPointer({"click", "1"}));
    ASSERT_TRUE(test::waitUntil([&] { return root->property("clicks").toInt() == 1; }));

    // A press on the region: a move (direction 8) with the left button from the pointer's place, for this window.
    const QPoint press = window->mapToGlobal(QPoint(40, 30));
    ASSERT_TRUE(dragRegionPointer({"mousemove", QString::number(press.x()), QString::number(press.y())}));
    ASSERT_TRUE(dragRegionPointer({"mousedown", "1"}));
    std::optional<RootMoveRequests::Request> request;
    const bool asked = test::waitUntil([&] {
        request = requests.next();
        return request.has_value();
    });
    dragRegionPointer({"mouseup", "1"});
    ASSERT_TRUE(asked) << "no move was asked for";
    EXPECT_EQ(request->window, xcb_window_t(window->winId()));
    EXPECT_EQ(request->direction, 8u);
    EXPECT_EQ(request->button, 1u);
    EXPECT_LE((request->pointer - press).manhattanLength(), 2);
    EXPECT_FALSE(requests.next().has_value()) << "one press, one request";
    EXPECT_EQ(root->property("clicks").toInt(), 1) << "the press on the region is no click on the button";
}
