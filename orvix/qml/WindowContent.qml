import QtQuick
import QtQuick.Controls

// A window's content at no less than its designed size. A window too large for its screen is made smaller
// to fit it; its content then scrolls instead of being cut off, with its scroll bar always shown, and the
// control that takes the keyboard focus is scrolled into view.
Flickable {
    id: content
    property size designSize
    readonly property bool overflows: contentHeight > height

    contentWidth: Math.max(width, designSize.width)
    contentHeight: Math.max(height, designSize.height)
    // Only while there is something to scroll, so that the views inside keep their own drags otherwise.
    interactive: contentWidth > width || contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {
        objectName: "windowScrollBar"
        policy: content.overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }
    ScrollBar.horizontal: ScrollBar {
        policy: content.contentWidth > content.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    // Scrolls the least that shows `item` whole, when it lies in this content.
    function reveal(item) {
        if (!item || !content.interactive)
            return
        let inside = item
        while (inside && inside !== content.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const margin = 12
        const r = item.mapToItem(content.contentItem, 0, 0, item.width, item.height)
        if (r.y < content.contentY)
            content.contentY = Math.max(0, r.y - margin)
        else if (r.y + r.height > content.contentY + content.height)
            content.contentY = Math.max(0, Math.min(content.contentHeight - content.height,
                                                    r.y + r.height - content.height + margin))
    }
    Connections {
        target: content.Window.window
        function onActiveFocusItemChanged() { content.reveal(content.Window.window.activeFocusItem) }
    }
}
