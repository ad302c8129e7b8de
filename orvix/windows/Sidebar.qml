import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Windows

// The fixed sidebar: one entry per destination (Up and Down move between them, Home and End to the first and last;
// Return or Space opens one), the logo and the build's branch at the bottom.
Pane {
    id: sidebar
    required property MainViewModel model
    padding: 0
    // The window's own colour in the user's scheme (a pane's own is the palette's).
    background: Rectangle {
        color: Theme.windowBackground
    }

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

            ListKeyNavigation {
                id: destinationKeys
                view: destinations
            }
            Repeater {
                id: destinations
                model: sidebar.model.destinations
                delegate: SidebarNavLink {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    objectName: "sidebar-" + modelData.id
                    symbol: sidebar.model.destinationIcon(modelData.id, selected)
                    title: modelData.title
                    selected: sidebar.model.selectedItem === modelData.id
                    isHovered: false
                    onClicked: sidebar.model.selectSidebarItem(modelData.id)
                    Keys.onPressed: event => destinationKeys.handle(event, index)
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

            Item {
                Layout.fillWidth: true
                implicitHeight: 24
                Image {
                    objectName: "sidebarLogo"
                    anchors.centerIn: parent
                    width: 96
                    height: 24
                    source: "qrc:/qt/qml/Orvix/images/orvix_logo_with_title.svg"
                    sourceSize: Qt.size(192, 48)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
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
