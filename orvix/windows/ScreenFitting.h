#pragma once

class QWindow;

namespace orvix {

// Keeps a window inside its screen's available area (the screen less its panels and docks). A minimum size
// larger than that area is lowered to it, so that the window's content scrolls rather than running off the
// screen; a fixed size (the first run's window) is lowered further, to leave `fixedSizeRoomLeft` of the area
// free, where it would otherwise come within that of filling it edge to edge, frame included; a window larger
// than the area is shrunk and one reaching past it is moved in.
// The window is fitted now and again whenever its size limits, its screen or the screen's area change; a
// limit lowered here comes back as soon as the screen has room for it. Calling it again only fits again.
void keepWindowOnScreen(QWindow& window);

// What a fixed size leaves free of the area's height and width where the area is barely large enough for it: a
// desktop's panel that reserves no room (no strut) covers the bottom of a window that fills its screen.
inline constexpr int fixedSizeRoomLeft = 48;

} // namespace orvix
