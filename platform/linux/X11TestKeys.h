#pragma once

#include <QString>

namespace orvix {

// For tests: presses or releases one key (by its X keysym name, "Alt_L") on the DISPLAY through XTest, as
// a user's finger would. False without a display or XTest.
bool x11SetKeyDown(const QString& keysymName, bool down);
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

// Presses or releases a mouse button by its X number (2 is the middle button, 8 the first side button).
bool x11SetButtonDown(int button, bool down);
// Moves the pointer to a point of the screen, in desktop coordinates.
bool x11MovePointer(int x, int y);

} // namespace orvix
