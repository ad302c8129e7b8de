import QtQuick
import QtQuick.Controls

// Keeps the control that has the keyboard in view in a scrolling area: a control inside `content` that the focus
// comes to (by Tab, the arrows of a list, a screen reader) below or above the visible part is scrolled to, with
// `margin` around it; one taller than the area shows its top. The keyboard coming back to a control when a popup
// over the page closes moves nothing.
QtObject {
    id: reveal

    // The scrolling area: a Flickable, or a ScrollView's `contentItem`.
    property Flickable flickable
    // Only what lies inside this item is revealed.
    property Item content
    property real margin: 16

    function show(item) {
        if (!item || !reveal.flickable || !reveal.content || item.height <= 0)
            return
        let inside = item
        while (inside && inside !== reveal.content)
            inside = inside.parent
        if (!inside)
            return
        const area = reveal.flickable
        const place = item.mapToItem(area.contentItem, 0, 0)
        const top = place.y - reveal.margin
        const bottom = place.y + item.height + reveal.margin
        let y = area.contentY
        if (top < y)
            y = top
        else if (bottom > y + area.height)
            y = Math.min(top, bottom - area.height)
        area.contentY = Math.max(0, Math.min(y, area.contentHeight - area.height))
    }

    // The control inside `content` that had the keyboard when a popup over the page (a dialog, a menu) took it.
    // The keyboard comes back to it when the popup closes: no move of the user's, who may have scrolled away from
    // the control before opening the popup, and the page stays where it is.
    property Item leftForPopup: null
    property Item focused: null

    function inside(item, ancestor) {
        while (item && item !== ancestor)
            item = item.parent
        return item !== null && ancestor !== null
    }

    function follow(item) {
        const overlay = reveal.content.Overlay.overlay
        // The content first: a scrolling area may itself lie in a popup (a sheet), and its controls are its own.
        if (reveal.inside(item, reveal.content)) {
            if (item !== reveal.leftForPopup)
                reveal.show(item)
            reveal.leftForPopup = null
        } else if (overlay && reveal.inside(item, overlay)) {
            if (reveal.inside(reveal.focused, reveal.content))
                reveal.leftForPopup = reveal.focused
        }
        // The window's own items, which hold the keyboard for a moment while a popup closes, change neither.
        if (reveal.inside(item, reveal.content) || (overlay && reveal.inside(item, overlay)))
            reveal.focused = item
    }

    readonly property Connections watch: Connections {
        target: reveal.content ? reveal.content.Window.window : null
        function onActiveFocusItemChanged() {
            reveal.follow(reveal.content.Window.activeFocusItem)
        }
    }
}
