import QtQuick
import QtQuick.Controls
import OrvixUI

// The list of modes beside the pill, the content of its floating panel: the current mode first and
// checked, a click chooses. Opened by the keyboard request, the panel gives the arrow keys, Return and
// Escape to the recorder.
Item {
    id: dropdown
    objectName: "modeDropdown"
    required property var recorder
    // As high as its rows, up to the model's limit, past which the list scrolls.
    implicitWidth: recorder.dropdownContentRect.width
    implicitHeight: recorder.dropdownContentRect.height

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(0.1, 0.1, 0.11, 0.94)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.3)

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: dropdown.recorder.handleDropdownHover(true)
            onExited: dropdown.recorder.handleDropdownHover(false)
        }
        ListView {
            objectName: "modeDropdownList"
            anchors.fill: parent
            anchors.margins: dropdown.recorder.dropdownPadding
            spacing: dropdown.recorder.dropdownRowSpacing
            clip: true
            model: dropdown.recorder.dropdownModes
            ScrollBar.vertical: OrvixScrollBar { }
            delegate: Rectangle {
                id: row
                required property var modelData
                width: ListView.view.width
                height: dropdown.recorder.dropdownRowHeight
                radius: 6
                Accessible.role: Accessible.Button
                Accessible.name: row.modelData.name
                Accessible.selected: row.modelData.isSelected
                Accessible.onPressAction: dropdown.recorder.selectMode(row.modelData.id)
                color: hover.containsMouse ? Qt.rgba(1, 1, 1, 0.25)
                                           : (modelData.isSelected ? Qt.rgba(1, 1, 1, 0.15) : "transparent")
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    color: "white"
                    font.weight: row.modelData.isSelected || hover.containsMouse ? Font.Medium : Font.Normal
                }
                Text {
                    visible: row.modelData.isSelected
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2713"
                    color: "#34c759"
                    font.bold: true
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: dropdown.recorder.selectMode(row.modelData.id)
                }
            }
        }
    }
}
