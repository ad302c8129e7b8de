#include "WaylandKeySynthesizer.h"

#include "WaylandConnection.h"
#include "X11KeySynthesizer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <sys/mman.h>
#include <unistd.h>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland-client.h"

namespace orvix {

namespace {

// Evdev codes (the XKB keycode less 8) of the only keys the virtual keyboard has.
constexpr uint32_t evdevReturn = 28;
constexpr uint32_t evdevControl = 29;
constexpr uint32_t evdevA = 30;
constexpr uint32_t evdevShift = 42;
constexpr uint32_t evdevV = 47;
// The modifier masks of the keymap below: Shift and Control are the first and third real modifiers.
constexpr uint32_t shiftMask = 1u << 0;
constexpr uint32_t controlMask = 1u << 2;
constexpr uint32_t keyReleased = 0;
constexpr uint32_t keyPressed = 1;
constexpr uint32_t xkbKeymapFormatV1 = 1;

// A keymap of five keys, so that the combinations mean the same whatever layout the user's keyboard has: a
// layout without a Latin V would otherwise turn Ctrl+V into another shortcut.
constexpr char waylandPasteKeymap[] = R"(xkb_keymap {
xkb_keycodes "orvix" {
    minimum = 8;
    maximum = 255;
    <RTRN> = 36;
    <LCTL> = 37;
    <AC01> = 38;
    <LFSH> = 50;
    <AB04> = 55;
};
xkb_types "orvix" { include "complete" };
xkb_compatibility "orvix" { include "complete" };
xkb_symbols "orvix" {
    key <RTRN> { [ Return ] };
    key <LCTL> { [ Control_L ] };
    key <AC01> { [ a, A ] };
    key <LFSH> { [ Shift_L ] };
    key <AB04> { [ v, V ] };
    modifier_map Shift { <LFSH> };
    modifier_map Control { <LCTL> };
};
};
)";

} // namespace

struct WaylandKeySynthesizer::Keyboard {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    QElapsedTimer clock;
    ~Keyboard()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
    }
    uint32_t now() const { return uint32_t(clock.elapsed()); }
};

WaylandKeySynthesizer::WaylandKeySynthesizer(WaylandConnection& connection, X11KeySynthesizer* x11)
    : m_connection(connection)
    , m_x11(x11)
{
    // The keyboard of a lost connection goes before a reconnection ends its display; a new one comes with the
    // connection made again.
    m_connectionWatches = {
        QObject::connect(&m_connection, &WaylandConnection::lost, &m_connection, [this] { m_keyboard.reset(); }),
        QObject::connect(&m_connection, &WaylandConnection::reconnected, &m_connection, [this] { ensureKeyboard(); })};
    // Made at once, not at the first paste: a seat that had no keyboard before (a session without one, as in a
    // remote or headless desktop) announces it to the clients, which ask for their keyboard only then, and keys
    // sent before they have it would be lost.
    ensureKeyboard();
}

WaylandKeySynthesizer::~WaylandKeySynthesizer()
{
    for (const QMetaObject::Connection& watch : m_connectionWatches)
        QObject::disconnect(watch);
}

WaylandKeySynthesizer::Path WaylandKeySynthesizer::nextPath()
{
    if (m_x11 && m_x11->isAvailable() && m_x11->focusIsClientWindow())
        return Path::x11;
    if (m_connection.virtualKeyboardManager() && m_connection.seat())
        return Path::virtualKeyboard;
    return Path::none;
}

bool WaylandKeySynthesizer::isAvailable()
{
    return (m_connection.virtualKeyboardManager() && m_connection.seat()) || (m_x11 && m_x11->isAvailable());
}

bool WaylandKeySynthesizer::modifiersHeld()
{
    return nextPath() == Path::x11 && m_x11->modifiersHeld();
}

bool WaylandKeySynthesizer::ensureKeyboard()
{
    if (m_keyboard)
        return true;
    if (!m_connection.virtualKeyboardManager() || !m_connection.seat())
        return false;
    // The keymap goes through a file the compositor maps; the keyboard keeps it for good.
    const int file = memfd_create("orvix-keymap", MFD_CLOEXEC);
    if (file < 0)
        return false;
    const qsizetype size = qsizetype(sizeof(waylandPasteKeymap));
    const bool written = ::write(file, waylandPasteKeymap, size_t(size)) == size;
    if (!written) {
        ::close(file);
        return false;
    }
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        m_connection.virtualKeyboardManager(), m_connection.seat());
    zwp_virtual_keyboard_v1_keymap(keyboard->keyboard, xkbKeymapFormatV1, file, uint32_t(size));
    ::close(file);
    keyboard->clock.start();
    m_keyboard = std::move(keyboard);
    m_connection.flush();
    return true;
}

bool WaylandKeySynthesizer::send(Combination combination)
{
    switch (nextPath()) {
    case Path::none:
        return false;
    case Path::x11:
        return m_x11->send(combination);
    case Path::virtualKeyboard:
        break;
    }
    if (!ensureKeyboard())
        return false;
    QList<uint32_t> modifiers;
    uint32_t mask = 0;
    uint32_t key = evdevV;
    switch (combination) {
    case Combination::paste: {
        // A terminal's paste key, by the activated window's application id, as X11 tells it by the window class.
        const bool terminal = X11KeySynthesizer::isTerminalWindowClass(m_connection.activatedApplicationId());
        modifiers = terminal ? QList<uint32_t>{evdevControl, evdevShift} : QList<uint32_t>{evdevControl};
        mask = terminal ? (controlMask | shiftMask) : controlMask;
        key = evdevV;
        break;
    }
    case Combination::selectAll:
        modifiers = {evdevControl};
        mask = controlMask;
        key = evdevA;
        break;
    case Combination::submit:
        key = evdevReturn;
        break;
    }
    zwp_virtual_keyboard_v1* keyboard = m_keyboard->keyboard;
    for (uint32_t modifier : modifiers)
        zwp_virtual_keyboard_v1_key(keyboard, m_keyboard->now(), modifier, keyPressed);
    // The compositor hands the client the modifier state it is told, not one it works out from the keys.
    if (mask)
        zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard, m_keyboard->now(), key, keyPressed);
    zwp_virtual_keyboard_v1_key(keyboard, m_keyboard->now(), key, keyReleased);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        zwp_virtual_keyboard_v1_key(keyboard, m_keyboard->now(), *it, keyReleased);
    if (mask)
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    m_connection.flush();
    return m_connection.isConnected();
}

} // namespace orvix
