import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The card of a mode's output instructions: what the transcription is to become. It edits the screen's text
// only; the screen trims it and makes it the prompt of the mode's tool when it saves.
ColumnLayout {
    id: instructions
    objectName: "modeInstructionsSection"

    property string actionPrompt
    property string message
    signal edited(string text)

    spacing: 16

    RowLayout {
        spacing: 8
        Image {
            source: "image://symbol/sparkles?color=" + String(Theme.primary).replace("#", "")
            sourceSize: Qt.size(20, 20)
        }
        Text {
            text: qsTr("Output Instructions")
            font: Theme.title2Font
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: qsTr("Describe what you want your transcription to become.")
            wrapMode: Text.Wrap
            font: Theme.calloutFont
            color: Theme.secondary
        }
        OrvixButton {
            objectName: "clearInstructionsButton"
            style: "destructiveSecondary"
            text: qsTr("Clear")
            isEnabled: instructions.actionPrompt.length > 0
            opacity: instructions.actionPrompt.length > 0 ? 1 : 0
            onClicked: instructions.edited("")
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.max(180, editor.implicitHeight) + 24
        radius: 10
        color: Theme.sectionBackground
        border.width: 1
        border.color: Theme.sectionBorder

        Rectangle {
            anchors.fill: parent
            anchors.margins: 12
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.1)
            border.width: 1
            border.color: Theme.sectionBorder
            FocusRing {
                shown: editor.activeFocus
                cornerRadius: 8
            }
            TextArea {
                id: editor
                objectName: "modeInstructionsEditor"
                anchors.fill: parent
                padding: 12
                wrapMode: TextEdit.Wrap
                font.pixelSize: 16
                color: Theme.primary
                background: null
                text: instructions.actionPrompt
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Output Instructions")
                Component.onCompleted: App.stopClipboardQuestions(editor)
                onTextChanged: if (text !== instructions.actionPrompt) instructions.edited(text)
            }
            Text {
                visible: instructions.actionPrompt.length === 0
                x: 16
                y: 12
                text: qsTr("Turn this into a task list.")
                font.pixelSize: 16
                color: Theme.secondary
            }
        }
    }
    Text {
        Layout.fillWidth: true
        visible: text.length > 0
        text: instructions.message
        wrapMode: Text.Wrap
        font: Theme.captionFont
        color: Theme.red
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
