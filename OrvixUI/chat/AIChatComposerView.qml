import QtQuick
import QtQuick.Controls
import OrvixUI

// The text input of the chat views: a field growing from one to three lines with a round send button at its
// trailing edge. Return sends, Shift+Return breaks the line; blank text is never sent, and while an answer is
// being requested nothing is sent and typing is refused. While the text is over `maximumLength`, "Question too
// long" shows under the field and a send sends nothing; the text stays.
//
// Interface:
// - `placeholder`, `fontSize`, `isSending`, `maximumLength` (characters; 0 for no limit).
// - `text`: the caller's text; the composer never assigns it: each edit of the user comes as `textEdited(text)`,
//   for the caller to store (and bind back).
// - `containerStyle` (`AIChatComposerView.Plain` or `AIChatComposerView.FloatingGlass`), `density`
//   (`AIChatComposerView.Regular` or `AIChatComposerView.Compact`).
// - `send()`: the user sent; the caller reads (and clears) its own text.
// - `composerFocused`: the field has the keyboard focus; `focusComposer()` gives it the focus unless sending.
Item {
    id: composer

    enum ContainerStyle { Plain, FloatingGlass }
    enum Density { Regular, Compact }

    property string placeholder
    property string text
    property bool isSending: false
    property real fontSize: 13
    property int containerStyle: AIChatComposerView.Plain
    property int density: AIChatComposerView.Regular
    property int maximumLength: 0
    readonly property bool composerFocused: field.activeFocus
    readonly property bool sendDisabled: AIChatComposerRules.isSendDisabled(text, isSending)
    readonly property bool tooLong: AIChatComposerRules.isTooLong(text, maximumLength)

    signal send()
    signal textEdited(string text)

    function focusComposer() {
        if (!isSending)
            field.forceActiveFocus()
    }
    function submit() {
        if (isSending)
            return
        if (AIChatComposerRules.isSendDisabled(text, isSending))
            return
        if (tooLong)
            return
        composer.send()
    }

    readonly property bool compact: density === AIChatComposerView.Compact
    readonly property bool glass: containerStyle === AIChatComposerView.FloatingGlass
    readonly property real cardPadding: glass ? (compact ? 7 : 10) : 0
    readonly property real cardRadius: compact ? 18 : 22
    readonly property real buttonSize: compact ? 28 : 34
    readonly property real iconSize: compact ? 14 : 18
    readonly property real padLeading: compact ? 8 : 10
    readonly property real padTrailing: compact ? 2 : 4
    readonly property real padVertical: compact ? 5 : 8

    implicitWidth: 240
    implicitHeight: card.height + (note.visible ? note.height + 4 : 0)

    Rectangle {
        id: card
        objectName: "chatComposerCard"
        width: composer.width
        height: row.height + 2 * composer.cardPadding
        radius: composer.cardRadius
        color: composer.glass ? Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g,
                                        Theme.controlBackground.b, 0.86) : "transparent"
        border.width: composer.glass ? 1 : 0
        border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.2)
        FocusRing {
            shown: field.activeFocus
            cornerRadius: composer.cardRadius
        }

        // A click anywhere on the card, its padding included, puts the cursor in the field.
        TapHandler {
            gesturePolicy: TapHandler.DragThreshold
            grabPermissions: PointerHandler.ApprovesTakeOverByAnything
            onTapped: composer.focusComposer()
        }

        Item {
            id: row
            x: composer.cardPadding
            y: composer.cardPadding
            width: card.width - 2 * composer.cardPadding
            height: Math.max(fieldArea.height, sendButton.height)

            Flickable {
                id: fieldArea
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: row.width - sendButton.width - 8
                // One to three lines; beyond, the field scrolls within itself.
                readonly property real lineHeight: fontMetrics.height
                height: Math.min(field.implicitHeight,
                                 3 * lineHeight + 2 * composer.padVertical)
                contentWidth: width
                contentHeight: field.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                function ensureVisible(rect) {
                    if (contentY >= rect.y)
                        contentY = rect.y
                    else if (contentY + height <= rect.y + rect.height + composer.padVertical)
                        contentY = rect.y + rect.height + composer.padVertical - height
                }

                FontMetrics {
                    id: fontMetrics
                    font: field.font
                }

                TextArea {
                    id: field
                    objectName: "chatComposerField"
                    width: fieldArea.width
                    leftPadding: composer.padLeading
                    rightPadding: composer.padTrailing
                    topPadding: composer.padVertical
                    bottomPadding: composer.padVertical
                    background: null
                    wrapMode: TextArea.Wrap
                    placeholderText: composer.placeholder
                    placeholderTextColor: Theme.secondary
                    color: Theme.primary
                    text: composer.text
                    // Disabled, not read-only, while sending: a field made editable again asks the clipboard's
                    // owner for its formats (to offer a paste), and an owner that never answers would hold us.
                    enabled: !composer.isSending
                    font.pixelSize: composer.fontSize
                    Accessible.role: Accessible.EditableText
                    Accessible.name: composer.placeholder
                    Component.onCompleted: AIChatDesktop.stopClipboardQuestions(field)
                    onTextChanged: if (text !== composer.text) composer.textEdited(text)
                    onCursorRectangleChanged: fieldArea.ensureVisible(cursorRectangle)
                    // Tab moves on to the next control, as from a one-line field.
                    Keys.onTabPressed: event => {
                        const next = field.nextItemInFocusChain(true)
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onBacktabPressed: event => {
                        const previous = field.nextItemInFocusChain(false)
                        if (previous)
                            previous.forceActiveFocus(Qt.BacktabFocusReason)
                    }
                    Keys.onPressed: event => {
                        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        event.accepted = true
                        const action = AIChatComposerRules.returnAction(
                            (event.modifiers & Qt.ShiftModifier) !== 0, composer.isSending)
                        if (action === AIChatComposerRules.InsertLineBreak)
                            field.insert(field.cursorPosition, "\n")
                        else if (action === AIChatComposerRules.Send)
                            composer.submit()
                    }
                }
            }

            AbstractButton {
                id: sendButton
                objectName: "chatSendButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: composer.buttonSize
                height: composer.buttonSize
                enabled: !composer.sendDisabled
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Send")
                Accessible.onPressAction: composer.submit()
                onClicked: composer.submit()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: -2
                        radius: width / 2
                        color: AIChatComposerRules.sendShadowColor(composer.sendDisabled)
                        opacity: 0.5
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: AIChatComposerRules.sendFillColor(composer.sendDisabled, Theme.dark, Theme.secondary)
                        border.width: 1
                        border.color: AIChatComposerRules.sendStrokeColor(composer.sendDisabled, Theme.dark,
                                                                          Theme.secondary)
                    }
                }
                contentItem: Item {
                    Image {
                        anchors.centerIn: parent
                        width: composer.iconSize
                        height: composer.iconSize
                        sourceSize: Qt.size(width * 2, height * 2)
                        source: "image://symbol/arrow.up?color="
                            + AIChatComposerRules.sendIconColor(composer.sendDisabled, Theme.dark, Theme.secondary)
                            + "&weight=semibold"
                    }
                }
            }
        }
    }

    Text {
        id: note
        objectName: "chatComposerTooLong"
        visible: composer.tooLong
        anchors.top: card.bottom
        anchors.topMargin: 4
        x: composer.cardPadding + composer.padLeading
        text: qsTr("Question too long")
        font.pixelSize: Math.max(10, composer.fontSize - 2)
        color: Theme.red
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
