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
//   displayed message, and `fontSize`); null for the Markdown.
// - `header` and `footer` (the list's own): content above the first and below the last message.
// - `scrollToEnd(animated)`: shows the end of the conversation.
// - `rowGeometryChanged()`: a row moved or changed height (the conversation view follows streams on it).
ListView {
    id: messagesView

    enum AssistantStyle { Plain, Bubble }

    property AIChatMessageListModel messages: null
    property real fontSize: 13
    property real maxBubbleWidth: 420
    property int assistantStyle: AIChatMessagesView.Plain
    property Component assistantContent: null
    readonly property int messageCount: count
    // The list's own state: its renderers, rich text and copy buttons (tests reach it by this name).
    readonly property AIChatMessageListState listState: chatListState
    readonly property bool isAnimatingToEnd: endAnimation.running

    signal rowGeometryChanged()

    // The list knows its content's height only from the rows it has built, and a scroll builds the rows it passes:
    // the end moves while the list scrolls to it, so it is read anew at every step rather than once at the start.
    function endContentY() {
        return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
    }

    function scrollToEnd(animated) {
        if (count === 0)
            return
        endAnimation.stop()
        if (animated && Theme.animationsEnabled) {
            endScroll.startY = contentY
            endScroll.progress = 0
            endAnimation.start()
        } else {
            settleAtEnd()
        }
    }

    // Moves to the end until the rows built at the new place leave it where it is; a handful of rounds does it.
    function settleAtEnd() {
        for (let round = 0; round < 8; ++round) {
            const end = endContentY()
            if (Math.abs(contentY - end) < 0.5)
                return
            contentY = end
        }
    }

    QtObject {
        id: endScroll
        property real startY: 0
        property real progress: 0
        onProgressChanged: {
            if (endAnimation.running)
                messagesView.contentY = startY + (messagesView.endContentY() - startY) * progress
        }
    }

    // The top edge of a message's row, from the top of the visible area; NaN when the row is not built.
    function rowTopInView(row) {
        const item = itemAtIndex(row)
        return item ? item.y - contentY : NaN
    }
    function rowHeight(row) {
        const item = itemAtIndex(row)
        return item ? item.height : NaN
    }

    NumberAnimation {
        id: endAnimation
        target: endScroll
        property: "progress"
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.InOutQuad
        onFinished: messagesView.settleAtEnd()
    }

    clip: true
    spacing: 8
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    cacheBuffer: 400
    ScrollBar.vertical: OrvixScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Messages")

    model: AIChatMessageListState {
        id: chatListState
        messages: messagesView.messages
    }

    onContentYChanged: rowGeometryChanged()
    onContentHeightChanged: rowGeometryChanged()
    onHeightChanged: rowGeometryChanged()

    delegate: Item {
        id: row
        required property int index
        required property var message
        required property string messageId
        required property bool isUser
        required property string text
        required property bool isLoading
        required property string stableText
        required property string stableRichText
        required property string streamingTail
        required property bool needsParagraphSpacing
        required property bool copyButtonVisible
        required property bool copied

        objectName: "chatMessageRow"
        width: messagesView.width - messagesView.leftMargin - messagesView.rightMargin
        height: isUser ? userBubble.height : Math.max(34, answerRow.height)
        onHeightChanged: messagesView.rowGeometryChanged()

        // A user message: its plain text in a bubble at the trailing edge, 44 free at the leading edge.
        Rectangle {
            id: userBubble
            visible: row.isUser
            anchors.right: parent.right
            readonly property real widest: Math.max(0, Math.min(messagesView.maxBubbleWidth, row.width - 44))
            width: visible ? Math.min(widest, userText.implicitWidth + 20) : 0
            height: visible ? userText.height + 20 : 0
            radius: 16
            color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.12)
            TextEdit {
                id: userText
                objectName: "chatUserText"
                // Asks no other application for the clipboard (see AIChatDesktop.stopClipboardQuestions).
                Component.onCompleted: AIChatDesktop.stopClipboardQuestions(userText)
                x: 10
                y: 10
                width: Math.min(implicitWidth, userBubble.widest - 20)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: messagesView.fontSize
                color: Theme.primary
                text: row.isUser ? row.text : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // An answer: its content, then the copy slot at the bottom trailing corner.
        Item {
            id: answerRow
            visible: !row.isUser
            width: row.width
            height: visible ? Math.max(answerFrame.height, 34) : 0
            clip: true

            Rectangle {
                id: answerFrame
                readonly property bool bubble: messagesView.assistantStyle === AIChatMessagesView.Bubble
                readonly property real available: answerRow.width - 24 - 6
                anchors.bottom: parent.bottom
                width: bubble ? Math.min(messagesView.maxBubbleWidth, available) : available
                height: answerContent.height + (bubble ? 20 : 0)
                radius: 10
                color: bubble ? Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.12) : "transparent"
                border.width: bubble ? 1 : 0
                border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.25)

                Loader {
                    id: answerContent
                    x: answerFrame.bubble ? 10 : 0
                    y: answerFrame.bubble ? 10 : 0
                    width: answerFrame.width - 2 * x
                    sourceComponent: row.isUser ? null
                        : row.isLoading ? thinking
                        : messagesView.assistantContent ? messagesView.assistantContent : markdown
                    onLoaded: {
                        if (sourceComponent === messagesView.assistantContent) {
                            item.message = Qt.binding(() => row.message)
                            item.fontSize = Qt.binding(() => messagesView.fontSize)
                        }
                    }
                }
                Component {
                    id: thinking
                    Row {
                        spacing: 6
                        OrvixBusyIndicator {
                            width: messagesView.fontSize + 4
                            height: width
                            anchors.verticalCenter: parent.verticalCenter
                            running: visible
                        }
                        Text {
                            objectName: "chatThinking"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Thinking...")
                            font.pixelSize: messagesView.fontSize
                            color: Theme.secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                Component {
                    id: markdown
                    StreamingMarkdownText {
                        stableRichText: row.stableRichText
                        unstableTail: row.streamingTail
                        needsParagraphSpacing: row.needsParagraphSpacing
                        fontSize: messagesView.fontSize
                        accessibleText: row.text
                    }
                }
            }

            Item {
                id: copySlot
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 1
                width: 24
                height: 34
                readonly property bool shown: row.copyButtonVisible
                // Made while it shows, so that only a shown button takes clicks and presses.
                Loader {
                    anchors.centerIn: parent
                    active: copySlot.shown
                    sourceComponent: IconButton {
                        id: copyButton
                        objectName: "chatCopyButton"
                        opacity: 0
                        scale: 0.95 * 0.8
                        symbol: row.copied ? "checkmark" : "doc.on.doc"
                        tooltip: qsTr("Copy")
                        fontSize: 14
                        fontWeight: Font.Medium
                        buttonSize: 28
                        outerPadding: 3
                        hoverCornerRadius: 8
                        onClicked: chatListState.copy(row.index)
                        Component.onCompleted: {
                            opacity = 1
                            scale = 0.8
                        }
                        Behavior on opacity {
                            enabled: Theme.animationsEnabled
                            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
                        }
                        Behavior on scale {
                            enabled: Theme.animationsEnabled
                            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
        }
    }
}
