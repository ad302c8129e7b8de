import QtQuick
import QtQuick.Controls

// A window's content at no less than its designed size. A window too large for its screen is made smaller
// to fit it; its content then scrolls instead of being cut off.
Flickable {
    id: content
    property size designSize

    contentWidth: Math.max(width, designSize.width)
    contentHeight: Math.max(height, designSize.height)
    // Only while there is something to scroll, so that the views inside keep their own drags otherwise.
    interactive: contentWidth > width || contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}
    ScrollBar.horizontal: ScrollBar {}
}
