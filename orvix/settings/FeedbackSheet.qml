import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The feedback sheet: a message, an optional contact address, and Send.
Popup {
    id: sheet
    objectName: "feedbackSheet"
    readonly property var model: App.settings.feedback

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: Math.max(560, implicitHeight)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    padding: 32
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: model.open()

    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.close() }
    }

    background: Rectangle {
        radius: 12
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.windowBackground }
            GradientStop { position: 1; color: Theme.controlBackground }
        }
        border.color: Theme.sectionBorder
    }

    contentItem: ColumnLayout {
        spacing: 24
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Send Feedback")

        OrvixButton {
            objectName: "feedbackClose"
            Layout.alignment: Qt.AlignRight
            style: "secondary"
            text: qsTr("Close")
            onClicked: sheet.close()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "image://symbol/paperplane.fill?color=" + String(Theme.accent).slice(1)
                sourceSize: Qt.size(44, 44)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Send Feedback")
                font: Theme.title2Font
                color: Theme.primary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.model.isConfigured ? qsTr("Share a quick note, a bug, or a feature idea. We read every message.")
                                               : qsTr("Sending feedback is not configured.")
                font: Theme.calloutFont
                color: Theme.secondary
            }
        }

        OrvixScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            background: Rectangle {
                radius: 10
                color: Theme.controlBackground
                border.color: Qt.alpha(Theme.primary, 0.08)
                FocusRing {
                    shown: messageField.activeFocus
                    cornerRadius: 10
                }
            }
            TextArea {
                id: messageField
                objectName: "feedbackMessage"
                padding: 16
                wrapMode: TextEdit.Wrap
                placeholderText: qsTr("Tell us what happened, or what you wish existed...")
                text: sheet.model.message
                background: null
                Accessible.name: qsTr("Message")
                Component.onCompleted: App.stopClipboardQuestions(messageField)
                onTextChanged: if (text !== sheet.model.message) sheet.model.message = text
            }
        }
        Text {
            visible: sheet.model.messageProblem !== ""
            Layout.fillWidth: true
            text: sheet.model.messageProblem
            wrapMode: Text.Wrap
            font: Theme.calloutFont
            color: Theme.red
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Email (optional)")
                font: Theme.calloutFont
                color: Theme.secondary
            }
            OrvixTextField {
                id: emailField
                objectName: "feedbackEmail"
                Layout.fillWidth: true
                text: sheet.model.email
                inputMethodHints: Qt.ImhEmailCharactersOnly
                Accessible.name: qsTr("Email (optional)")
                Component.onCompleted: App.stopClipboardQuestions(emailField)
                onTextEdited: sheet.model.email = text
            }
            Text {
                visible: sheet.model.emailProblem !== ""
                text: sheet.model.emailProblem
                font: Theme.calloutFont
                color: Theme.red
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "feedbackStatus"
                visible: text !== ""
                Layout.fillWidth: true
                text: sheet.model.statusText
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: sheet.model.sendState === "sent" ? Theme.green : Theme.red
            }
            OrvixButton {
                objectName: "feedbackSend"
                Layout.fillWidth: true
                fullWidth: true
                style: "accent"
                isEnabled: sheet.model.canSend
                text: sheet.model.sendState === "sending" ? qsTr("Sending...") : qsTr("Send Feedback")
                onClicked: sheet.model.send()
            }
        }
    }

}
