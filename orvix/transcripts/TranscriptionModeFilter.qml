import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The mode menu and the date-order button of a transcript list. It owns nothing: a choice asks the caller
// through `modeChosen` (an empty id for all modes) and `sortToggled`.
RowLayout {
    id: filter
    property var modes: []
    property string selectedModeId
    property string sortOrder: "dateDescending"
    property bool isCompact: true
    signal modeChosen(string id)
    signal sortToggled()

    spacing: 12

    function hex(c) { return String(c).replace("#", "") }

    Button {
        Accessible.onPressAction: clicked()
        id: modeButton
        objectName: "transcriptsModeMenu"
        flat: true
        padding: 6
        leftPadding: 12
        rightPadding: 12
        Accessible.name: qsTr("Filter by mode")
        Accessible.role: Accessible.ButtonMenu
        background: Rectangle {
            radius: height / 2
            color: filter.selectedModeId !== "" ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                                : Theme.controlBackground
            FocusRing {
                shown: modeButton.visualFocus
                cornerRadius: parent.radius
            }
        }
        contentItem: RowLayout {
            spacing: 6
            Image {
                source: "image://symbol/line.3.horizontal.decrease?color=" + filter.hex(Theme.primary)
                sourceSize: Qt.size(14, 14)
            }
            Label { visible: !filter.isCompact; text: qsTr("Filter") }
            Rectangle {
                visible: filter.selectedModeId !== ""
                width: 6; height: 6; radius: 3
                color: Theme.accent
            }
        }
        onClicked: modeMenu.open()

        OrvixMenu {
            id: modeMenu
            objectName: "transcriptsModeMenuPopup"
            y: modeButton.height
            OrvixMenuItem {
                text: qsTr("All Modes")
                onTriggered: filter.modeChosen("")
            }
            OrvixMenuSeparator {}
        }
        Instantiator {
            model: filter.modes
            delegate: OrvixMenuItem {
                required property var modelData
                text: modelData.name
                checkable: true
                checked: modelData.selected
                icon.source: modelData.icon !== "" ? "image://symbol/" + modelData.icon : ""
                onTriggered: filter.modeChosen(modelData.id)
            }
            onObjectAdded: (index, object) => modeMenu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => modeMenu.removeItem(object)
        }
    }

    Button {
        Accessible.onPressAction: clicked()
        id: sortButton
        objectName: "transcriptsSortButton"
        flat: true
        padding: 6
        leftPadding: 12
        rightPadding: 12
        Accessible.name: qsTr("Sort by date")
        background: Rectangle {
            radius: height / 2
            color: Theme.controlBackground
            FocusRing {
                shown: sortButton.visualFocus
                cornerRadius: parent.radius
            }
        }
        contentItem: RowLayout {
            spacing: 6
            Image {
                source: "image://symbol/" + (filter.sortOrder === "dateAscending" ? "arrow.up" : "arrow.down")
                        + "?color=" + filter.hex(Theme.primary)
                sourceSize: Qt.size(14, 14)
            }
            Label {
                visible: !filter.isCompact
                text: filter.sortOrder === "dateAscending" ? qsTr("Oldest First") : qsTr("Newest First")
            }
        }
        onClicked: filter.sortToggled()
    }
}
