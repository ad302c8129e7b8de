import QtQuick
import QtQuick.Layouts
import OrvixUI

// An application meeting detection never prompts for: its icon (a placeholder when none is installed), its
// name and identifier, and Remove.
Item {
    id: appRow
    property string bundleIdentifier
    property string displayName
    property string iconSource

    signal remove()

    objectName: "ignoredApp-" + bundleIdentifier
    implicitHeight: layout.implicitHeight + 20

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            radius: 8
            clip: true
            color: appRow.iconSource.length > 0 ? "transparent"
                                                : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.08)
            Image {
                anchors.fill: parent
                visible: appRow.iconSource.length > 0
                source: appRow.iconSource
                sourceSize: Qt.size(56, 56)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            Image {
                anchors.centerIn: parent
                visible: appRow.iconSource.length === 0
                source: "image://symbol/app?color=" + String(Theme.secondary).slice(1) + "&weight=medium"
                sourceSize: Qt.size(16, 16)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: appRow.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.bodyFont.family
                font.pixelSize: Theme.bodyFont.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: appRow.bundleIdentifier
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.captionFont
                color: Theme.secondary
            }
        }
        OrvixButton {
            objectName: "removeIgnoredApp"
            style: "tertiary"
            // The button's accessible name; the label shows "Remove" alone.
            text: qsTr("Remove %1").arg(appRow.displayName)
            label: Component {
                Text {
                    text: qsTr("Remove")
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.secondary
                }
            }
            onClicked: appRow.remove()
        }
    }
}
