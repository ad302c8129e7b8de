import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// Asks for the permissions dictation needs while one is missing; it goes once they are granted.
Rectangle {
    id: banner
    objectName: "permissionsBanner"
    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.3)

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        RowLayout {
            spacing: 12
            Image {
                source: Theme.symbolSource("exclamationmark.triangle.fill", Theme.symbolTint(Theme.orange), "regular")
                sourceSize: Qt.size(22, 22)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    text: qsTr("Permissions Required")
                    font: Theme.headlineFont
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: App.home.permissionsMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.subheadlineFont
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        RowLayout {
            spacing: 12
            OrvixButton {
                style: "accent"
                text: qsTr("Grant Permissions")
                onClicked: App.home.requestMissingPermissions()
            }
            OrvixButton {
                style: "secondary"
                text: qsTr("Open Settings")
                onClicked: App.home.openSettingsForMissingPermission()
            }
        }
    }
}
