import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// A text of a vocabulary row that a click edits in place: Return commits (the caller answers whether it took
// the text, else `problem` says why and the field stays), Escape cancels; moving the focus away leaves the edit
// open.
Item {
    id: cell

    property string text
    property string placeholder
    property string accessibleName
    property string problem
    property bool isEditing: false
    // Asks the caller to store `edited`; true ends the edit.
    property var commit: function(edited) { return true }

    implicitWidth: isEditing ? field.implicitWidth : label.implicitWidth + 16
    implicitHeight: isEditing ? field.implicitHeight + (problemLabel.visible ? problemLabel.implicitHeight : 0)
                              : label.implicitHeight + 8

    function startEditing() {
        field.text = cell.text
        problem = ""
        isEditing = true
        focusDelay.restart()
    }
    function cancelEditing() {
        field.text = ""
        problem = ""
        isEditing = false
    }

    Timer {
        id: focusDelay
        interval: 100
        onTriggered: field.forceActiveFocus()
    }

    Rectangle {
        visible: !cell.isEditing
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.1)
    }
    Label {
        id: label
        visible: !cell.isEditing
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 16
        text: cell.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.bodyFont
        color: Theme.primary
    }
    Item {
        visible: !cell.isEditing
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: cell.accessibleName
        Accessible.onPressAction: cell.startEditing()
        Keys.onReturnPressed: cell.startEditing()
        TapHandler {
            onTapped: cell.startEditing()
        }
    }

    OrvixTextField {
        id: field
        visible: cell.isEditing
        width: parent.width
        placeholderText: cell.placeholder
        Accessible.name: cell.placeholder
        onAccepted: {
            if (cell.commit(text)) {
                cell.problem = ""
                cell.isEditing = false
            }
        }
        Keys.onEscapePressed: event => {
            cell.cancelEditing()
            event.accepted = true
        }
        onTextEdited: cell.problem = ""
        Component.onCompleted: App.stopClipboardQuestions(field)
    }
    Label {
        id: problemLabel
        visible: cell.isEditing && cell.problem !== ""
        anchors.top: field.bottom
        text: cell.problem
        font: Theme.captionFont
        color: Theme.red
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
