import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The sheet that adds models from the providers' own lists: a search, the models with a tick each (those
// already configured ticked and fixed), the load's progress, and Confirm, which adds every ticked model that is
// not configured yet, whether the search shows it or not.
Popup {
    id: sheet
    objectName: "modelPickerSheet"

    readonly property var model: App.aiSettings

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: Math.min(560, parent ? parent.height - 40 : 560)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onClosed: model.closeModelPicker()

    background: Rectangle {
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.sectionBorder
    }

    contentItem: ColumnLayout {
        spacing: 12

        Text {
            text: sheet.model.pickerKind === "transcription" ? qsTr("Add Voice Models") : qsTr("Add AI Models")
            font: Theme.title3Font
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: sheet.model.pickerKind === "transcription" ? qsTr("Select models to use for transcription.")
                                                             : qsTr("Select models to use for AI enhancements.")
            wrapMode: Text.Wrap
            font: Theme.subheadlineFont
            color: Theme.secondary
        }
        OrvixTextField {
            id: search
            objectName: "modelPickerSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search models...")
            text: sheet.model.pickerSearch
            Accessible.role: Accessible.EditableText
            Accessible.name: qsTr("Search models")
            Component.onCompleted: App.stopClipboardQuestions(search)
            onTextEdited: sheet.model.pickerSearch = text
        }
        RowLayout {
            visible: sheet.model.pickerContent === "list" && sheet.model.pickerMessage.length > 0
            spacing: 6
            OrvixBusyIndicator {
                visible: sheet.model.pickerPhase === "loading" || sheet.model.pickerPhase === "partial"
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                objectName: "modelPickerStatus"
                text: sheet.model.pickerMessage
                font: Theme.captionFont
                color: sheet.model.pickerPhase === "failed" ? Theme.red : Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        // Nothing to list: still loading, the load failed, or every model is configured already (or the
        // search matches none).
        ColumnLayout {
            objectName: "modelPickerEmptyState"
            visible: sheet.model.pickerContent !== "list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            Item { Layout.fillHeight: true }
            OrvixBusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: sheet.model.pickerContent === "loading"
                running: visible
                implicitWidth: 48
                implicitHeight: 48
            }
            Image {
                Layout.alignment: Qt.AlignHCenter
                visible: sheet.model.pickerContent === "failed" || sheet.model.pickerContent === "allConfigured"
                source: sheet.model.pickerContent === "failed"
                        ? Theme.symbolSource("exclamationmark.triangle.fill", Theme.symbolTint(Theme.orange), "regular")
                        : Theme.symbolSource("checkmark.circle.fill", Theme.symbolTint(Theme.green), "regular")
                sourceSize: Qt.size(34, 34)
            }
            Text {
                objectName: "modelPickerEmptyText"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.model.pickerContent === "loading" ? qsTr("Loading models...")
                      : sheet.model.pickerContent === "failed"
                        ? (sheet.model.pickerMessage.length > 0 ? sheet.model.pickerMessage
                                                                : qsTr("Could not load models."))
                        : qsTr("All available models are already configured")
                font: Theme.headlineFont
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
        }
        ListView {
            id: list
            objectName: "modelPickerList"
            visible: sheet.model.pickerContent === "list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.model.pickerRows
            spacing: 2
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Models")
            // Up and Down move from model to model, Home and End to the first and last; Space and Return tick.
            ListKeyNavigation {
                id: pickerKeys
                view: list
            }
            delegate: OrvixCheckBox {
                required property var modelData
                required property int index
                width: list.width
                Keys.onPressed: event => pickerKeys.handle(event, index)
                // Inside the row: the list clips at its sides.
                ringGap: -2
                text: modelData.name + "  \u00b7  " + modelData.provider
                checked: modelData.ticked
                enabled: !modelData.configured
                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.name
                onToggled: {
                    sheet.model.togglePickerModel(modelData.identity)
                    checked = Qt.binding(() => modelData.ticked)
                }
            }
        }
        Text {
            id: saveFailure
            Layout.fillWidth: true
            visible: false
            text: qsTr("The models could not be saved.")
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
                objectName: "modelPickerConfirm"
                style: "primary"
                text: sheet.model.pickerTickedCount > 0 ? qsTr("Confirm") : qsTr("Select Model")
                isEnabled: sheet.model.pickerTickedCount > 0
                onClicked: {
                    saveFailure.visible = !sheet.model.confirmPicker()
                    if (!saveFailure.visible)
                        sheet.close()
                }
            }
        }
    }
}
