/*
 * Plays the source side of an XDND drag through real pointer input and client messages, so the
 * receiving window sees an ordinary foreign drag. dragTo() opens a connection and lends it to one
 * XdndDrag, whose run() goes through press, motion, enter, position, release and drop in that
 * order. Each wait goes through next(), which also serves selection requests, so the data can be
 * handed over while run() waits for something else. One deadline covers all the waits. The outcome
 * fills up as the steps succeed, and the first failure ends the run with its reason.
 */
#include "XdndFileDragSource.h"

#include <QUrl>

#include <poll.h>

#include <initializer_list>

// Xlib defines macros (Bool, None, Status…) that clash with Qt: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvix::test {

namespace {

// One drag on one connection of its own.
class XdndDrag {
public:
    XdndDrag(Display* display, const QByteArray& uriList, std::chrono::milliseconds guard)
        : m_display(display)
        , m_uriList(uriList)
        , m_deadline(std::chrono::steady_clock::now() + guard)
    {
    }
    // The window belongs to this object and the connection doesn't, so this must run while the
    // display is still open.
    ~XdndDrag()
    {
        if (m_source)
            XDestroyWindow(m_display, m_source);
    }
    // A copy would destroy the same source window a second time.
    XdndDrag(const XdndDrag&) = delete;
    XdndDrag& operator=(const XdndDrag&) = delete;

    void run(QPoint point)
    {
        const Window root = DefaultRootWindow(m_display);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
            outcome.failure = QStringLiteral("the display has no XTest");
            return;
        }
        // The source window, above everything, where the press happens.
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving or framing the window, so it stays at the root's
        // origin, where the press is aimed.
        attributes.override_redirect = True;
        m_source = XCreateWindow(m_display, root, 0, 0, 40, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
            CWOverrideRedirect, &attributes);
        // Chosen before mapping: without StructureNotifyMask in place by then, the MapNotify
        // awaited below would not be delivered.
        XSelectInput(
            m_display, m_source, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
        XMapRaised(m_display, m_source);
        XEvent event;
        if (!next(event, [](const XEvent& e) { return e.type == MapNotify; })) {
            outcome.failure = QStringLiteral("the source window never mapped");
            return;
        }
        // The middle of the 40 by 40 window at the origin.
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 20, 20, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        if (!next(event, [](const XEvent& e) { return e.type == ButtonPress; })) {
            outcome.failure = QStringLiteral("the press never reached the source window");
            return;
        }
        // The server time of the press dates the selection ownership, and the position and drop
        // messages carry the same value.
        const Time time = event.xbutton.time;
        XSetSelectionOwner(m_display, atom("XdndSelection"), m_source, time);

        // The pointer travels in steps, as a hand moves it, the button held.
        const int steps = 8;
        // Multiplying before dividing makes the last step land exactly on the point: for x = 420,
        // step 1 gives 20 + 400 * 1 / 8 = 70 and step 8 gives 420.
        for (int step = 1; step <= steps; ++step) {
            XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 20 + (point.x() - 20) * step / steps,
                20 + (point.y() - 20) * step / steps, CurrentTime);
            XFlush(m_display);
        }
        XSync(m_display, False);
        const Window target = awareWindowAt(point);
        if (!target) {
            // The button is still held here, so the failure paths after the press was seen let it
            // go before they return.
            release();
            outcome.failure = QStringLiteral("no window under the pointer takes XDND");
            return;
        }
        outcome.targetFound = true;
        const Atom uriList = atom("text/uri-list");
        // The top byte of the second value is the protocol version, 5. Its low bit stays clear,
        // which says that the offered types all fit in the three slots that follow; only the first
        // is used.
        send(target, atom("XdndEnter"), {long(m_source), long(5) << 24, long(uriList), 0, 0});
        // The root position is packed into one value, x in the high 16 bits: (300, 200) becomes
        // 300 * 65536 + 200 = 19661000.
        send(target, atom("XdndPosition"),
            {long(m_source), 0, (long(point.x()) << 16) | long(point.y()), long(time), long(atom("XdndActionCopy"))});
        const Atom status = atom("XdndStatus");
        if (!next(event,
                [status](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == status; })) {
            release();
            outcome.failure = QStringLiteral("the target never answered the position");
            return;
        }
        // Bit 0 of the second value is the target's consent to a drop at this position.
        outcome.accepted = (event.xclient.data.l[1] & 1) != 0;
        release();
        if (!outcome.accepted) {
            send(target, atom("XdndLeave"), {long(m_source), 0, 0, 0, 0});
            outcome.failure = QStringLiteral("the target refused the drag");
            return;
        }
        send(target, atom("XdndDrop"), {long(m_source), 0, long(time), 0, 0});
        const Atom finished = atom("XdndFinished");
        // The target usually asks for the uri list during this wait, and next() answers it without
        // returning here.
        if (!next(event, [finished](const XEvent& e) {
                return e.type == ClientMessage && e.xclient.message_type == finished;
            })) {
            outcome.failure = QStringLiteral("the target never finished the drop");
            return;
        }
        outcome.finished = true;
    }

    XdndFileDragSource::Outcome outcome;

private:
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    void release()
    {
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    // The window at the point that says it takes XDND (a top-level one, under a frame or not).
    Window awareWindowAt(QPoint point) const
    {
        // Walks down from the root, one child under the point at a time, so a frame without the
        // property is passed through to the client window inside it. The source window lies on top
        // and has no children, so a point inside its 40 by 40 corner finds nothing.
        const Window root = DefaultRootWindow(m_display);
        Window at = root;
        for (int depth = 0; depth < 16; ++depth) {
            Window child = 0;
            int x = 0, y = 0;
            if (!XTranslateCoordinates(m_display, root, at, point.x(), point.y(), &x, &y, &child) || !child)
                return 0;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Only the presence of the property counts: a missing one still returns Success, but
            // with type None.
            const bool aware = XGetWindowProperty(m_display, child, atom("XdndAware"), 0, 1, False, AnyPropertyType,
                                   &type, &format, &items, &after, &data)
                    == Success
                && type != None;
            if (data)
                XFree(data);
            if (aware)
                return child;
            at = child;
        }
        return 0;
    }

    void send(Window target, Atom type, std::initializer_list<long> values)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.display = m_display;
        message.xclient.window = target;
        message.xclient.message_type = type;
        message.xclient.format = 32;
        int index = 0;
        // The message holds five longs, so a caller may pass at most five values; slots left out
        // stay zero.
        for (long value : values)
            message.xclient.data.l[index++] = value;
        // With an empty event mask the server delivers the event to the client that created the
        // target window.
        XSendEvent(m_display, target, False, NoEventMask, &message);
        XFlush(m_display);
    }

    // Answers a request for the selection: the uri list, or a refusal of any other type.
    void answer(const XSelectionRequestEvent& request)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = m_display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // A reply whose property is None is a refusal; only the uri list branch changes it.
        reply.xselection.property = None;
        if (request.target == atom("text/uri-list")) {
            // Older requestors may name no property; the convention is then to use the target atom
            // as its name.
            const Atom property = request.property != None ? request.property : request.target;
            // The data must be in place before the notification below, since the requestor reads
            // it on receiving that.
            XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(m_uriList.constData()), int(m_uriList.size()));
            reply.xselection.property = property;
            outcome.dataRequested = true;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    // The next event that matches, answering requests for the selection meanwhile; false once the guard ran out.
    template <typename Match>
    bool next(XEvent& event, Match match)
    {
        // The deadline was set at construction, so time spent in one wait is lost to the later
        // ones.
        while (std::chrono::steady_clock::now() < m_deadline) {
            // Xlib may already have read events into its own queue, where poll() can't see them,
            // so the queue is emptied before sleeping.
            while (XPending(m_display)) {
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest) {
                    answer(event.xselectionrequest);
                    continue;
                }
                // An event that doesn't match is discarded, so a later wait can't find it again.
                if (match(event))
                    return true;
            }
            // The 50 ms limit brings the loop back to check the deadline even when the connection
            // stays silent.
            pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
            poll(&connection, 1, 50);
        }
        return false;
    }

    Display* m_display;
    QByteArray m_uriList;
    std::chrono::steady_clock::time_point m_deadline;
    // Zero until run() creates the window, which tells the destructor whether there is one to
    // destroy.
    Window m_source = 0;
};

} // namespace

XdndFileDragSource::XdndFileDragSource(const QStringList& paths)
{
    for (const QString& path : paths)
        m_uriList += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
}

XdndFileDragSource::Outcome XdndFileDragSource::dragTo(QPoint point, std::chrono::milliseconds guard) const
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        Outcome none;
        none.failure = QStringLiteral("no X display");
        return none;
    }
    Outcome outcome;
    {
        // The inner scope destroys the drag, and its window with it, before the display is closed;
        // the outcome is copied out first.
        XdndDrag drag(display, m_uriList, guard);
        drag.run(point);
        outcome = drag.outcome;
    }
    XCloseDisplay(display);
    return outcome;
}

} // namespace orvix::test
