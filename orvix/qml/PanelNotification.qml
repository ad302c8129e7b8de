import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// One in-app notification: a small floating panel with a coloured mark, a title and a message.
Window {
    id: panel
    objectName: "panelNotification"
    color: "transparent"

    property string title
    property string message
    // "success", "error", "info" or "warning"
    property string kind: "info"

    readonly property color accent: kind === "success" ? "#2e9d5b" : kind === "error" ? "#d64545"
                                    : kind === "warning" ? "#d98e04" : "#2f7de1"

    SystemPalette { id: systemPalette }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: systemPalette.window
        border.color: Qt.rgba(0, 0, 0, 0.15)

        RowLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            Rectangle {
                Layout.preferredWidth: 4
                Layout.fillHeight: true
                radius: 2
                color: panel.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "panelNotificationTitle"
                    text: panel.title
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "panelNotificationMessage"
                    text: panel.message
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
