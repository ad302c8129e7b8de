import QtQuick
import OrvixUI

// The standard tooltip content: a text and, when there is one, a keyboard shortcut badge.
Row {
    id: label

    property string text
    property string shortcut
    property color color: Theme.dark ? Qt.rgba(1, 1, 1, 0.95) : Qt.rgba(0, 0, 0, 0.85)
    property font font: Qt.font({ "pixelSize": 14, "weight": Font.Medium })

    spacing: 6

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: label.text
        color: label.color
        font: label.font
        Accessible.role: Accessible.ToolTip
        Accessible.name: label.text
    }

    Rectangle {
        visible: label.shortcut.length > 0
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: badge.implicitWidth + 12
        implicitHeight: badge.implicitHeight + 4
        width: implicitWidth
        height: implicitHeight
        radius: 4
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)

        Text {
            id: badge
            anchors.centerIn: parent
            text: label.shortcut
            color: label.color
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.family: "monospace"
        }
    }
}
