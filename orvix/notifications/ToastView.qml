import QtQuick
import OrvixUI

// A toast's capsule: the type's symbol and the message on the window's background, shadowed and outlined.
Item {
    id: toast
    objectName: "toastView"

    property string type: "success"
    property string message
    property string symbol: "checkmark.circle.fill"
    readonly property color tint: type === "success" ? Theme.green : type === "error" ? Theme.red : Theme.accent

    implicitWidth: capsule.width
    implicitHeight: capsule.height
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    // A soft shadow under the capsule, 4 down.
    Rectangle {
        x: capsule.x
        y: capsule.y + 4
        width: capsule.width
        height: capsule.height
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.1)
    }

    Rectangle {
        id: capsule
        objectName: "toastCapsule"
        width: row.implicitWidth + 48
        height: row.implicitHeight + 24
        radius: height / 2
        color: Theme.windowBackground
        border.width: 1
        border.color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.2)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12
            Image {
                objectName: "toastSymbol"
                anchors.verticalCenter: parent.verticalCenter
                source: "image://symbol/" + toast.symbol + "?color=" + String(toast.tint).slice(1) + "&weight=semibold"
                sourceSize: Qt.size(20, 20)
            }
            Text {
                objectName: "toastMessage"
                anchors.verticalCenter: parent.verticalCenter
                text: toast.message
                color: Theme.primary
                font.pixelSize: 15
                font.weight: Font.Medium
            }
        }
    }
}
