import QtQuick
import QtQuick.Controls
import OrvixUI

// The panel's round close button in the top-trailing corner.
AbstractButton {
    id: close
    implicitWidth: 24
    implicitHeight: 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Close")
    Accessible.onPressAction: clicked()
    Tooltip.text: qsTr("Close")
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    contentItem: Image {
        readonly property string symbol: "xmark"
        sourceSize: Qt.size(10, 10)
        fillMode: Image.Pad
        source: "image://symbol/" + symbol + "?color=" + String(Theme.secondary).replace("#", "")
    }
    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15)
        FocusRing {
            shown: close.visualFocus
            cornerRadius: parent.radius
        }
    }
}
