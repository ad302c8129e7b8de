/*
 * Puts a virtual pointer on the compositor's seat and drives it through Wayland requests. The
 * constructor connects, lets the registry listener collect the seat and the pointer manager during
 * one round trip, then creates the pointer from the two. Where a step fails the constructor
 * returns early with the pointer null, and moves and button calls answer false from then on. The
 * state shared by the listener and the calls also holds the clock that stamps the events.
 */
#include "app/WaylandTestDevices.h"

#include <cstring>

#include "wayland-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace orvix::test {

struct CompositorPointer::State {
    QSize output;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    uint32_t time = 0;

    // Runs in the reverse of the order of creation: the proxies belong to the display, so the
    // disconnect comes last. The checks cover a constructor that stopped early.
    ~State()
    {
        if (pointer)
            zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager)
            zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

namespace {

// Called while the constructor's first round trip dispatches events, once for each global. The
// first seat announced is kept; both objects are bound at version 1.
void compositorPointerGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* state = static_cast<CompositorPointer::State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void compositorPointerGlobalRemoved(void*, wl_registry*, uint32_t) { }

// libwayland keeps the listener's address, not a copy, so it has to outlive the registry.
const wl_registry_listener compositorPointerRegistry{&compositorPointerGlobal, &compositorPointerGlobalRemoved};

} // namespace

CompositorPointer::CompositorPointer(QSize output) : m_state(std::make_unique<State>())
{
    m_state->output = output;
    m_state->display = wl_display_connect(nullptr);
    if (!m_state->display)
        return;
    m_state->registry = wl_display_get_registry(m_state->display);
    wl_registry_add_listener(m_state->registry, &compositorPointerRegistry, m_state.get());
    // Asking for the registry only queues a request. The globals are announced by the time this
    // round trip returns; before it, manager and seat are still null.
    if (wl_display_roundtrip(m_state->display) < 0 || !m_state->manager || !m_state->seat)
        return;
    m_state->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_state->manager, m_state->seat);
    wl_display_roundtrip(m_state->display);
}

CompositorPointer::~CompositorPointer() = default;

bool CompositorPointer::isReady() const
{
    return m_state->pointer && wl_display_get_error(m_state->display) == 0;
}

bool CompositorPointer::moveTo(QPoint position)
{
    if (!isReady())
        return false;
    // The position is a fraction of the extent sent with it: 640 of a width of 1280 is the middle.
    // Each event adds 10 to the time, so stamps rise 10, 20, 30.
    zwlr_virtual_pointer_v1_motion_absolute(m_state->pointer, m_state->time += 10, uint32_t(position.x()),
        uint32_t(position.y()), uint32_t(m_state->output.width()), uint32_t(m_state->output.height()));
    zwlr_virtual_pointer_v1_frame(m_state->pointer);
    return wl_display_roundtrip(m_state->display) >= 0;
}

bool CompositorPointer::button(bool pressed)
{
    if (!isReady())
        return false;
    // The kernel's code of the left button.
    zwlr_virtual_pointer_v1_button(m_state->pointer, m_state->time += 10, 0x110,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_state->pointer);
    return wl_display_roundtrip(m_state->display) >= 0;
}

bool CompositorPointer::click(QPoint position)
{
    return moveTo(position) && button(true) && button(false);
}

} // namespace orvix::test
