import QtQuick
import OrvixUI

// The tooltip's bubble: a translucent rounded card with a hairline border around its content, which keeps
// its own size (never wrapped or cut by the space offered).
Item {
    id: chrome

    default property alias content: holder.data
    readonly property color foreground: Theme.dark ? Qt.rgba(1, 1, 1, 0.95) : Qt.rgba(0, 0, 0, 0.85)
    readonly property font font: Qt.font({ "pixelSize": 14, "weight": Font.Medium })

    implicitWidth: holder.childrenRect.width + 16
    implicitHeight: holder.childrenRect.height + 8

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(1, 1, 1, 0.95)
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)
    }

    Item {
        id: holder
        x: 8
        y: 4
        width: childrenRect.width
        height: childrenRect.height
    }
}
