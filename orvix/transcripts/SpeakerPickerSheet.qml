import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// Gives one segment another speaker, renames speakers in place, or adds a speaker and gives it the segment.
// Choosing and adding save and close; a rename is saved as it is typed (an emptied field keeps the stored name
// and says why).
Dialog {
    id: sheet
    objectName: "speakerPickerSheet"
    required property SpeakerEditingModel editing
    property string segmentId
    property var rows: []

    function show(id) {
        segmentId = id
        rows = editing.pickerRows(id)
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    Overlay.modal: ModalDim {}
    padding: 16
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Change Speaker")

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
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: qsTr("Select a speaker or edit names.")
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            visible: sheet.rows.length === 0
            text: qsTr("No speakers available yet.")
            font: Theme.calloutFont
            color: Theme.secondary
        }
        OrvixScrollView {
            id: pickerScroll
            visible: sheet.rows.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(240, pickerColumn.implicitHeight)
            clip: true
            ColumnLayout {
                id: pickerColumn
                width: pickerScroll.availableWidth
                spacing: 8
                Repeater {
                    model: sheet.rows
                    delegate: RowLayout {
                        id: pickerRow
                        required property var modelData
                        property string refusal: ""
                        Layout.fillWidth: true
                        spacing: 10
                        Item {
                            implicitWidth: 30
                            implicitHeight: 30
                            activeFocusOnTab: true
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: pickerRow.modelData.name
                            Accessible.checkable: true
                            Accessible.checked: pickerRow.modelData.isCurrent
                            Accessible.onPressAction: choose()
                            function choose() {
                                if (sheet.editing.chooseSpeaker(sheet.segmentId, pickerRow.modelData.id))
                                    sheet.close()
                            }
                            Image {
                                anchors.centerIn: parent
                                source: "image://symbol/" + (pickerRow.modelData.isCurrent ? "checkmark.circle.fill"
                                                                                           : "circle")
                                        + "?color=" + String(pickerRow.modelData.isCurrent ? Theme.accent
                                                                                           : Theme.secondary).replace("#", "")
                                sourceSize: Qt.size(18, 18)
                            }
                            TapHandler { onTapped: parent.choose() }
                        }
                        Rectangle {
                            width: 10
                            height: 10
                            radius: 5
                            color: pickerRow.modelData.color
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            OrvixTextField {
                                id: nameField
                                Layout.fillWidth: true
                                text: pickerRow.modelData.name
                                placeholderText: qsTr("Speaker name")
                                maximumLength: 100
                                Accessible.name: qsTr("Name of %1").arg(pickerRow.modelData.name)
                                Component.onCompleted: App.stopClipboardQuestions(nameField)
                                onTextEdited: pickerRow.refusal = sheet.editing.renameSpeaker(pickerRow.modelData.id, text)
                            }
                            Label {
                                visible: pickerRow.refusal !== ""
                                text: pickerRow.refusal
                                font: Theme.captionFont
                                color: Theme.red
                            }
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        OrvixButton {
            objectName: "speakerPickerCancel"
            style: "tertiary"
            text: qsTr("Cancel")
            onClicked: sheet.close()
        }
        OrvixButton {
            objectName: "speakerPickerAdd"
            Layout.rightMargin: 16
            Layout.bottomMargin: 14
            style: "primary"
            text: qsTr("Add Speaker")
            onClicked: if (sheet.editing.addSpeaker(sheet.segmentId)) sheet.close()
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible
        onActivated: if (sheet.editing.addSpeaker(sheet.segmentId)) sheet.close()
    }
}
