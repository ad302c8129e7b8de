import QtQuick
import QtQuick.Controls
import OrvixUI

// The rounded prompt field with a round send button, where the user types a question for the assistant. It grows
// from one to six lines and scrolls beyond. Return submits whatever the field holds, blank too (the caller decides
// what a blank question does); Shift+Return breaks the line. The send button is off while the text is blank.
//
// Interface:
// - `text`: the caller's text; the field never assigns it: each edit comes as `textEdited(text)`, for the caller
//   to store (and bind back). It never clears it either.
// - `placeholder`: shown while the text is empty, and the field's accessible name.
// - `submit()`: Return in the field, or the send button.
// - `focusField()` gives the field the keyboard focus.
Rectangle {
    id: prompt

    property string text
    property string placeholder
    readonly property bool blank: PromptInputFieldRules.isBlank(text)
    readonly property bool empty: text.length === 0
    readonly property int maximumLines: 6

    signal submit()
    signal textEdited(string text)

    function focusField() {
        field.forceActiveFocus()
    }

    implicitWidth: 480
    implicitHeight: row.height + 20
    radius: 20
    color: Theme.dark ? Qt.rgba(0.17, 0.17, 0.18, 1) : Qt.rgba(0.955, 0.955, 0.965, 1)
    border.width: 1
    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
    FocusRing {
        shown: field.activeFocus
        cornerRadius: prompt.radius
    }

    Item {
        id: row
        x: 10
        y: 10
        width: prompt.width - 20
        height: Math.max(fieldArea.height, sendButton.height)

        Item {
            id: fieldArea
            objectName: "promptFieldArea"
            width: row.width - sendButton.width - 8
            height: scroller.height
            y: prompt.empty ? (row.height - height) / 2 : row.height - height

            Row {
                objectName: "promptPlaceholder"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                visible: prompt.empty
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "image://symbol/sparkles?color=" + Theme.secondary + "&weight=semibold"
                    sourceSize: Qt.size(15, 15)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: prompt.placeholder
                    font.pixelSize: 16
                    color: Theme.secondary
                    Accessible.ignored: true
                }
            }

            OrvixScrollView {
                id: scroller
                width: parent.width
                height: PromptInputFieldRules.fieldHeight(field.contentHeight, field.lineCount, prompt.maximumLines)
                    + field.topPadding + field.bottomPadding
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field
                    objectName: "promptField"
                    text: prompt.text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 16
                    color: Theme.primary
                    selectByMouse: true
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 9
                    bottomPadding: 9
                    background: null
                    Accessible.role: Accessible.EditableText
                    Accessible.name: prompt.placeholder
                    Component.onCompleted: PromptInputFieldRules.prepareField(field)
                    onTextChanged: if (text !== prompt.text) prompt.textEdited(text)
                    // Tab moves on rather than typing a tab, so the keyboard can leave the field.
                    Keys.onTabPressed: event => field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: event => field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    Keys.onPressed: event => {
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        event.accepted = true
                        if (PromptInputFieldRules.returnBreaksLine(event.modifiers)) {
                            field.remove(field.selectionStart, field.selectionEnd)
                            field.insert(field.cursorPosition, "\n")
                        } else {
                            prompt.submit()
                        }
                    }
                }
            }
        }

        AbstractButton {
            id: sendButton
            objectName: "promptSendButton"
            x: row.width - width
            y: prompt.empty ? (row.height - height) / 2 : row.height - height
            width: 30
            height: 30
            enabled: !prompt.blank
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Send")
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: prompt.submit()
            Keys.onSpacePressed: if (enabled) clicked()

            background: Item {
                CapsuleShadow {
                    anchors.fill: parent
                    shadowColor: PromptInputFieldRules.sendShadowColor(prompt.blank)
                    offsetY: 2
                    spread: 4
                }
                Rectangle {
                    objectName: "promptSendCircle"
                    anchors.fill: parent
                    radius: width / 2
                    color: PromptInputFieldRules.sendFillColor(prompt.blank, Theme.dark)
                    border.width: 1
                    border.color: PromptInputFieldRules.sendOutlineColor(prompt.blank, Theme.dark)
                }
            }
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    source: "image://symbol/arrow.up?color=" + PromptInputFieldRules.sendArrowColor(prompt.blank, Theme.dark)
                        + "&weight=semibold"
                    sourceSize: Qt.size(16, 16)
                }
            }
        }
    }
}
