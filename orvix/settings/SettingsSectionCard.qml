import QtQuick
import OrvixUI

// The card a settings group's controls sit in: one content item, padded 16 all round. The card takes its
// content's implicit size; a page that wants a full-width card lays the card out to the width it wants, and
// the content follows the card's width.
Item {
    id: card
    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 32
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 32

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.sectionBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }
    Item {
        id: holder
        x: 16
        y: 16
        width: card.width - 32
        height: card.height - 32
        onChildrenChanged: if (card.contentItem) card.contentItem.width = Qt.binding(() => holder.width)
    }
}
