#pragma once

// Window helpers shared by the X11 layers. This header brings in Xlib, whose macros (Bool, None,
// Status…) clash with Qt: include it last, and only from sources listed under ISOLATED.
#include <QList>

#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvix::x11 {

// The first 32-bit value of a window property, if the window has it.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type);
// The window and its ancestors below the root, nearest first: a window manager reparents its clients.
QList<Window> windowAndAncestors(Display* display, Window window);

} // namespace orvix::x11
