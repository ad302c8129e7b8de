import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Modes

// "Create New Mode": instructions, name and icon, and the mode's settings; Create stores the mode and leaves,
// Back leaves with nothing stored. The form's model comes from App.modeEditors and goes back with the page.
ModePageFrame {
    id: page
    objectName: "createModeView"

    readonly property CreateModeModel form: App.modeEditors.createForm()
    signal closeRequested()

    title: qsTr("Create New Mode")
    Accessible.role: Accessible.Pane
    Accessible.name: title
    Component.onCompleted: form.appeared()
    Component.onDestruction: App.modeEditors.release(form)
    onBackRequested: page.closeRequested()

    Connections {
        target: page.form
        function onCreated() { page.closeRequested() }
    }

    actions: [
        OrvixToolbarButton {
            objectName: "createModeSubmit"
            style: "primary"
            text: qsTr("Create")
            isEnabled: page.form.canCreate
            onClicked: page.form.createMode()
        }
    ]

    ModeInstructionsSection {
        Layout.fillWidth: true
        actionPrompt: page.form.actionPrompt
        message: page.form.actionPromptMessage
        onEdited: text => page.form.actionPrompt = text
    }
    ModeNameIconSection {
        name: page.form.name
        icon: page.form.icon
        message: page.form.name.length > 0 ? page.form.nameMessage : ""
        onNameEdited: name => page.form.name = name
        onIconChosen: icon => page.form.icon = icon
    }
    ModeSettingsSectionView {
        Layout.fillWidth: true
        section: page.form.section
    }
}
