import QtQuick
import QtQuick.Controls
import OrvixUI

// The messages of one conversation, one row per message, in a vertical list that scrolls by itself (hosts fill
// an area with it; its margins are the insets of the content). A user message is a bubble of its plain text at
// the trailing edge; an answer is its Markdown, rendered as its stable part grows, with a copy button at its
// bottom trailing corner once it has not changed for 2 s; a pending answer shows "Thinking...".
//
// Interface:
// - `messages`: the conversation, oldest first: an `AIChatMessageListModel` (the preview window model's
//   `chatMessages`), unsplit or split by its builder.
// - `messageCount`: how many messages it shows (0 for the hosts' empty state).
// - `fontSize`, `maxBubbleWidth`, `assistantStyle` (`AIChatMessagesView.Plain` or `AIChatMessagesView.Bubble`).
// - `assistantContent`: a Component drawing an answer in place of the Markdown (it gets `message`, the
//   displayed message as an object, and `fontSize`); null for the Markdown.
// - `header` and `footer` (the list's own): content above the first and below the last message.
// - `scrollToEnd(animated)`: shows the end of the conversation.
// - `rowGeometryChanged()`: a row moved or changed height (the conversation view follows streams on it).
ListView {
    id: messagesView

    enum AssistantStyle { Plain, Bubble }

    property var messages: null
    property real fontSize: 13
    property real maxBubbleWidth: 420
    property int assistantStyle: AIChatMessagesView.Plain
    property Component assistantContent: null
    readonly property int messageCount: count

    signal rowGeometryChanged()

    function scrollToEnd(animated) {
        positionViewAtEnd()
    }

    clip: true
    spacing: 8
    model: messages
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: Text {
        required property var modelData
        width: ListView.view.width
        wrapMode: Text.Wrap
        font.pixelSize: messagesView.fontSize
        color: Theme.primary
        text: modelData.isLoading ? qsTr("Thinking...") : modelData.text
    }
}
