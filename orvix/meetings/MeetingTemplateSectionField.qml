import QtQuick
import OrvixUI

// The box around one of a section's fields: clear at rest, a faint fill and outline under the pointer, a stronger
// one while the field inside has the focus. A click on its padding focuses the field.
Item {
    id: box
    default property alias content: holder.data
    readonly property Item field: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool hasFocus: field !== null && field.activeFocus !== undefined
                                     && (field.activeFocus || (field.field !== undefined && field.field.activeFocus))
    readonly property bool isHovering: hover.hovered

    implicitHeight: (field ? field.implicitHeight : 0) + 10

    HoverHandler { id: hover; cursorShape: Qt.IBeamCursor }
    TapHandler {
        onTapped: {
            if (box.field === null)
                return
            if (box.field.field !== undefined)
                box.field.field.forceActiveFocus()
            else
                box.field.forceActiveFocus()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: box.hasFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.07)
                            : box.isHovering ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.04)
                                             : "transparent"
        border.width: box.hasFocus ? 1.5 : (box.isHovering ? 1 : 0)
        border.color: box.hasFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7)
                                   : Qt.rgba(Theme.sectionBorder.r, Theme.sectionBorder.g, Theme.sectionBorder.b,
                                             Theme.sectionBorder.a * 0.9)
    }
    Item {
        id: holder
        x: 10
        y: 5
        width: box.width - 20
        height: box.height - 10
    }
}
