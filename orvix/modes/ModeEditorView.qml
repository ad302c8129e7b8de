import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Modes
import Orvix.Meetings

// "Edit Mode": the mode's instructions (the meeting mode's templates instead), its name and icon when it may be
// renamed, and its settings. Save and Back store the edits and leave once the store took them; a refused save
// keeps the page with every edit. Delete asks first.
ModePageFrame {
    id: page
    objectName: "modeEditorView"

    property string modeId
    readonly property ModeEditorModel editor: App.modeEditors.editor(modeId)
    signal closeRequested()

    title: qsTr("Edit Mode")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    Component.onDestruction: App.modeEditors.release(editor)
    onBackRequested: page.editor.handleBack()

    Connections {
        target: page.editor
        function onDismissed() { page.closeRequested() }
    }

    actions: [
        OrvixToolbarButton {
            objectName: "deleteModeButton"
            visible: page.editor.canDelete
            style: "destructive"
            text: qsTr("Delete")
            onClicked: deleteDialog.open()
        },
        OrvixToolbarButton {
            objectName: "saveModeButton"
            style: "primary"
            text: qsTr("Save")
            isEnabled: page.editor.canSave
            onClicked: page.editor.saveChanges()
        }
    ]

    Loader {
        Layout.fillWidth: true
        sourceComponent: page.editor.usesMeetingModeEditor ? meetingSection : instructionsSection
    }
    Component {
        id: instructionsSection
        ModeInstructionsSection {
            actionPrompt: page.editor.actionPrompt
            message: page.editor.actionPromptMessage
            onEdited: text => page.editor.actionPrompt = text
        }
    }
    Component {
        id: meetingSection
        MeetingModeEditorSection {}
    }
    Loader {
        Layout.fillWidth: true
        active: page.editor.canRename
        sourceComponent: ModeNameIconSection {
            name: page.editor.name
            icon: page.editor.icon
            message: page.editor.nameMessage
            onNameEdited: name => page.editor.name = name
            onIconChosen: icon => page.editor.icon = icon
        }
    }
    ModeSettingsSectionView {
        Layout.fillWidth: true
        section: page.editor.section
    }

    OrvixAlertDialog {
        id: deleteDialog
        objectName: "deleteModeDialog"
        title: qsTr("Delete Mode")
        message: qsTr("Are you sure you want to delete '%1'? This action cannot be undone.").arg(page.editor.storedName)
        acceptText: qsTr("Delete")
        acceptStyle: "destructive"
        acceptButton.objectName: "confirmDeleteMode"
        rejectText: qsTr("Cancel")
        onAccepted: page.editor.deleteMode()
    }
}
