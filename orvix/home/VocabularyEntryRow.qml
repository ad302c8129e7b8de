import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// One row of a vocabulary list: its texts (a word, or a replacement's two sides), a switch and a delete button
// that shows under the pointer. A switched-off row is dimmed on a grey fill and outline.
Item {
    id: row

    property bool isEnabled: true
    property string accessibleName
    property string switchName
    property string deleteName
    default property alias cells: cellRow.data

    signal enabledToggled(bool enabled)
    signal deleteRequested()

    readonly property bool isHovering: hover.hovered
    implicitHeight: content.implicitHeight + 16
    opacity: isEnabled ? 1 : 0.6
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName

    HoverHandler {
        id: hover
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.isEnabled ? "transparent" : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.05)
        border.width: 1
        border.color: row.isEnabled ? "transparent" : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.2)
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        RowLayout {
            id: cellRow
            spacing: 12
            Layout.fillWidth: true
        }
        // The switch: an item of its own, so that the bus sees a check box that the row's value drives.
        Item {
            id: toggle
            objectName: "vocabularyRowSwitch"
            implicitWidth: 30
            implicitHeight: 18
            opacity: row.isHovering ? 1 : 0.7
            activeFocusOnTab: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.switchName
            Accessible.checkable: true
            Accessible.checked: row.isEnabled
            Accessible.onToggleAction: row.enabledToggled(!row.isEnabled)
            Accessible.onPressAction: row.enabledToggled(!row.isEnabled)
            Keys.onSpacePressed: row.enabledToggled(!row.isEnabled)
            Keys.onReturnPressed: row.enabledToggled(!row.isEnabled)
            Keys.onEnterPressed: row.enabledToggled(!row.isEnabled)
            TapHandler {
                onTapped: row.enabledToggled(!row.isEnabled)
            }
            FocusRing {
                shown: toggle.activeFocus
                cornerRadius: height / 2
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: row.isEnabled ? Theme.accent : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.3)
                Rectangle {
                    width: parent.height - 4
                    height: width
                    radius: width / 2
                    y: 2
                    x: row.isEnabled ? parent.width - width - 2 : 2
                    color: "white"
                    Behavior on x {
                        enabled: Theme.animationsEnabled
                        NumberAnimation { duration: 120 }
                    }
                }
            }
        }
        Item {
            implicitWidth: 20
            implicitHeight: 20
            opacity: row.isHovering || deleteArea.activeFocus ? 1 : 0
            Behavior on opacity {
                enabled: Theme.animationsEnabled
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
            Image {
                anchors.centerIn: parent
                source: "image://symbol/xmark.circle.fill?color=" + Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.7)
                sourceSize: Qt.size(16, 16)
            }
            Item {
                id: deleteArea
                anchors.fill: parent
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: row.deleteName
                Accessible.onPressAction: row.deleteRequested()
                Keys.onSpacePressed: row.deleteRequested()
                Keys.onReturnPressed: row.deleteRequested()
                Keys.onEnterPressed: row.deleteRequested()
                TapHandler {
                    onTapped: row.deleteRequested()
                }
                FocusRing {
                    shown: deleteArea.activeFocus
                    cornerRadius: width / 2
                }
            }
        }
    }
}
