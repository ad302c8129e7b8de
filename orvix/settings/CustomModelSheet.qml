import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The sheet that adds or edits an OpenAI-compatible model: its fields, the connection test, Cancel and Save.
// A refused save keeps the sheet open with the reasons at the fields; the typed text stays.
Popup {
    id: sheet
    objectName: "customModelSheet"

    readonly property var model: App.aiSettings
    readonly property var form: model.form
    readonly property var errors: model.formErrors

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onClosed: model.cancelForm()

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }

    component FormField: ColumnLayout {
        id: formField
        property string label
        property string field
        property string placeholder
        property string error
        property bool secret: false
        Layout.fillWidth: true
        spacing: 4
        Text {
            text: formField.label
            font: Theme.subheadlineFont
            color: Theme.secondary
        }
        OrvixTextField {
            id: input
            objectName: "customModelField " + formField.field
            Layout.fillWidth: true
            placeholderText: formField.placeholder
            echoMode: formField.secret ? TextInput.Password : TextInput.Normal
            text: sheet.form[formField.field] || ""
            Accessible.role: Accessible.EditableText
            Accessible.name: formField.label
            Component.onCompleted: App.stopClipboardQuestions(input)
            onTextEdited: sheet.model.setFormField(formField.field, text)
        }
        Text {
            visible: text.length > 0
            text: formField.error
            font: Theme.captionFont
            color: Theme.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            text: sheet.model.isEditingForm ? qsTr("Edit OpenAI-Compatible Model") : qsTr("Add OpenAI-Compatible Model")
            font: Theme.title3Font
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        FormField {
            label: qsTr("Model ID")
            field: "modelId"
            placeholder: qsTr("Model ID")
            error: sheet.errors.modelId || ""
        }
        FormField {
            label: qsTr("Base URL")
            field: "baseURL"
            placeholder: "https://api.example.com/v1"
            error: sheet.errors.baseURL || ""
        }
        FormField {
            label: qsTr("Display Name")
            field: "name"
            placeholder: qsTr("Display name (optional)")
            error: sheet.errors.name || ""
        }
        FormField {
            label: qsTr("API Token")
            field: "apiKey"
            placeholder: qsTr("API token (optional)")
            secret: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Use custom auth header")
                isOn: sheet.form.usesAuthHeader === true
                onToggled: on => sheet.model.setFormField("usesAuthHeader", on)
            }
            Text {
                text: qsTr("Optional. Enable to set a header name.")
                font: Theme.caption2Font
                color: Theme.secondary
            }
            FormField {
                visible: sheet.form.usesAuthHeader === true
                label: qsTr("Auth Header Name")
                field: "headerName"
                placeholder: qsTr("Authorization header name (optional)")
                error: sheet.errors.headerName || ""
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            OrvixButton {
                objectName: "customModelTest"
                style: "secondary"
                text: sheet.model.isTestingConnection ? qsTr("Testing...") : qsTr("Test")
                isEnabled: sheet.model.canSubmitForm && !sheet.model.isTestingConnection
                onClicked: sheet.model.testConnection()
            }
            Text {
                objectName: "customModelTestStatus"
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.model.testStatus.message || ""
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: sheet.model.testStatus.isSuccess ? Theme.green : Theme.red
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: sheet.errors.form || ""
            wrapMode: Text.Wrap
            font: Theme.captionFont
            color: Theme.red
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            OrvixButton {
                style: "tertiary"
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            OrvixButton {
                objectName: "customModelSave"
                style: "primary"
                text: qsTr("Save")
                isEnabled: sheet.model.canSubmitForm
                onClicked: {
                    if (sheet.model.saveForm())
                        sheet.close()
                }
            }
        }
    }
}
