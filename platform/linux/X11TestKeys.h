#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

#include <vector>

namespace orvix {

// For tests: presses or releases one key (by its X keysym name, "Alt_L") on the DISPLAY through XTest, as
// a user's finger would. False without a display or XTest.
bool x11SetKeyDown(const QString& keysymName, bool down);
// For tests: presses the keys (by keysym name) in order and lets them go in the reverse order, all in one
// request to the server, as a quick finger would: nothing can come between them, and no key is down long
// enough for the server to repeat it, however loaded the caller is ({"Shift_L", "Tab"} is Shift+Tab).
bool x11TapKeys(const QStringList& keysymNames);
// Another X client holding a grab of a key (by keysym name) with X modifier masks until it goes.
class X11ForeignKeyGrab {
public:
    X11ForeignKeyGrab(const QString& keysymName, unsigned int modifierMask);
    ~X11ForeignKeyGrab();
    X11ForeignKeyGrab(const X11ForeignKeyGrab&) = delete;
    X11ForeignKeyGrab& operator=(const X11ForeignKeyGrab&) = delete;
    bool isHeld() const { return m_held; }

private:
    void* m_display = nullptr;
    bool m_held = false;
};

// The keyboard map of the DISPLAY without any key for a keysym (by name, "v") until it goes, as under a
// layout that lacks it; the keys it took are mapped back then. Only for a test's own X server.
class X11KeyUnmapped {
public:
    explicit X11KeyUnmapped(const QString& keysymName);
    ~X11KeyUnmapped();
    X11KeyUnmapped(const X11KeyUnmapped&) = delete;
    X11KeyUnmapped& operator=(const X11KeyUnmapped&) = delete;
    // Whether at least one key was taken out of the map.
    bool isUnmapped() const { return !m_rows.empty(); }

private:
    struct Row {
        int keycode;
        std::vector<unsigned long> keysyms;
    };
    void* m_display = nullptr;
    std::vector<Row> m_rows;
};

// Presses or releases a mouse button by its X number (2 is the middle button, 8 the first side button).
bool x11SetButtonDown(int button, bool down);
// Moves the pointer to a point of the screen, in desktop coordinates.
bool x11MovePointer(int x, int y);
// Where a point of an X window (by its id, `QWindow::winId`) is on the screen as the X server has the window
// now: a window that the application moves is where the server last took it, which a loaded application
// may not have heard of yet. The window must exist (Xlib ends the process on an unknown one); none without a
// display.
std::optional<QPoint> x11ScreenPointOfWindow(unsigned long window, QPoint local);
// The X window that has the keyboard focus now, as the X server has it (keys typed go there): 0 for none, 1
// for "the window under the pointer"; none without a display.
std::optional<unsigned long> x11InputFocusWindow();

} // namespace orvix
