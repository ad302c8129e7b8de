import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The sheet that explains the accessibility permission: why Orvix asks for it (reading the selection, checking a
// paste, through AT-SPI), how to do without it, and how to turn it on. "Show Instructions" shows the desktop's
// steps and closes the sheet; "Maybe Later" closes it. It neither checks nor asks for the permission.
OrvixAlertDialog {
    id: sheet

    width: Math.max(560, implicitWidth)
    height: Math.max(550, implicitHeight)
    title: qsTr("Accessibility Permission")
    // A sheet under a lone title, centred as the other sheets' titles are.
    titleAlignment: Text.AlignHCenter
    padding: 24
    acceptText: qsTr("Show Instructions")
    rejectText: qsTr("Maybe Later")
    onAccepted: App.permissions.openSystemSettings(1)
    acceptButton.objectName: "accessibilityShowInstructions"
    rejectButton.objectName: "accessibilityMaybeLater"

    contentItem: ColumnLayout {
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: Theme.symbolSource("key.horizontal", Theme.symbolTint(Theme.orange), "regular")
                sourceSize: Qt.size(56, 56)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Accessibility Permission for Keyboard Shortcuts")
                font: Theme.titleFont
                color: Theme.primary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: reason.implicitHeight + 24
            radius: 12
            color: Theme.sectionBackground
            border.width: 1
            border.color: Theme.sectionBorder
            ColumnLayout {
                id: reason
                anchors.fill: parent
                anchors.margins: 12
                spacing: 16
                Label {
                    text: qsTr("Why is this needed?")
                    font: Theme.title2Font
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    wrapMode: Text.Wrap
                    color: Theme.secondary
                    text: qsTr("This permission lets Orvix automatically read your selected text \n and check that the improved version was pasted back — all with a single keyboard shortcut, through your desktop's accessibility (AT-SPI).")
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: workaround.implicitHeight + 24
            radius: 8
            color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1)
            border.width: 1
            border.color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.3)
            ColumnLayout {
                id: workaround
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Label {
                    text: qsTr("Manual Workaround (No Permission Needed):")
                    font: Theme.title3Font
                    color: Theme.primary
                }
                ColumnLayout {
                    Layout.leftMargin: 12
                    spacing: 6
                    Label { color: Theme.secondary; text: qsTr("1. Select text and copy it manually (Ctrl+C)") }
                    Label { color: Theme.secondary; text: qsTr("2. Trigger your keyboard shortcut") }
                    Label { color: Theme.secondary; text: qsTr("3. Paste the improved result manually (Ctrl+V)") }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                text: qsTr("How to enable automatic text replacement:")
                font: Theme.title3Font
                color: Theme.primary
            }
            ColumnLayout {
                Layout.leftMargin: 12
                spacing: 6
                Label { color: Theme.secondary; text: qsTr("1. Click \"Show Instructions\" below") }
                Label { color: Theme.secondary; text: qsTr("2. Turn on assistive technologies in your desktop's accessibility settings") }
                Label { color: Theme.secondary; text: qsTr("3. Restart the applications you dictate into (or log out and back in)") }
                Label { color: Theme.secondary; text: qsTr("4. Your shortcuts will automatically replace text") }
            }
        }
    }
}
