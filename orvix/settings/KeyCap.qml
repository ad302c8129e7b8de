import QtQuick
import OrvixUI

// One key of a shortcut, drawn as a key cap.
Rectangle {
    id: cap
    property string text

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    border.width: 1
    border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.15)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: cap.text
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.DemiBold
        font.family: "monospace"
        color: Theme.primary
    }
}
