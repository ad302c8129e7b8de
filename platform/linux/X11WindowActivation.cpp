#include "X11WindowActivation.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

namespace orvix {

namespace {

struct ActivationDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using ActivationDisplay = std::unique_ptr<Display, ActivationDisplayCloser>;

ActivationDisplay openActivationDisplay(const QString& name)
{
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    const QByteArray display = name.toLocal8Bit();
    return ActivationDisplay(XOpenDisplay(name.isEmpty() ? nullptr : display.constData()));
}

// The X server's time now: a property change on a window of this connection comes back as an event stamped
// with the server's time. The server answers at once; no other client is waited for.
Time serverTime(Display* display, Window root)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window
        = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom stamp = XInternAtom(display, "_ORVIX_TIMESTAMP", False);
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

// Without a window manager the keyboard focus is the X server's own, read and set with core requests. These go
// over xcb, where a window that has gone answers with an error to check rather than one that ends the process.
struct FocusConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using FocusConnection = std::unique_ptr<xcb_connection_t, FocusConnectionCloser>;

FocusConnection openFocusConnection(const QString& name)
{
    if (name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    const QByteArray display = name.toLocal8Bit();
    FocusConnection connection(xcb_connect(name.isEmpty() ? nullptr : display.constData(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        return nullptr;
    return connection;
}

template <typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply<Reply>>;

xcb_window_t rootOf(xcb_connection_t* connection)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : xcb_window_t(XCB_NONE);
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window manager that follows the freedesktop.org hints names a window of its own on the root window, and that
// window names itself. A stopped one leaves the root's property behind, naming a window that has gone.
bool windowManagerRuns(xcb_connection_t* connection)
{
    const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const std::optional<xcb_window_t> named = windowProperty(connection, rootOf(connection), check);
    return named && *named != XCB_NONE && windowProperty(connection, *named, check) == named;
}

// The top-level window (a child of the root) that holds the keyboard focus, if any does.
std::optional<quint64> focusedTopLevel(xcb_connection_t* connection)
{
    const ReplyPointer<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 32; ++depth) {
        const ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || window == tree->root)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_NONE)
            return quint64(window);
        window = tree->parent;
    }
    return std::nullopt;
}

bool focusTopLevel(xcb_connection_t* connection, xcb_window_t window)
{
    // The server refuses the focus to a window that is not viewable.
    const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const xcb_void_cookie_t set
        = xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    const ReplyPointer<xcb_generic_error_t> error(xcb_request_check(connection, set));
    return !error;
}

} // namespace

X11WindowActivation::X11WindowActivation(QString display) : m_display(std::move(display)) { }

std::optional<quint64> X11WindowActivation::activeWindow()
{
    {
        const FocusConnection connection = openFocusConnection(m_display);
        if (!connection)
            return std::nullopt;
        if (!windowManagerRuns(connection.get()))
            return focusedTopLevel(connection.get());
    }
    const ActivationDisplay display = openActivationDisplay(m_display);
    if (!display)
        return std::nullopt;
    const Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    const auto window = x11::cardinalProperty(display.get(), DefaultRootWindow(display.get()), active, XA_WINDOW);
    if (!window || *window == 0)
        return std::nullopt;
    return quint64(*window);
}

bool X11WindowActivation::activate(quint64 window)
{
    if (window == 0)
        return false;
    {
        // Only a window manager acts on the message; without one the focus is set directly.
        const FocusConnection connection = openFocusConnection(m_display);
        if (!connection)
            return false;
        if (!windowManagerRuns(connection.get()))
            return focusTopLevel(connection.get(), xcb_window_t(window));
    }
    const ActivationDisplay display = openActivationDisplay(m_display);
    if (!display)
        return false;
    Display* x = display.get();
    const Window root = DefaultRootWindow(x);
    const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    const auto current = x11::cardinalProperty(x, root, active, XA_WINDOW);

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(window);
    message.xclient.message_type = active;
    message.xclient.format = 32;
    // Source indication: 1, an application.
    message.xclient.data.l[0] = 1;
    message.xclient.data.l[1] = long(serverTime(x, root));
    // The requestor's own active window: the one in front now.
    message.xclient.data.l[2] = current ? long(*current) : 0;
    const Status sent = XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(x, False);
    return sent != 0;
}

} // namespace orvix
