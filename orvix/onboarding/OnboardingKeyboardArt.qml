import QtQuick
import OrvixUI

// The demo step's picture: a keyboard's bottom rows with the hold shortcut's key lit and named.
Rectangle {
    id: art

    property string shortcutText

    radius: 12
    color: Qt.rgba(1, 1, 1, 0.04)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)
    clip: true

    Column {
        anchors.centerIn: parent
        spacing: 8
        Repeater {
            model: [12, 11, 10]
            delegate: Row {
                required property int modelData
                required property int index
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Repeater {
                    model: parent.modelData
                    delegate: Rectangle {
                        width: 34
                        height: 30
                        radius: 6
                        color: Qt.rgba(1, 1, 1, 0.08)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.14)
                    }
                }
            }
        }
        // The bottom row: the space bar, then the lit key on the right.
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: 3
                delegate: Rectangle {
                    width: 46
                    height: 30
                    radius: 6
                    color: Qt.rgba(1, 1, 1, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.14)
                }
            }
            Rectangle {
                width: 240
                height: 30
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.08)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
            }
            Rectangle {
                width: 46
                height: 30
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.08)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.14)
            }
            Rectangle {
                objectName: "litKey"
                width: Math.max(70, litLabel.implicitWidth + 16)
                height: 30
                radius: 6
                color: Theme.accentFill
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.5)
                Text {
                    id: litLabel
                    anchors.centerIn: parent
                    text: art.shortcutText
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
