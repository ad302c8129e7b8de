// Reading other applications' clipboard and primary selection through an X connection of the reader's own,
// on an X server of the test's own: owners that answer (in one piece or in many), one that never does, and
// which application an owner belongs to.
#include "X11SelectionReader.h"

#include "PrivateXDisplay.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <poll.h>
#include <xcb/xcb.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// Another X client with a mapped window. As an owner it holds CLIPBOARD and PRIMARY and, while `answering`,
// gives its text as UTF8_STRING and text/html (in pieces of `pieceSize` bytes when longer); otherwise it
// takes every request and never answers. It counts the requests it got.
class SelectionTestClient {
public:
    // Raised by serve() on the client's own thread while the test reads it, hence atomic. An
    // unanswered request counts too.
    std::atomic<int> requests = 0;

    // Connects and maps the window, but answers nobody yet: requests are served only after
    // takeSelections(). A client that is there just for its window or its focus leaves `text`
    // empty and never starts the thread.
    SelectionTestClient(const QByteArray& display, bool answering, QByteArray text = {})
        : m_answering(answering)
        , m_text(std::move(text))
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(m_connection, window);
        m_utf8 = test::internTestAtom(m_connection, "UTF8_STRING");
        m_html = test::internTestAtom(m_connection, "text/html");
        m_targets = test::internTestAtom(m_connection, "TARGETS");
        m_incr = test::internTestAtom(m_connection, "INCR");
        // Once this returns, the server has the window and the atoms, so another connection can
        // refer to the window at once.
        sync();
    }
    ~SelectionTestClient()
    {
        // The order matters: serve() uses the connection until it returns, so it is told to stop
        // and joined before the disconnect. It looks at the flag again after a poll of at most 20
        // ms. A client that never took the selections has no thread to join. With the connection
        // the server also drops the window and the client's selections, so the next case starts
        // without this owner.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }

    // To be called once per client: assigning to `m_thread` while it still runs a thread would end
    // the program. For a later claim there is claimPrimaryAgain().
    void takeSelections()
    {
        xcb_set_selection_owner(
            m_connection, window, test::internTestAtom(m_connection, "CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_set_selection_owner(m_connection, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        // The server has both claims before this returns, so a read started afterwards finds this
        // owner. A request that comes in before the thread runs waits in the connection's queue.
        sync();
        m_thread = std::thread([this] { serve(); });
    }
    // A new selection, which may hold the same text: the owner claims PRIMARY again.
    void claimPrimaryAgain()
    {
        // Owner window and text stay as they were, so the claim itself is all a reader can tell
        // the new selection by. This runs on the test's thread while serve() may be polling; XCB
        // lets threads share a connection.
        xcb_set_selection_owner(m_connection, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        sync();
    }
    void focus()
    {
        // The server refuses the focus to a window that is not viewable, so this counts on the
        // constructor having mapped it, with no window manager on the display to delay that.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        sync();
    }
    void setCardinal(const char* property, uint32_t value)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, test::internTestAtom(m_connection, property),
            XCB_ATOM_CARDINAL, 32, 1, &value);
        sync();
    }
    // Makes `leader`, a window of another client here, the one that speaks for this client, so a
    // process id set on the leader can stand for the owner's.
    void setClientLeader(xcb_window_t leader)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window,
            test::internTestAtom(m_connection, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1, &leader);
        sync();
    }

    xcb_window_t window = 0;

private:
    // A round trip: the server handles a connection's requests in order, so the reply to this one
    // means all earlier ones have been carried out. The reply itself is of no interest and is only
    // freed.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    // Tells the requestor that its request is done. `property` names where the data lies, or is
    // XCB_ATOM_NONE when the target is refused. Time, selection and target are copied from the
    // request so that the requestor can match the two.
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        // SendEvent always transmits 32 bytes, while this struct has only 24. Passing the struct
        // itself would read 8 bytes past its end, so it goes through a zeroed buffer of the full
        // size.
        char bytes[32] = {};
        std::memcpy(bytes, &event, sizeof event);
        xcb_send_event(m_connection, 0, request.requestor, 0, bytes);
        // No reply is awaited here, so without the flush the notification, and the property
        // written before it, could stay in the output buffer while the requestor waits.
        xcb_flush(m_connection);
    }

    // The data goes into the requestor's property first and the notification follows, since the
    // requestor reads the property as soon as it is notified. Runs on the serve() thread only.
    void answer(const xcb_selection_request_event_t& request)
    {
        if (request.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_utf8, m_html};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                32, 3, offered);
        } else if (request.target != m_utf8 && request.target != m_html) {
            // A target that was not offered is refused at once, so the requestor need not wait for
            // its deadline.
            notify(request, XCB_ATOM_NONE);
            return;
        } else if (m_text.size() <= m_pieceSize) {
            // Up to and including 4096 bytes the text goes in one property: "Ünïcode text" is 14
            // bytes in UTF-8 and takes this way.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                request.target, 8, uint32_t(m_text.size()), m_text.constData());
        } else {
            // In pieces: each is written once the requestor has deleted the one before.
            const uint32_t size = uint32_t(m_text.size());
            // Deleting the INCR property is the requestor's signal for the first piece, so its
            // property changes are selected before INCR is written; selected later, that deletion
            // could be missed. Event masks are kept per client, so the requestor's own selection
            // on its window is untouched.
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
            xcb_change_property(
                m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_incr, 32, 1, &size);
            // There is room for one transfer: another long request would replace the one under
            // way.
            m_pieces = {request.requestor, request.property, request.target, 0, true};
        }
        notify(request, request.property);
    }

    // Called once for each deletion by the requestor. For the 100003 bytes of the long case that
    // makes 24 pieces of 4096 (98304 bytes), one of 1699, and then an empty one. The empty piece
    // must be written too, as it is what tells the requestor that the text is complete; only after
    // it does the transfer stop being active.
    void sendNextPiece()
    {
        const QByteArray piece = m_text.mid(m_pieces.offset, m_pieceSize);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_pieces.requestor, m_pieces.property, m_pieces.type,
            8, uint32_t(piece.size()), piece.constData());
        xcb_flush(m_connection);
        m_pieces.offset += piece.size();
        if (piece.isEmpty())
            m_pieces.active = false;
    }

    // Empties the event queue, then sleeps until the socket has more, so requests are answered
    // while the test's thread is blocked in a read.
    void serve()
    {
        while (!m_stop) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                // The high bit marks events sent by another client and is no part of the type.
                const int type = event->response_type & ~0x80;
                if (type == XCB_SELECTION_REQUEST) {
                    ++requests;
                    if (m_answering)
                        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                } else if (type == XCB_PROPERTY_NOTIFY && m_pieces.active) {
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    // The pieces written here are reported as well, as new values of the same
                    // property. Only a deletion means the requestor has taken the last piece;
                    // reacting to the others would overwrite pieces not yet read.
                    if (change->window == m_pieces.requestor && change->atom == m_pieces.property
                        && change->state == XCB_PROPERTY_DELETE)
                        sendNextPiece();
                }
                std::free(event);
            }
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            // The timeout is needed for more than `m_stop`: a sync() on the test's thread may
            // already have moved an event from the socket into XCB's queue, and then the socket
            // never wakes this poll. The next round finds it within 20 ms.
            poll(&descriptor, 1, 20);
        }
    }

    // How far the transfer in pieces has come. Only the serve() thread touches it, so it needs no
    // lock.
    struct Pieces {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        qsizetype offset = 0;
        bool active = false;
    };

    xcb_connection_t* m_connection = nullptr;
    bool m_answering = false;
    QByteArray m_text;
    // Both the longest text given in one property and the size of each piece.
    const qsizetype m_pieceSize = 4096;
    Pieces m_pieces;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_html = 0;
    xcb_atom_t m_targets = 0;
    xcb_atom_t m_incr = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Blocks the test's thread until the read is over, which is why the owners answer from threads of
// their own. No value means the read got nothing.
std::optional<SelectionReader::Content> readSelectionNow(X11SelectionReader& reader,
    SelectionReader::Selection selection, bool allFormats, std::chrono::milliseconds deadline)
{
    QFuture<std::optional<SelectionReader::Content>> future = reader.read(selection, allFormats, deadline);
    future.waitForFinished();
    return future.result();
}

} // namespace

TEST(X11SelectionReaderTest, ReadsEveryFormatOrTheTextAndGivesUpOnAnOwnerThatNeverAnswers)
{
    test::PrivateXDisplay display;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || !display.start())
        GTEST_SKIP() << "needs Xvfb";
    // One reader serves the whole test, so the reads after the silent owner also show that it was
    // not left stuck.
    X11SelectionReader reader(display.name.toLocal8Bit());
    using Selection = SelectionReader::Selection;
    EXPECT_EQ(readSelectionNow(reader, Selection::clipboard, true, test::hangGuard), std::nullopt) << "no owner";

    {
        // Never answers: the read ends at its deadline with nothing, and leaves the reader free.
        SelectionTestClient hung(display.name.toLocal8Bit(), false);
        hung.takeSelections();
        EXPECT_EQ(readSelectionNow(reader, Selection::clipboard, true, 200ms), std::nullopt);
        EXPECT_EQ(readSelectionNow(reader, Selection::primary, false, 200ms), std::nullopt);
        // The count is raised on the owner's thread and may lag behind the read, hence the wait.
        // Exactly two: the read of all formats asks no further once its first request stays
        // unanswered.
        EXPECT_TRUE(test::waitUntil([&] { return hung.requests == 2; })) << "both reads asked the owner";
    }

    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"short text", "Ünïcode text"},
        {"longer than one piece", QByteArray(100000, 'x') + "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionTestClient owner(display.name.toLocal8Bit(), true, c.text);
        owner.takeSelections();
        const auto all = readSelectionNow(reader, Selection::clipboard, true, test::hangGuard);
        ASSERT_TRUE(all);
        // The comparison covers the order as well: the text comes first, then the HTML.
        EXPECT_EQ(all->formats, (QList<SelectionReader::Format>{{"text/plain", c.text}, {"text/html", c.text}}))
            << "TARGETS is no format; UTF8_STRING is the text";
        const auto text = readSelectionNow(reader, Selection::primary, false, test::hangGuard);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->formats, (QList<SelectionReader::Format>{{"text/plain", c.text}}));
    }
}

TEST(X11SelectionReaderTest, TheOwnerBelongsToTheFocusedApplicationByClientOrProcess)
{
    test::PrivateXDisplay display;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || !display.start())
        GTEST_SKIP() << "needs Xvfb";
    X11SelectionReader reader(display.name.toLocal8Bit());
    // The focus is on `focused` (a window of another X client than the owner's unless it is the owner).
    const struct {
        const char* name;
        bool focusOwner;
        // An id left empty means the property is not set on that window at all.
        std::optional<uint32_t> ownerPid;
        std::optional<uint32_t> leaderPid;
        std::optional<uint32_t> focusedPid;
        bool expected;
    } cases[] = {
        {"the owner's own window has the focus", true, {}, {}, {}, true},
        {"another application's window", false, {}, {}, {}, false},
        {"another application, with its process named", false, 4001, {}, 4002, false},
        {"another X client of the same process", false, 4001, {}, 4001, true},
        {"the same process named by the owner's client leader", false, {}, 4001, 4001, true},
        {"nothing names the owner's process", false, {}, {}, 4001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionTestClient owner(display.name.toLocal8Bit(), true, "selected");
        // Neither this client nor `focused` takes a selection, so `owner` stays the only one
        // asked.
        SelectionTestClient leader(display.name.toLocal8Bit(), true);
        SelectionTestClient focused(display.name.toLocal8Bit(), true);
        if (c.ownerPid)
            owner.setCardinal("_NET_WM_PID", *c.ownerPid);
        if (c.leaderPid) {
            leader.setCardinal("_NET_WM_PID", *c.leaderPid);
            owner.setClientLeader(leader.window);
        }
        if (c.focusedPid)
            focused.setCardinal("_NET_WM_PID", *c.focusedPid);
        // Ids, leader and focus are all settled on the server before the read starts.
        owner.takeSelections();
        (c.focusOwner ? owner : focused).focus();
        const auto read = readSelectionNow(reader, SelectionReader::Selection::primary, false, test::hangGuard);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ownerIsFocusedApplication, c.expected);
        // The text is delivered in every case; whose it is only changes the flag.
        EXPECT_EQ(read->formats, (QList<SelectionReader::Format>{{"text/plain", "selected"}}));
    }
}

// A selection we pasted over stays with its owner, who shows it no more: set aside, it reads as none until a claim
// of it (the owner's new one, of the same words even, or another application's).
TEST(X11SelectionReaderTest, ASelectionSetAsideReadsAsNoneUntilItIsClaimedAnew)
{
    test::PrivateXDisplay display;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || !display.start())
        GTEST_SKIP() << "needs Xvfb";
    X11SelectionReader reader(display.name.toLocal8Bit());
    using Selection = SelectionReader::Selection;
    // A read without a result and one without formats both come out as no text.
    const auto textOf = [&](Selection selection) -> std::optional<QByteArray> {
        const auto read = readSelectionNow(reader, selection, false, test::hangGuard);
        if (!read || read->formats.isEmpty())
            return std::nullopt;
        return read->formats.first().data;
    };

    // Waiting for the end keeps the order certain: the claim below comes after the setting aside,
    // not during it.
    reader.setAside(Selection::primary).waitForFinished(); // with no owner
    SelectionTestClient owner(display.name.toLocal8Bit(), true, "the words replaced");
    owner.takeSelections();
    EXPECT_EQ(textOf(Selection::primary), "the words replaced") << "claimed since it was set aside";

    reader.setAside(Selection::primary).waitForFinished();
    EXPECT_EQ(textOf(Selection::primary), std::nullopt) << "still held, but pasted over";
    EXPECT_EQ(textOf(Selection::primary), std::nullopt) << "and on every read after";
    EXPECT_EQ(textOf(Selection::clipboard), "the words replaced") << "the clipboard is not set aside";

    owner.claimPrimaryAgain();
    EXPECT_EQ(textOf(Selection::primary), "the words replaced") << "selected anew";

    reader.setAside(Selection::primary).waitForFinished();
    SelectionTestClient other(display.name.toLocal8Bit(), true, "another application's");
    // Takes PRIMARY away from `owner`, which is still connected and would still answer.
    other.takeSelections();
    EXPECT_EQ(textOf(Selection::primary), "another application's");
}
