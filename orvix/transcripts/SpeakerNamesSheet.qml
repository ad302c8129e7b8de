import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// Names the speakers diarization found in one transcript. The fields edit a draft; Save Changes writes the
// names (an emptied field keeps the speaker's current name), Reset All puts every key back into the draft,
// and Cancel leaves the stored names as they are.
Dialog {
    id: sheet
    objectName: "speakerNamesSheet"
    required property SpeakerEditingModel editing

    function show() {
        editing.openNames()
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 400
    height: Math.min(600, Math.max(400, implicitHeight))
    modal: true
    Overlay.modal: ModalDim {}
    padding: 16
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Edit Speaker Names")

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
            text: qsTr("Assign names to speakers identified in the transcript.")
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        OrvixScrollView {
            id: namesScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ColumnLayout {
                width: namesScroll.availableWidth
                spacing: 16
                Repeater {
                    model: sheet.editing.nameRows
                    delegate: Rectangle {
                        id: nameRow
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: rowContent.implicitHeight + 16
                        radius: 8
                        color: Qt.alpha(modelData.color, 0.1)
                        RowLayout {
                            id: rowContent
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 16
                            Rectangle {
                                width: 32
                                height: 32
                                radius: 16
                                // Dark enough in its hue for the white letter.
                                color: Theme.fillUnderWhite(nameRow.modelData.color)
                                Label {
                                    objectName: "speakerNameInitial"
                                    anchors.centerIn: parent
                                    text: nameRow.modelData.initial
                                    color: "white"
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                                // A name with no letter to show (digits, a sign) gets the person, as in the segments.
                                Image {
                                    anchors.centerIn: parent
                                    visible: nameRow.modelData.initial === ""
                                    source: "image://symbol/person.fill?color=ffffff"
                                    sourceSize: Qt.size(16, 16)
                                }
                            }
                            ColumnLayout {
                                spacing: 4
                                Label {
                                    text: qsTr("Speaker ID: ") + nameRow.modelData.key
                                    font: Theme.captionFont
                                    color: Theme.secondary
                                }
                                Label {
                                    text: nameRow.modelData.wordCount + qsTr(" words")
                                    font: Theme.caption2Font
                                    color: Theme.secondary
                                }
                            }
                            Item { Layout.fillWidth: true }
                            ColumnLayout {
                                spacing: 2
                                OrvixTextField {
                                    id: nameField
                                    objectName: "speakerNameField"
                                    Layout.preferredWidth: 150
                                    text: nameRow.modelData.name
                                    placeholderText: qsTr("Speaker Name")
                                    maximumLength: 100
                                    Accessible.name: qsTr("Name of %1").arg(nameRow.modelData.key)
                                    Component.onCompleted: App.stopClipboardQuestions(nameField)
                                    onTextEdited: sheet.editing.setName(nameRow.modelData.key, text)
                                }
                                Label {
                                    visible: nameField.text === ""
                                    text: qsTr("Keeps its current name")
                                    font: Theme.caption2Font
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        OrvixButton {
            objectName: "speakerNamesReset"
            Layout.leftMargin: 16
            Layout.bottomMargin: 14
            style: "secondary"
            text: qsTr("Reset All")
            isEnabled: sheet.editing.canSaveNames
            onClicked: sheet.editing.resetAllNames()
        }
        Item { Layout.fillWidth: true }
        OrvixButton {
            objectName: "speakerNamesCancel"
            Layout.bottomMargin: 14
            style: "tertiary"
            text: qsTr("Cancel")
            onClicked: sheet.close()
        }
        OrvixButton {
            objectName: "speakerNamesSave"
            Layout.rightMargin: 16
            Layout.bottomMargin: 14
            style: "primary"
            text: qsTr("Save Changes")
            isEnabled: sheet.editing.canSaveNames
            onClicked: if (sheet.editing.saveNames()) sheet.close()
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && sheet.editing.canSaveNames
        onActivated: if (sheet.editing.saveNames()) sheet.close()
    }
}
