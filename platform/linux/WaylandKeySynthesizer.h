#pragma once

#include "KeySynthesizer.h"

#include <QObject>

#include <array>
#include <memory>

namespace orvix {

class WaylandConnection;
class X11KeySynthesizer;

// Synthetic keys on Wayland: a virtual keyboard of the application's own (zwp_virtual_keyboard_v1, whose keymap
// holds only the keys sent), which the compositor delivers to the surface with the keyboard focus. A window of an
// X client (under XWayland) keeps the X11 path, given as `x11`: XTest reaches it and its window class tells a
// terminal.
class WaylandKeySynthesizer final : public KeySynthesizer {
public:
    WaylandKeySynthesizer(WaylandConnection& connection, X11KeySynthesizer* x11 = nullptr);
    ~WaylandKeySynthesizer() override;

    // Whether the compositor offers a virtual keyboard on a connection that has not been lost (or XWayland takes
    // XTest).
    bool isAvailable() override;
    // Only an X client's focus tells: a Wayland client sees no keyboard but its own.
    bool modifiersHeld() override;
    bool send(Combination combination) override;

    // Which path the next send takes.
    enum class Path { none, virtualKeyboard, x11 };
    Path nextPath();

private:
    bool ensureKeyboard();

    struct Keyboard;
    WaylandConnection& m_connection;
    X11KeySynthesizer* m_x11 = nullptr;
    std::unique_ptr<Keyboard> m_keyboard;
    // The connection's loss and return, followed while this lives.
    std::array<QMetaObject::Connection, 2> m_connectionWatches;
};

} // namespace orvix
