import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The sheet that explains the accessibility permission: why Orvix asks for it (reading the selection, checking a
// paste, through AT-SPI), how to do without it, and how to turn it on. "Show Instructions" shows the desktop's
// steps and closes the sheet; "Maybe Later" closes it. It neither checks nor asks for the permission.
Dialog {
    id: sheet

    modal: true
    Overlay.modal: ModalDim {}
    width: Math.max(560, implicitWidth)
    height: Math.max(550, implicitHeight)
    title: qsTr("Accessibility Permission")
    padding: 24
    onAccepted: App.permissions.openSystemSettings(1)

    // Drawn in the scheme's own colours: a popup does not follow the window's palette when the scheme changes.
    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.separator
    }
    header: Label {
        text: sheet.title
        horizontalAlignment: Text.AlignHCenter
        topPadding: 16
        font: Theme.headlineFont
        color: Theme.primary
    }

    contentItem: ColumnLayout {
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "image://symbol/key.horizontal?color=" + Theme.orange.toString().slice(1)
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

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: 24
            spacing: 12
            OrvixButton {
                objectName: "accessibilityMaybeLater"
                style: "secondary"
                text: "Maybe Later"
                onClicked: sheet.reject()
            }
            OrvixButton {
                objectName: "accessibilityShowInstructions"
                style: "primary"
                text: "Show Instructions"
                onClicked: sheet.accept()
            }
        }
    }
}
