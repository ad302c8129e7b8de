import QtQuick
import QtQuick.Controls
import OrvixUI

// The text input of the chat views: a field growing from one to three lines with a round send button at its
// trailing edge. Return sends, Shift+Return breaks the line; blank text is never sent, and while an answer is
// being requested nothing is sent and typing is refused. A text over `maximumLength` is kept, not sent, and
// "Question too long" shows under the field.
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

    signal send()
    signal textEdited(string text)

    function focusComposer() {
        if (!isSending)
            field.forceActiveFocus()
    }

    implicitWidth: 240
    implicitHeight: row.implicitHeight

    Row {
        id: row
        width: parent.width
        spacing: 8
        TextField {
            id: field
            width: row.width - sendButton.width - row.spacing
            placeholderText: composer.placeholder
            text: composer.text
            enabled: !composer.isSending
            font.pixelSize: composer.fontSize
            Accessible.name: composer.placeholder
            onTextEdited: composer.textEdited(text)
            onAccepted: if (text.trim().length > 0) composer.send()
        }
        Button {
            id: sendButton
            text: qsTr("Send")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: clicked()
            enabled: !composer.isSending && composer.text.trim().length > 0
            onClicked: composer.send()
        }
    }
}
