#pragma once

class QWindow;

namespace orvix {

// Keeps a window inside its screen's available area (the screen less its panels and docks). A minimum or
// fixed size larger than that area is lowered to it, so that the window's content scrolls rather than
// running off the screen; a window larger than the area is shrunk and one reaching past it is moved in.
// The window is fitted now and again whenever its size limits, its screen or the screen's area change; a
// limit lowered here comes back as soon as the screen has room for it. Calling it again only fits again.
void keepWindowOnScreen(QWindow& window);

} // namespace orvix
