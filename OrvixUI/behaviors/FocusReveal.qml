import QtQuick

// Keeps the control that has the keyboard in view in a scrolling area: a control inside `content` that the focus
// comes to (by Tab, the arrows of a list, a screen reader) below or above the visible part is scrolled to, with
// `margin` around it; one taller than the area shows its top.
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

    readonly property Connections watch: Connections {
        target: reveal.content ? reveal.content.Window.window : null
        function onActiveFocusItemChanged() {
            reveal.show(reveal.content.Window.activeFocusItem)
        }
    }
}
