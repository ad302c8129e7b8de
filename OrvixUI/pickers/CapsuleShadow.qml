import QtQuick

// A soft shadow under a capsule without a blur pass (none on X11 with software rendering): a few capsules of
// growing size and falling opacity, offset downwards. `spread` is about the shadow's blur radius.
Item {
    id: shadow
    property color shadowColor: "transparent"
    property real offsetY: 0
    property real spread: 10
    readonly property int rings: 4

    visible: shadowColor.a > 0
    Repeater {
        model: shadow.visible ? shadow.rings : 0
        Rectangle {
            required property int index
            readonly property real grow: shadow.spread * (index + 1) / (2 * shadow.rings)
            x: -grow
            y: shadow.offsetY - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: height / 2
            color: Qt.rgba(shadow.shadowColor.r, shadow.shadowColor.g, shadow.shadowColor.b,
                           shadow.shadowColor.a * 2 / (shadow.rings * (index + 1)))
        }
    }
}
