import QtQuick
import OrvixUI

// Frames its children as a card: padded 16, on the section fill, with rounded corners and a thin outline
// drawn over the edge. It takes the size of its padded content and does not stretch by itself.
Item {
    id: card

    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 32
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 32

    Rectangle {
        objectName: "editorSectionCardFill"
        anchors.fill: parent
        radius: 10
        color: Theme.sectionBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: 16
        // The content fills the card's inner width, so a card given a width lays its content out in it.
        Binding {
            target: card.contentItem
            when: card.contentItem !== null
            property: "width"
            value: holder.width
        }
    }
}
