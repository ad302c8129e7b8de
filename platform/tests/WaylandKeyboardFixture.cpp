/*
 * Plays key presses and releases into a Wayland compositor through the virtual keyboard protocol,
 * driven by text lines on standard input. The registry listener first fills a globals struct with
 * the seat and the keyboard manager, then a keymap is uploaded, and only then does the command
 * loop send keys. Each stage ends in a roundtrip, so the compositor has processed one before the
 * next line of output is printed.
 */
#include "WaylandKeyboardFixture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland-client.h"

namespace orvix::test {

namespace {

struct KeyboardFixtureGlobals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void keyboardFixtureGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    // The first seat announced is kept and later ones are ignored. Both interfaces are bound at
    // version 1, so only requests of that version may be used on them.
    auto* globals = static_cast<KeyboardFixtureGlobals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void keyboardFixtureGlobalRemoved(void*, wl_registry*, uint32_t) { }

const wl_registry_listener keyboardFixtureRegistry{&keyboardFixtureGlobal, &keyboardFixtureGlobalRemoved};

// The keys of a US keyboard that the tests press (the letters, Control, Shift, and what panels answer), at their usual
// evdev codes (XKB keycode less 8).
constexpr char keyboardFixtureKeymap[] = R"(xkb_keymap {
xkb_keycodes "fixture" {
    minimum = 8;
    maximum = 255;
    <ESC> = 9;
    <TAB> = 23;
    <RTRN> = 36;
    <LCTL> = 37;
    <AC01> = 38;
    <LFSH> = 50;
    <AB03> = 54;
    <AB04> = 55;
    <SPCE> = 65;
    <RCTL> = 105;
    <UP> = 111;
    <LEFT> = 113;
    <RGHT> = 114;
    <DOWN> = 116;
};
xkb_types "fixture" { include "complete" };
xkb_compatibility "fixture" { include "complete" };
xkb_symbols "fixture" {
    key <LCTL> { [ Control_L ] };
    key <RCTL> { [ Control_R ] };
    key <AC01> { [ a, A ] };
    key <AB03> { [ c, C ] };
    key <AB04> { [ v, V ] };
    key <LFSH> { [ Shift_L ] };
    key <ESC> { [ Escape ] };
    key <TAB> { [ Tab, ISO_Left_Tab ] };
    key <RTRN> { [ Return ] };
    key <SPCE> { [ space ] };
    key <UP> { [ Up ] };
    key <LEFT> { [ Left ] };
    key <RGHT> { [ Right ] };
    key <DOWN> { [ Down ] };
    modifier_map Control { <LCTL>, <RCTL> };
    modifier_map Shift { <LFSH> };
};
};
)";

} // namespace

int runWaylandKeyboardFixture()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::puts("failed: no compositor");
        return 1;
    }
    KeyboardFixtureGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &keyboardFixtureRegistry, &globals);
    // The globals are announced in reply to the registry request, so both pointers stay null until
    // this roundtrip has dispatched the listener.
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::puts("failed: no virtual keyboard");
        return 1;
    }
    zwp_virtual_keyboard_v1* keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    const int file = memfd_create("keyboard-fixture-keymap", MFD_CLOEXEC);
    // sizeof counts the terminating null, and the same size is sent with the keymap below, so the
    // compositor maps a terminated string.
    if (file < 0
        || ::write(file, keyboardFixtureKeymap, sizeof keyboardFixtureKeymap)
            != ssize_t(sizeof keyboardFixtureKeymap)) {
        std::puts("failed: keymap");
        return 1;
    }
    // The keymap has to precede the first key request, which is a protocol error without one.
    // Format 1 is XKB text. The client library duplicates the descriptor when it queues the
    // request, so ours can be closed before the roundtrip.
    zwp_virtual_keyboard_v1_keymap(keyboard, 1, file, uint32_t(sizeof keyboardFixtureKeymap));
    ::close(file);
    wl_display_roundtrip(display);
    std::puts("ready");
    std::fflush(stdout);
    char line[128];
    uint32_t time = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned code = 0;
        char action[16] = {};
        // A line without both a word and a number is skipped and gets no "done". The width 15
        // leaves room for the null in action.
        if (std::sscanf(line, "%15s %u", action, &code) != 2)
            continue;
        // Any word other than "press" counts as a release.
        const bool press = std::strcmp(action, "press") == 0;
        // Control's and Shift's modifier state goes with their keys, as a keyboard's own state would.
        const bool control = code == 29 || code == 97;
        // Codes are the keymap's less 8: 29 is <LCTL> (37), 97 is <RCTL> (105) and 42 is <LFSH>
        // (50).
        const bool shift = code == 42;
        zwp_virtual_keyboard_v1_key(keyboard, time += 10, code, press ? 1 : 0);
        // The masks are XKB's real modifier bits, Shift 1 and Control 4. Each request replaces the
        // whole depressed state, so pressing Shift while Control is held leaves just 1.
        if (control)
            zwp_virtual_keyboard_v1_modifiers(keyboard, press ? 4 : 0, 0, 0, 0);
        else if (shift)
            zwp_virtual_keyboard_v1_modifiers(keyboard, press ? 1 : 0, 0, 0, 0);
        wl_display_roundtrip(display);
        std::puts("done");
        // Piped output is block buffered, so without the flush the reader would wait for an answer
        // still held here.
        std::fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_disconnect(display);
    return 0;
}

} // namespace orvix::test
