import QtQuick
import QtQuick.Window
import Orvix

// The bubble under the idle pill: what a click does and the shortcut that does the same.
Window {
    id: tooltip
    objectName: "miniRecorderTooltip"
    color: "transparent"
    width: 180
    height: 54
    readonly property real fittingWidth: label.implicitWidth + 24
    readonly property real fittingHeight: label.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 12
        radius: 8
        color: Qt.rgba(0.12, 0.12, 0.13, 0.92)
        border.color: Qt.rgba(1, 1, 1, 0.18)
        border.width: 0.5

        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Text {
                text: qsTr("Click to start dictating")
                color: "white"
                font.pixelSize: 12
            }
            Text {
                visible: App.miniRecorder.toggleShortcutDisplayName.length > 0
                text: App.miniRecorder.toggleShortcutDisplayName
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
}
