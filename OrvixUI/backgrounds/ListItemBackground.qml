import QtQuick
import OrvixUI

// The card behind a custom list's row, sized by what it is placed behind (`anchors.fill: parent`); the row
// tracks the pointer and sets `hovering`. Fill and outline fade together on a hover change.
Rectangle {
    id: card

    property bool hovering: false
    property real cornerRadius: 16
    property bool showsBorder: true

    radius: cornerRadius
    color: ListItemStyle.fill(Theme.dark, hovering)
    border.width: showsBorder ? 1 : 0
    border.color: ListItemStyle.border(Theme.dark, hovering)

    Behavior on color {
        enabled: Theme.animationsEnabled
        ColorAnimation { duration: Theme.listHoverMs; easing.type: Easing.OutQuad }
    }
    Behavior on border.color {
        enabled: Theme.animationsEnabled
        ColorAnimation { duration: Theme.listHoverMs; easing.type: Easing.OutQuad }
    }
}
