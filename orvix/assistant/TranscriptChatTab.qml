import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The chat display mode of a transcript: questions about this one transcript, answered from its text and kept
// with it.
Item {
    id: tab
    // The transcript the chat is about; an empty id shows nothing.
    property string transcriptId
    // Shown above the conversation by a host that names what is discussed (a meeting's title and date); the
    // transcript page gives none, and with neither there is no header.
    property string headerTitle
    property string headerSubtitle
    readonly property var chat: App.assistant ? App.assistant.makeTranscriptChat(tab) : null

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Transcript chat")

    onTranscriptIdChanged: if (chat) chat.transcriptId = transcriptId
    Component.onCompleted: if (chat) chat.transcriptId = transcriptId

    AIChatConversationView {
        anchors.fill: parent
        anchors.bottomMargin: validation.visible ? validation.height + 4 : 0
        visible: tab.chat !== null
        messages: tab.chat ? tab.chat.messages : null
        inputText: tab.chat ? tab.chat.questionText : ""
        isSending: tab.chat ? tab.chat.isAsking : false
        composerPlaceholder: qsTr("Ask about this transcript")
        composerStyle: AIChatComposerView.FloatingGlass
        messageFontSize: 16
        maxBubbleWidth: 420
        composerFontSize: 16
        assistantStyle: AIChatMessagesView.Plain
        contentHorizontalPadding: 60
        contentMaxWidth: 920
        scrollContentTop: tab.headerTitle.length > 0 || tab.headerSubtitle.length > 0 ? chatHeader : null
        onInputTextEdited: text => { tab.chat.questionText = text }
        onSend: tab.chat.send()
        emptyState: Component {
            ContentAvailableView {
                title: qsTr("Ask AI About This Transcript")
                systemImage: "bubble.left.and.bubble.right"
                description: qsTr("Get a summary, find decisions, or ask follow-up questions from the transcript content.")
            }
        }
    }

    Component {
        id: chatHeader
        Column {
            objectName: "transcriptChatHeader"
            spacing: 4
            topPadding: 4
            bottomPadding: 8
            Text {
                visible: tab.headerTitle.length > 0
                width: parent.width
                text: tab.headerTitle
                font.family: Theme.title2Font.family
                font.pixelSize: Theme.title2Font.pixelSize
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                visible: tab.headerSubtitle.length > 0
                width: parent.width
                text: tab.headerSubtitle
                font: Theme.calloutFont
                color: Theme.secondary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Text {
        id: validation
        objectName: "transcriptChatValidation"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        visible: text.length > 0
        text: tab.chat ? tab.chat.validationMessage : ""
        color: Theme.red
        font: Theme.footnoteFont
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
