import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix

// The fixed sidebar: one entry per destination, the product name and the build's branch at the bottom.
Pane {
    id: sidebar
    required property MainViewModel model
    padding: 0

    HoverHandler {
        onHoveredChanged: sidebar.model.isSidebarHovered = hovered
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 40
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 12

            Repeater {
                model: sidebar.model.destinations
                delegate: ItemDelegate {
                    required property var modelData
                    Layout.fillWidth: true
                    objectName: "sidebar-" + modelData.id
                    text: modelData.title
                    icon.name: modelData.themeIcon
                    highlighted: modelData.selected
                    onClicked: sidebar.model.selectSidebarItem(modelData.id)
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 20
            spacing: 4

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Orvix"
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                horizontalAlignment: Text.AlignHCenter
                visible: sidebar.model.devBranchName !== ""
                text: sidebar.model.devBranchName
                elide: Text.ElideMiddle
                font.pixelSize: 11
                opacity: 0.6
            }
        }
    }
}
