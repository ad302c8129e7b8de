#include "WaylandKeyboardLayout.h"

#include "WaylandConnection.h"
#include "XkbTypingLayout.h"

#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "wayland-client.h"

namespace orvix {

struct WaylandKeyboardLayout::Keyboard {
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::function<std::optional<quint32>()> sessionGroup;
    QByteArray keymap;
    std::optional<quint32> toldGroup;
    // The last layout compiled, kept while neither the keymap nor the group changes.
    mutable std::shared_ptr<const XkbTypingLayout> compiled;
    mutable std::optional<quint32> compiledGroup;

    void drop()
    {
        if (keyboard)
            wl_keyboard_destroy(std::exchange(keyboard, nullptr));
        if (seat)
            wl_seat_destroy(std::exchange(seat, nullptr));
        if (registry)
            wl_registry_destroy(std::exchange(registry, nullptr));
        keymap.clear();
        compiled.reset();
        toldGroup.reset();
    }
    ~Keyboard() { drop(); }
};

namespace {

struct TypingKeyboardListener {
    using Keyboard = WaylandKeyboardLayout::Keyboard;
    static Keyboard& of(void* data) { return *static_cast<Keyboard*>(data); }
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t file, uint32_t size)
    {
        Keyboard& k = of(data);
        k.compiled.reset();
        k.keymap.clear();
        k.toldGroup.reset();
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
            if (text != MAP_FAILED) {
                k.keymap = QByteArray(static_cast<const char*>(text), qsizetype(size));
                munmap(text, size);
            }
        }
        close(file);
    }
    static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { }
    // Without the focus no more modifiers come: the group last told may change unheard.
    static void leave(void* data, wl_keyboard*, uint32_t, wl_surface*) { of(data).toldGroup.reset(); }
    static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) { }
    static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group)
    {
        of(data).toldGroup = group;
    }
    static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) { }
};

const wl_keyboard_listener typingKeyboardListener{&TypingKeyboardListener::keymap, &TypingKeyboardListener::enter,
    &TypingKeyboardListener::leave, &TypingKeyboardListener::key, &TypingKeyboardListener::modifiers,
    &TypingKeyboardListener::repeatInfo};

// A seat gains and loses its keyboard (a headless one has none until a virtual keyboard comes); asking for it
// before it has one is an error that ends the connection.
void typingSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto& k = *static_cast<WaylandKeyboardLayout::Keyboard*>(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !k.keyboard) {
        k.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(k.keyboard, &typingKeyboardListener, &k);
    } else if (!hasKeyboard && k.keyboard) {
        wl_keyboard_destroy(std::exchange(k.keyboard, nullptr));
        k.keymap.clear();
        k.compiled.reset();
        k.toldGroup.reset();
    }
}

void typingSeatName(void*, wl_seat*, const char*) { }

const wl_seat_listener typingSeatListener{&typingSeatCapabilities, &typingSeatName};

void typingGlobalAdded(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& k = *static_cast<WaylandKeyboardLayout::Keyboard*>(data);
    if (k.seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    k.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(k.seat, &typingSeatListener, &k);
}

void typingGlobalRemoved(void*, wl_registry*, uint32_t) { }

const wl_registry_listener typingRegistryListener{&typingGlobalAdded, &typingGlobalRemoved};

} // namespace

WaylandKeyboardLayout::WaylandKeyboardLayout(
    WaylandConnection& connection, std::function<std::optional<quint32>()> sessionGroup, QObject* parent)
    : QObject(parent)
    , m_keyboard(std::make_unique<Keyboard>())
{
    m_keyboard->sessionGroup = std::move(sessionGroup);
    // Its objects go with the connection, before anything could end the display under them, and are made again
    // on the connection made again.
    connect(&connection, &WaylandConnection::lost, this, [this] { m_keyboard->drop(); });
    connect(&connection, &WaylandConnection::reconnected, this, [this, &connection] { bind(connection); });
    bind(connection);
}

void WaylandKeyboardLayout::bind(WaylandConnection& connection)
{
    m_keyboard->drop();
    if (!connection.isConnected())
        return;
    // A seat of our own on the connection, whose capabilities come to us from the start: the keyboard is asked for
    // once the seat has one, and the compositor sends its keymap then and again whenever the layouts change.
    m_keyboard->registry = wl_display_get_registry(connection.display());
    wl_registry_add_listener(m_keyboard->registry, &typingRegistryListener, m_keyboard.get());
    connection.roundTrip();
    connection.roundTrip();
    connection.roundTrip();
}

WaylandKeyboardLayout::~WaylandKeyboardLayout() = default;

std::shared_ptr<const XkbTypingLayout> WaylandKeyboardLayout::layout() const
{
    Keyboard& k = *m_keyboard;
    if (k.keymap.isEmpty())
        return nullptr;
    std::optional<quint32> group = k.toldGroup;
    if (!group && k.sessionGroup)
        group = k.sessionGroup();
    if (!k.compiled || k.compiledGroup != group) {
        k.compiled = XkbTypingLayout::fromKeymap(k.keymap, group);
        k.compiledGroup = group;
    }
    return k.compiled;
}

} // namespace orvix
