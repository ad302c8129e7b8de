#include "X11GlobalInputEvents.h"

#include "dictation/GlobalShortcut.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPoint>

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

namespace orvix {

namespace {

// The lock modifiers that must not keep a grabbed combination from matching: Caps Lock and Num Lock.
constexpr quint16 lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

quint16 x11Modifiers(quint64 flags)
{
    quint16 mask = 0;
    if (flags & GlobalShortcut::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (flags & GlobalShortcut::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (flags & GlobalShortcut::option)
        mask |= XCB_MOD_MASK_1;
    if (flags & GlobalShortcut::command)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The text a key types without modifiers, for the keysyms that name one character.
QString textOfKeysym(xcb_keysym_t keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
        const char32_t codePoint = keysym - 0x1000000;
        return QString::fromUcs4(&codePoint, 1);
    }
    return {};
}

// The design's numbering of the extra buttons: X's middle button is 2, its side buttons 8, 9 … are 3, 4 …;
// the left and right buttons and the wheel (1, 3, 4–7) are no shortcut.
int buttonNumberOf(quint32 xButton)
{
    if (xButton == 2)
        return 2;
    if (xButton >= 8)
        return int(xButton) - 5;
    return -1;
}

} // namespace

struct X11GlobalInputEvents::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    quint8 xinputOpcode = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // The keys grabbed, each with the modifiers its grab wants (locks aside).
    struct GrabbedCode {
        xcb_keycode_t code;
        quint16 modifiers;
        bool operator==(const GrabbedCode&) const = default;
    };
    QList<GrabbedCode> grabbedCodes;
    // The grabs of the key last pressed, as they were at its press: the press's own handling may take them away
    // (a cancel by Escape ends the dictation that claimed Escape) before its core event is read.
    QList<GrabbedCode> pressedGrabs;
    // The key whose press set off one of our grabs, until its release ends it. Meanwhile the server sends this
    // client none of the keyboard's raw events (it counts them as delivered through the grab, which is a core
    // grab and carries none): the core events the grab brings are the only report of the keys, the release of
    // that key's own among them. The grab outlives its key's ungrab.
    std::optional<xcb_keycode_t> activeGrab;

    void notePress(xcb_keycode_t code)
    {
        pressedGrabs.clear();
        for (const GrabbedCode& grabbed : std::as_const(grabbedCodes)) {
            if (grabbed.code == code)
                pressedGrabs.append(grabbed);
        }
    }

    ~Connection()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }

    QList<xcb_keycode_t> keycodesOf(quint32 keysym) const
    {
        QList<xcb_keycode_t> codes;
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
        for (xcb_keycode_t* code = found; code && *code != XCB_NO_SYMBOL; ++code)
            codes.append(*code);
        std::free(found);
        return codes;
    }

    // Grabs every variant of the combination, or none of them when one is refused.
    bool grab(const GrabbedKey& key, QList<GrabbedCode>& granted)
    {
        const QList<xcb_keycode_t> codes = keycodesOf(key.keysym);
        if (codes.isEmpty())
            return true;
        const quint16 modifiers = x11Modifiers(key.modifiers);
        QList<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : codes) {
            for (quint16 lock : lockVariants)
                cookies.append(xcb_grab_key_checked(
                    connection, 1, root, modifiers | lock, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        for (const xcb_void_cookie_t& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            ungrab(key);
            return false;
        }
        for (xcb_keycode_t code : codes)
            granted.append(GrabbedCode{code, modifiers});
        return true;
    }

    void ungrab(const GrabbedKey& key)
    {
        const quint16 modifiers = x11Modifiers(key.modifiers);
        for (xcb_keycode_t code : keycodesOf(key.keysym)) {
            for (quint16 lock : lockVariants)
                xcb_ungrab_key(connection, code, root, modifiers | lock);
        }
        xcb_flush(connection);
    }

    void selectRawEvents(bool on)
    {
        struct {
            xcb_input_event_mask_t head;
            quint32 mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
            on ? quint32(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE)
               : 0u};
        // A round trip: keys pressed after start() returns are seen.
        std::free(
            xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &selection.head)));
    }
};

X11GlobalInputEvents::X11GlobalInputEvents(QObject* parent) : GlobalInputEvents(parent)
{
    // Only Qt's own X11 connection: the offscreen platform can answer for an X display too (see
    // X11WorkspacePlacement).
    const bool xcb = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
    auto* x11 = xcb ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return;
    // Raw events reach every client regardless of grabs from XInput 2.1 on; Qt has asked for 2.2.
    auto version = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool recent = version && (version->major_version > 2 || version->minor_version >= 1);
    std::free(version);
    if (!recent)
        return;
    m_x = std::make_unique<Connection>();
    m_x->connection = connection;
    m_x->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_x->xinputOpcode = xinput->major_opcode;
    m_x->symbols = xcb_key_symbols_alloc(connection);
}

X11GlobalInputEvents::~X11GlobalInputEvents()
{
    stop();
}

bool X11GlobalInputEvents::isAvailable() const
{
    return m_x != nullptr;
}

void X11GlobalInputEvents::start()
{
    if (!m_x || m_running)
        return;
    m_running = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_x->selectRawEvents(true);
}

void X11GlobalInputEvents::stop()
{
    if (!m_x || !m_running)
        return;
    setGrabbedKeys({});
    m_x->activeGrab.reset();
    m_x->selectRawEvents(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_running = false;
}

QList<GrabbedKey> X11GlobalInputEvents::setGrabbedKeys(const QList<GrabbedKey>& keys)
{
    if (!m_x)
        return {};
    for (const GrabbedKey& key : std::as_const(m_grabbed))
        m_x->ungrab(key);
    m_grabbed.clear();
    m_x->grabbedCodes.clear();
    QList<GrabbedKey> refused;
    for (const GrabbedKey& key : keys) {
        if (m_x->grab(key, m_x->grabbedCodes))
            m_grabbed.append(key);
        else
            refused.append(key);
    }
    xcb_flush(m_x->connection);
    return refused;
}

bool X11GlobalInputEvents::isHeldElsewhere(const GrabbedKey& key)
{
    if (!m_x || m_grabbed.contains(key))
        return false;
    QList<Connection::GrabbedCode> granted;
    if (!m_x->grab(key, granted))
        return true;
    m_x->ungrab(key);
    return false;
}

bool X11GlobalInputEvents::isOwnKey(quint32 keysym, bool down)
{
    return m_ownKeys && m_ownKeys->isOwn(keysym, down);
}

bool X11GlobalInputEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_x || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        xcb_refresh_keyboard_mapping(m_x->symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        return false;
    }
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const bool press = type == XCB_KEY_PRESS;
        // Delivered to the root window, the event is the grab's; to a window of ours it is Qt's as well.
        const bool grabs = key->event == m_x->root;
        if (!m_x->activeGrab) {
            // The press that sets a grab off (only a grab sends key events to the root window): its raw event,
            // sent before the grab began, has reported it.
            const quint16 modifiers = key->state & ~quint16(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) & 0xff;
            if (press && (grabs || m_x->pressedGrabs.contains(Connection::GrabbedCode{key->detail, modifiers}))) {
                m_x->activeGrab = key->detail;
                return grabs;
            }
            return false;
        }
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(m_x->symbols, key->detail, 0);
        if (!press && key->detail == *m_x->activeGrab)
            m_x->activeGrab.reset();
        if (!isOwnKey(keysym, press))
            emit keyChanged(keysym, press, textOfKeysym(keysym));
        return grabs;
    }
    if (type != XCB_GE_GENERIC)
        return false;
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (generic->extension != m_x->xinputOpcode)
        return false;
    switch (generic->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
            m_x->notePress(xcb_keycode_t(raw->detail));
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(m_x->symbols, xcb_keycode_t(raw->detail), 0);
        const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (!isOwnKey(keysym, press))
            emit keyChanged(keysym, press, textOfKeysym(keysym));
        break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE: {
        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        if (const int number = buttonNumberOf(raw->detail); number >= 0)
            emit mouseButton(number, press);
        // A raw event carries no position: the pointer is asked for it, and only for the three buttons.
        if (press && raw->detail >= 1 && raw->detail <= 3
            && isSignalConnected(QMetaMethod::fromSignal(&GlobalInputEvents::pointerPressed))) {
            auto* pointer
                = xcb_query_pointer_reply(m_x->connection, xcb_query_pointer(m_x->connection, m_x->root), nullptr);
            if (pointer) {
                const QPoint position(pointer->root_x, pointer->root_y);
                std::free(pointer);
                emit pointerPressed(int(raw->detail), position);
            }
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace orvix
