import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// One speaker segment: the speaker's avatar and name (both open the speaker picker), the start time, the text
// (a click plays from the segment's start) and the edit button, which the row shows once the pointer has
// rested on it (the editing model decides which row, one at a time) or while it has the keyboard: it stays in
// the Tab order though it is not drawn, so that the keys reach it, open the editor with Return or Space and,
// while editing, save with it again; Escape in the editor gives the keyboard to that button, the editor and its
// draft staying open (an edit is left only by saving it). In selection mode a click anywhere toggles the row's selection, and the speaker buttons and the edit
// button are off.
Item {
    id: row

    required property var segment
    required property SpeakerEditingModel editing
    readonly property bool isSelectionMode: editing.isSelecting
    readonly property bool isSelected: segment.isSelected === true
    property bool isEditing: false
    readonly property bool isRowHovered: rowHover.hovered
    readonly property bool isSpeakerNameHovered: avatarHover.hovered || nameHover.hovered
    readonly property bool shouldShowEditButton: !isSelectionMode
                                                 && (isEditing || editButton.activeFocus
                                                     || (isRowHovered
                                                         && editing.activeEditButtonSegmentId === segment.id))
    readonly property color speakerColor: segment.speakerColor

    signal pickerRequested(string segmentId)

    function hex(c) { return String(c).replace("#", "") }

    function beginEdit() {
        editor.text = row.segment.text
        row.isEditing = true
        row.editing.beginEditing(row.segment.id)
        editor.forceActiveFocus()
    }

    // Out of the editor to its Save button, as by Tab so that its ring shows; the editor and its draft stay.
    function leaveEditor() {
        editButton.forceActiveFocus(Qt.TabFocusReason)
    }

    function saveEdit() {
        const text = editor.text
        row.isEditing = false
        editor.focus = false
        row.editing.endEditing(row.segment.id, row.isRowHovered)
        row.editing.saveSegmentText(row.segment.id, text)
    }

    // Entering selection mode saves an open edit first.
    onIsSelectionModeChanged: if (isSelectionMode && isEditing) saveEdit()

    implicitHeight: content.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: segment.speakerName + ", " + segment.start + ": " + segment.text
    Accessible.selectable: isSelectionMode
    Accessible.selected: isSelected
    Accessible.onPressAction: if (isSelectionMode) editing.toggleSelection(segment.id)

    HoverHandler {
        id: rowHover
        onHoveredChanged: hovered ? row.editing.rowHoverEntered(row.segment.id, row.isEditing)
                                  : row.editing.rowHoverExited(row.segment.id, row.isEditing)
    }
    TapHandler {
        enabled: row.isSelectionMode && !row.isEditing
        onTapped: row.editing.toggleSelection(row.segment.id)
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.5
        border.color: row.isSelectionMode && row.isSelected ? Qt.alpha(Theme.accent, 0.55) : "transparent"
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 4
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        Item {
            visible: row.isSelectionMode
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 6
            implicitWidth: 18
            implicitHeight: 18
            objectName: "segmentSelectionMark"
            activeFocusOnTab: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: qsTr("Select segment")
            Accessible.checkable: true
            Accessible.checked: row.isSelected
            Accessible.onPressAction: row.editing.toggleSelection(row.segment.id)
            Image {
                anchors.fill: parent
                source: "image://symbol/" + (row.isSelected ? "checkmark.circle.fill" : "circle") + "?color="
                        + row.hex(row.isSelected ? Theme.accent : Theme.secondary)
                sourceSize: Qt.size(18, 18)
            }
            // A tap here is the row's: its own handler toggles the selection once (two would undo each other).
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                spacing: 8
                // The avatar: the name's initial (an unnamed speaker's number) in a circle of the speaker's colour.
                Item {
                    id: avatar
                    objectName: "segmentAvatar"
                    implicitWidth: 32
                    implicitHeight: 32
                    enabled: !row.isSelectionMode
                    opacity: row.isSelectionMode ? 0.6 : 1.0
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Change speaker") + ": " + row.segment.speakerName
                    Accessible.onPressAction: row.pickerRequested(row.segment.id)
                    Tooltip.text: qsTr("Change speaker")
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        radius: 16
                        color: Theme.fillUnderWhite(row.speakerColor)
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: row.segment.avatarInitial !== ""
                        text: row.segment.avatarInitial
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Image {
                        anchors.centerIn: parent
                        visible: row.segment.avatarInitial === ""
                        source: "image://symbol/person.fill?color=ffffff"
                        sourceSize: Qt.size(18, 18)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        radius: 15
                        color: "transparent"
                        border.width: row.isSpeakerNameHovered ? 2 : 1
                        border.color: row.isSpeakerNameHovered ? Theme.accent
                                                               : Qt.alpha(Theme.secondary, Theme.dark ? 0.18 : 0.12)
                    }
                    HoverHandler { id: avatarHover }
                    TapHandler { onTapped: row.pickerRequested(row.segment.id) }
                }
                Label {
                    id: speakerName
                    objectName: "segmentSpeakerName"
                    text: row.segment.speakerName
                    font.pixelSize: 17
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    color: row.isSpeakerNameHovered ? Theme.accent : Theme.primary
                    enabled: !row.isSelectionMode
                    opacity: row.isSelectionMode ? 0.6 : 1.0
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Change speaker") + ": " + row.segment.speakerName
                    Accessible.onPressAction: row.pickerRequested(row.segment.id)
                    Tooltip.text: qsTr("Change speaker")
                    HoverHandler { id: nameHover }
                    TapHandler { onTapped: row.pickerRequested(row.segment.id) }
                }
                Label {
                    text: row.segment.start
                    font.pixelSize: 15
                    color: Theme.secondary
                }
                // The edit button: "Edit", or "Save" while editing.
                Item {
                    id: editButton
                    objectName: "segmentEditButton"
                    implicitWidth: editLabel.implicitWidth + 16
                    implicitHeight: editLabel.implicitHeight + 8
                    opacity: row.shouldShowEditButton ? 1 : 0
                    // Shown or not, the button is in the Tab order (an item that is not visible cannot take the
                    // keyboard); the pointer reaches it only while it shows.
                    visible: !row.isSelectionMode
                    activeFocusOnTab: true
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    Keys.onReturnPressed: editButton.activate()
                    Keys.onEnterPressed: editButton.activate()
                    Keys.onSpacePressed: editButton.activate()
                    Accessible.role: Accessible.Button
                    Accessible.name: row.isEditing ? qsTr("Save") : qsTr("Edit")
                    Accessible.ignored: !row.shouldShowEditButton
                    Accessible.onPressAction: editButton.activate()
                    function activate() {
                        if (row.isSelectionMode)
                            return
                        if (row.isEditing)
                            row.saveEdit()
                        else
                            row.beginEdit()
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: editHover.hovered ? Qt.alpha(row.speakerColor, 0.12) : "transparent"
                    }
                    RowLayout {
                        id: editLabel
                        anchors.centerIn: parent
                        spacing: 6
                        Image {
                            source: "image://symbol/" + (row.isEditing ? "checkmark" : "pencil") + "?color="
                                    + row.hex(Theme.primary)
                            sourceSize: Qt.size(12, 12)
                        }
                        Label {
                            text: row.isEditing ? qsTr("Save") : qsTr("Edit")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                    HoverHandler { id: editHover }
                    TapHandler {
                        enabled: row.shouldShowEditButton
                        onTapped: editButton.activate()
                    }
                    FocusRing {
                        shown: editButton.activeFocus
                        cornerRadius: 6
                    }
                }
                Item { Layout.fillWidth: true }
            }

            TextArea {
                id: editor
                objectName: "segmentEditor"
                visible: row.isEditing
                Layout.fillWidth: true
                Layout.leftMargin: 40
                font.pixelSize: 17
                color: Theme.primary
                wrapMode: TextEdit.Wrap
                background: Item {
                    FocusRing {
                        shown: editor.activeFocus
                        cornerRadius: 4
                    }
                }
                Accessible.name: qsTr("Segment text")
                Component.onCompleted: App.stopClipboardQuestions(editor)
                // Escape here leaves the editor for its Save button, not the page under it.
                Keys.onEscapePressed: row.leaveEditor()
            }
            Label {
                id: bodyText
                objectName: "segmentText"
                visible: !row.isEditing
                Layout.fillWidth: true
                Layout.leftMargin: 40
                text: row.segment.text
                font.pixelSize: 17
                color: Theme.primary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                TapHandler {
                    enabled: !row.isSelectionMode
                    onTapped: row.editing.play(row.segment.id)
                }
            }
        }
    }
}
