import QtQuick
import QtQuick.Controls
import OrvixUI

// A window's content at no less than its designed size. A window too large for its screen is made smaller
// to fit it; its content then scrolls instead of being cut off, with its scroll bar always shown, and the
// control that takes the keyboard focus is scrolled into view.
Flickable {
    id: content
    property size designSize
    // The scroll bars' handle, which must stand out from the content behind it.
    property color scrollBarColor: palette.mid
    readonly property bool overflows: contentHeight > height

    contentWidth: Math.max(width, designSize.width)
    contentHeight: Math.max(height, designSize.height)
    // Only while there is something to scroll, so that the views inside keep their own drags otherwise.
    interactive: contentWidth > width || contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: OrvixScrollBar {
        id: vertical
        objectName: "windowScrollBar"
        policy: content.overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        contentItem: Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: content.scrollBarColor
            opacity: vertical.policy === ScrollBar.AlwaysOn || (vertical.active && vertical.size < 1.0) ? 1 : 0
        }
    }
    ScrollBar.horizontal: OrvixScrollBar {
        id: horizontal
        policy: content.contentWidth > content.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        contentItem: Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: content.scrollBarColor
            opacity: horizontal.policy === ScrollBar.AlwaysOn || (horizontal.active && horizontal.size < 1.0) ? 1 : 0
        }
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
    function revealFocus() {
        if (content.Window.window)
            content.reveal(content.Window.window.activeFocusItem)
    }
    Connections {
        target: content.Window.window
        function onActiveFocusItemChanged() { content.revealFocus() }
    }
    // The focused control stays in view when the layout moves it (a card that comes in above it), once the
    // layout has settled.
    Connections {
        target: content.Window.window ? content.Window.window.activeFocusItem : null
        ignoreUnknownSignals: true
        function onYChanged() { Qt.callLater(content.revealFocus) }
    }
    // And when the window shrinks under it with the layout unchanged: a window manager framing the window after
    // the control took the keyboard leaves the content as tall as before in less room.
    onHeightChanged: Qt.callLater(content.revealFocus)
}
