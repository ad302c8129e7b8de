#pragma once

struct wl_display;

namespace orvix {

// Reads what a Wayland connection's socket holds now and hands it to the listeners, then sends what they asked
// for, never blocking; false once the connection has failed (the compositor went away or refused a request).
bool dispatchWaylandEventsNow(wl_display* display);

} // namespace orvix
