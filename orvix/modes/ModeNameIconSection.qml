import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// A mode's icon and name: the tile opens the symbol picker, the field edits the name. Both are the screen's
// values; a name that cannot be kept shows why under the field.
Rectangle {
    id: basicInfo
    objectName: "modeNameIconSection"

    property string name
    property string icon
    property string message
    signal nameEdited(string name)
    signal iconChosen(string icon)

    function hex(color) {
        return String(color).replace("#", "")
    }

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: Theme.sectionBackground
    border.width: 0.5
    border.color: Theme.sectionBorder

    RowLayout {
        id: row
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Item {
            id: tile
            objectName: "modeIconButton"
            implicitWidth: 32
            implicitHeight: 32
            Layout.alignment: Qt.AlignVCenter
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Click to choose an icon")
            Accessible.onPressAction: iconPopup.visible ? iconPopup.close() : iconPopup.open()
            HoverHandler { id: tileHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: iconPopup.visible ? iconPopup.close() : iconPopup.open() }
            Tooltip.delay: 0.6
            Tooltip.text: qsTr("Click to choose an icon")
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, tileHover.hovered ? 0.18 : 0.1)
                border.width: 1
                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, tileHover.hovered ? 0.45 : 0.3)
            }
            Image {
                anchors.centerIn: parent
                source: basicInfo.icon.length > 0
                        ? "image://symbol/" + basicInfo.icon + "?color=" + basicInfo.hex(Theme.accent)
                        : "image://symbol/photo.badge.plus?color=" + basicInfo.hex(Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6))
                sourceSize: basicInfo.icon.length > 0 ? Qt.size(16, 16) : Qt.size(12, 12)
            }
            Popup {
                id: iconPopup
                y: tile.height + 6
                padding: 0
                modal: false
                focus: true
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                contentItem: IconPicker {
                    icon: basicInfo.icon
                    onChosen: name => basicInfo.iconChosen(name)
                    onDismissed: iconPopup.close()
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 4
            Text {
                text: qsTr("Name")
                font: Theme.captionFont
                color: Theme.secondary
            }
            OrvixTextField {
                id: nameField
                objectName: "modeNameField"
                Layout.fillWidth: true
                placeholderText: "Enter mode name"
                text: basicInfo.name
                font.pixelSize: 16
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Name")
                Component.onCompleted: App.stopClipboardQuestions(nameField)
                onTextEdited: basicInfo.nameEdited(text)
            }
            Text {
                objectName: "modeNameMessage"
                Layout.fillWidth: true
                visible: text.length > 0
                text: basicInfo.message
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.red
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }
}
