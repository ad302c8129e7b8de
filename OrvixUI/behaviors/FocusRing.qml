import QtQuick
import OrvixUI

// Where the keyboard is: a ring in the accent colour just outside the item it surrounds (its parent). Every
// focusable control of the kit draws this one ring, so the focus looks the same wherever it goes. It sits
// outside the item, apart from it by `gap`, because "selected" and "hovered" change the item's inside: the
// three never look alike, and a selected item can still show that it has the focus.
Rectangle {
    // Whether the focus is here; controls pass `visualFocus` (focus that came by the keyboard), plain items
    // `activeFocus`.
    property bool shown: false
    // The item's own corner radius; the ring follows it at the gap's distance.
    property real cornerRadius: 8
    property real gap: 2

    objectName: "focusRing"
    anchors.fill: parent
    // The border is drawn inside this rectangle: the gap lies between it and the item, so that the ring is seen
    // against the window even around an item filled with the accent.
    anchors.margins: -(gap + border.width)
    radius: cornerRadius + gap + border.width
    color: "transparent"
    border.color: Theme.accent
    border.width: 2
    visible: shown
    z: 100
}
