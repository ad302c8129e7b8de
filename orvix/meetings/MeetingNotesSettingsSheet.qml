import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// One meeting's type and scratch notes, for the next regeneration of its notes. The picker and the editor
// change the sheet's own copies; Save hands them to the page, Cancel drops them.
Dialog {
    id: sheet
    objectName: "meetingNotesSettingsSheet"
    // The meeting page's model; the sheet's own model is made afresh each time it opens.
    required property var page
    property var settings: null

    function show() {
        settings = page.makeNotesSettings()
        if (settings)
            open()
    }
    function save() {
        if (settings && settings.save())
            close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 460
    height: 360
    modal: true
    Overlay.modal: ModalDim {}
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // The keyboard goes with the sheet, to its first control, and back to the page when it closes.
    focus: true
    onOpened: typePicker.forceActiveFocus()
    title: qsTr("Meeting Note Settings")

    background: Rectangle {
        color: Theme.windowBackground
        radius: 10
        border.color: Theme.sectionBorder
    }
    header: Label {
        text: sheet.title
        font: Theme.headlineFont
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
        topPadding: 14
    }

    contentItem: ColumnLayout {
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: qsTr("Meeting Type")
                font: Theme.headlineFont
                color: Theme.primary
            }
            OrvixComboBox {
                id: typePicker
                objectName: "meetingNotesTypePicker"
                Layout.fillWidth: true
                model: sheet.settings ? sheet.settings.meetingTypes : []
                textRole: "name"
                valueRole: "id"
                currentIndex: sheet.settings ? sheet.settings.selectedIndex : -1
                displayText: currentIndex >= 0 ? currentText : ""
                Accessible.role: Accessible.ComboBox
                Accessible.name: qsTr("Meeting Type")
                onActivated: index => sheet.settings.selectedMeetingTypeId = sheet.settings.meetingTypes[index].id
                Component.onCompleted: App.stopClipboardQuestions(typePicker)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            Label {
                text: qsTr("Scratch Notes")
                font: Theme.headlineFont
                color: Theme.primary
            }
            OrvixScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 120
                background: Rectangle {
                    radius: 10
                    color: Qt.alpha(Theme.secondary, 0.08)
                    FocusRing {
                        shown: notesEditor.activeFocus
                        cornerRadius: 10
                    }
                }
                TextArea {
                    id: notesEditor
                    objectName: "meetingNotesScratchEditor"
                    padding: 8
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.bodyFont
                    color: Theme.primary
                    background: null
                    text: sheet.settings ? sheet.settings.scratchNotesDraft : ""
                    Accessible.name: qsTr("Scratch Notes")
                    Component.onCompleted: App.stopClipboardQuestions(notesEditor)
                    onTextChanged: if (sheet.settings && text !== sheet.settings.scratchNotesDraft)
                                       sheet.settings.scratchNotesDraft = text
                }
            }
            Label {
                objectName: "meetingNotesValidation"
                Layout.fillWidth: true
                visible: text !== ""
                text: sheet.settings ? sheet.settings.validationMessage : ""
                font: Theme.calloutFont
                color: Theme.red
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                visible: !sheet.settings || sheet.settings.validationMessage === ""
                text: qsTr("These notes are included the next time meeting notes are regenerated.")
                font: Theme.calloutFont
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        OrvixButton {
            objectName: "meetingNotesCancel"
            Layout.bottomMargin: 14
            style: "tertiary"
            text: qsTr("Cancel")
            onClicked: sheet.close()
        }
        OrvixButton {
            objectName: "meetingNotesSave"
            Layout.rightMargin: 16
            Layout.bottomMargin: 14
            style: "primary"
            text: qsTr("Save")
            isEnabled: sheet.settings !== null && sheet.settings.canSave
            onClicked: sheet.save()
        }
    }
    // Return saves, except inside the notes, where it starts a new line.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && !notesEditor.activeFocus && sheet.settings !== null && sheet.settings.canSave
        onActivated: sheet.save()
    }
    onClosed: settings = null
}
