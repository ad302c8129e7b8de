import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// A provider's key: a password field that reports every edit (a paste as such, to be checked at once), the
// mask in place of a stored key, the check's progress and result, and a button that clears the stored key.
ColumnLayout {
    id: keyField

    // "llm" or "transcription": which block's provider the key belongs to.
    property string kind
    property var row: ({})
    readonly property string mask: "\u2022".repeat(16)

    spacing: 6

    function sync() {
        const shown = row.text === mask ? "" : (row.text || "")
        if (field.text !== shown)
            field.text = shown
    }
    onRowChanged: sync()

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: qsTr("%1 API Key").arg(keyField.row.providerName || "")
            font: Theme.subheadlineFont
            color: Theme.secondary
        }
        Item {
            implicitWidth: linkRow.implicitWidth
            implicitHeight: linkRow.implicitHeight
            activeFocusOnTab: true
            Accessible.role: Accessible.Link
            Accessible.name: keyField.row.keyPageTitle || ""
            Accessible.onPressAction: App.aiSettings.openKeyPage(keyField.kind)
            Keys.onSpacePressed: App.aiSettings.openKeyPage(keyField.kind)
            RowLayout {
                id: linkRow
                spacing: 4
                Text {
                    text: keyField.row.keyPageTitle || ""
                    font: Theme.captionFont
                    color: Theme.accent
                }
                Image {
                    source: "image://symbol/link?color=" + Theme.accent.toString().substring(1)
                    sourceSize: Qt.size(11, 11)
                }
            }
            TapHandler {
                onTapped: App.aiSettings.openKeyPage(keyField.kind)
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        OrvixTextField {
            id: field
            objectName: "apiKeyField " + keyField.kind
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: keyField.row.hasStoredKey ? keyField.mask : (keyField.row.placeholder || "")
            Accessible.role: Accessible.EditableText
            Accessible.name: qsTr("%1 API key").arg(keyField.row.providerName || "")
            property string previous: ""
            Component.onCompleted: App.stopClipboardQuestions(field)
            onTextEdited: {
                // A text that grew by more than one character at once came in one paste.
                const pasted = text.length - previous.length > 1
                previous = text
                App.aiSettings.editKey(keyField.kind, text, pasted)
            }
            onTextChanged: if (!activeFocus) previous = text
        }
        OrvixBusyIndicator {
            visible: keyField.row.isValidating === true
            running: visible
            implicitWidth: 20
            implicitHeight: 20
            Accessible.name: qsTr("Checking the key")
        }
        OrvixButton {
            objectName: "apiKeyRetry " + keyField.kind
            visible: keyField.row.offersRetry === true
            style: "secondary"
            text: qsTr("Try Again")
            onClicked: App.aiSettings.retryKey(keyField.kind)
        }
        OrvixButton {
            objectName: "apiKeyClear " + keyField.kind
            visible: keyField.row.hasStoredKey === true
            style: "destructiveSecondary"
            text: qsTr("Clear")
            onClicked: App.aiSettings.clearKey(keyField.kind)
        }
    }
    Text {
        objectName: "apiKeyStatus " + keyField.kind
        visible: text.length > 0
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: keyField.row.statusText || ""
        font: Theme.captionFont
        color: keyField.row.status === "valid" ? Theme.green : Theme.red
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        visible: text.length > 0
        text: keyField.row.note || ""
        font: Theme.captionFont
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
