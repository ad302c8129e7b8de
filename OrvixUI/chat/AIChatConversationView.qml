import QtQuick
import QtQuick.Controls
import OrvixUI

// One whole chat: the scrolling conversation (optional content at its top, the messages) with the composer
// floating at its bottom, or the caller's empty state while there are no messages. It scrolls to the end when the
// user sends, follows a streaming answer within its budget (`AIChatScrollFollower`), and shows a round
// jump-to-bottom button above the composer while the end lies more than 120 below the visible area.
Item {
    id: conversation

    property AIChatMessageListModel messages: null
    property string inputText
    property bool isSending: false
    property string composerPlaceholder
    property int composerStyle: AIChatComposerView.FloatingGlass
    property real messageFontSize: 13
    property real maxBubbleWidth: 420
    property real composerFontSize: 13
    property int assistantStyle: AIChatMessagesView.Plain
    property real contentHorizontalPadding: 16
    // 0 for no limit.
    property real contentMaxWidth: 0
    property Component scrollContentTop: null
    property Component emptyState: null
    property Component assistantContent: null
    property int maximumLength: 0
    readonly property AIChatScrollFollower follower: scrollFollower
    readonly property bool showsScrollToBottomButton: scrollFollower.showsScrollToBottomButton
    // From a request to show the end until the list rests there: the request waits for the next turn of the event
    // loop (so that several in one turn scroll once), then the list animates.
    readonly property bool isScrollingToEnd: scrollToEndPending || list.isAnimatingToEnd
    property bool scrollToEndPending: false

    signal send()
    signal inputTextEdited(string text)

    readonly property bool showsEmptyState: emptyState !== null && (!messages || messages.count === 0)
    readonly property real columnWidth: {
        const available = width - 2 * contentHorizontalPadding
        return contentMaxWidth > 0 ? Math.min(contentMaxWidth, available) : available
    }

    AIChatScrollFollower {
        id: scrollFollower
        messages: conversation.messages
        viewportHeight: conversation.height
        composerInsetHeight: composerArea.height
        onScrollToBottomRequested: {
            conversation.scrollToEndPending = true
            Qt.callLater(conversation.scrollToEndNow)
        }
    }

    function scrollToEndNow() {
        scrollToEndPending = false
        list.scrollToEnd(true)
    }

    Loader {
        anchors.fill: parent
        anchors.leftMargin: conversation.contentHorizontalPadding
        anchors.rightMargin: conversation.contentHorizontalPadding
        anchors.topMargin: 12
        anchors.bottomMargin: composerArea.height + 12
        active: conversation.showsEmptyState
        sourceComponent: conversation.emptyState
    }

    AIChatMessagesView {
        id: list
        objectName: "chatConversationList"
        visible: !conversation.showsEmptyState
        anchors.fill: parent
        leftMargin: (conversation.width - conversation.columnWidth) / 2
        rightMargin: leftMargin
        topMargin: 12
        // The content reaches under the composer; its end rests above it.
        bottomMargin: composerArea.height + 12
        messages: conversation.messages
        fontSize: conversation.messageFontSize
        maxBubbleWidth: conversation.maxBubbleWidth
        assistantStyle: conversation.assistantStyle
        assistantContent: conversation.assistantContent
        header: Item {
            width: conversation.columnWidth
            height: topLoader.item ? topLoader.item.height + 16 : 0
            Loader {
                id: topLoader
                width: parent.width
                sourceComponent: conversation.scrollContentTop
            }
        }
        footer: Item { width: 1; height: 17 }

        function measure() {
            const row = scrollFollower.lastUserRow
            if (row >= 0) {
                const question = conversation.messages.data(conversation.messages.index(row, 0), 258)
                scrollFollower.reportRow(question, true, rowHeight(row), rowTopInView(row))
            }
            scrollFollower.bottomAnchorMoved(originY + contentHeight - 1 - contentY)
        }
        onRowGeometryChanged: measure()
    }

    Column {
        id: composerArea
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        x: (conversation.width - width) / 2
        width: conversation.columnWidth
        spacing: jumpButton.visible ? 6 : 0

        AbstractButton {
            id: jumpButton
            objectName: "chatJumpToBottom"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: conversation.showsScrollToBottomButton && !conversation.showsEmptyState
            width: 44
            height: visible ? 44 : 0
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Jump to latest")
            Accessible.onPressAction: scrollFollower.jumpToBottom()
            onClicked: scrollFollower.jumpToBottom()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            background: Rectangle {
                x: 6
                y: 6
                width: 32
                height: 32
                radius: 16
                color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.9)
                border.width: 1
                border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.25)
            }
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    sourceSize: Qt.size(28, 28)
                    source: "image://symbol/arrow.down?color=" + Theme.primary + "&weight=semibold"
                }
            }
        }

        AIChatComposerView {
            id: composer
            objectName: "chatConversationComposer"
            width: parent.width
            placeholder: conversation.composerPlaceholder
            text: conversation.inputText
            isSending: conversation.isSending
            fontSize: conversation.composerFontSize
            containerStyle: conversation.composerStyle
            density: AIChatComposerView.Regular
            maximumLength: conversation.maximumLength
            onTextEdited: text => conversation.inputTextEdited(text)
            onSend: conversation.send()
        }
    }
}
