import QtQuick
import QtQuick.Controls
import OrvixUI

// The gallery's chat views: a whole conversation whose answers show their progress card, their Markdown and
// their sources, one answer still streaming (its stable part rendered, its tail plain) over the composer, and
// the parts on their own: the tool activity card in each state and the composer in both styles and densities.
Column {
    id: chatSection
    objectName: "chatSection"
    width: 900
    spacing: 24

    property string draft: ""
    // What each answer of the conversation carries besides its text, by message id.
    readonly property var answerParts: ({
        "7f3c1a52-0000-4000-8000-000000000002": {
            activities: [
                {id: "s1", title: qsTr("Searched your transcripts"), detail: qsTr("\"launch date\""), status: "completed"},
                {id: "s2", title: qsTr("Read “Weekly product sync”"), status: "completed"}
            ],
            citations: [
                {id: "c1", sourceLabel: "1", title: qsTr("Weekly product sync"),
                 subtitle: qsTr("“Let's move the launch to Friday so QA has the full week.”"),
                 destinationURL: "https://example.org/transcripts/weekly"},
                {id: "c2", sourceLabel: "2", title: qsTr("Design review"), subtitle: qsTr("Notes, 12 March")}
            ]
        },
        "7f3c1a52-0000-4000-8000-000000000004": {
            loading: true,
            activities: [
                {id: "t1", title: qsTr("Searched your meetings"), status: "completed"},
                {id: "t2", title: qsTr("Reading “Budget planning”"), detail: qsTr("Transcript and notes"), status: "running"},
                {id: "t3", title: qsTr("Summarise the risks"), status: "pending"}
            ],
            citations: []
        }
    })

    AIChatMessageListModel {
        id: conversation
        Component.onCompleted: setMessagesFromMaps([
            {id: "7f3c1a52-0000-4000-8000-000000000001", role: "user", text: qsTr("When did we agree to launch?")},
            {id: "7f3c1a52-0000-4000-8000-000000000002", role: "assistant",
             text: "## Launch\nThe team agreed to launch on **Friday**, one week later than planned:\n\n"
                   + "- QA gets the *full week*\n- marketing moves the announcement\n\n"
                   + "| Task | Owner |\n|---|---|\n| Release notes | Ana |\n| QA sign-off | Ben |\n"},
            {id: "7f3c1a52-0000-4000-8000-000000000003", role: "user",
             text: qsTr("And what are the open risks in the budget?")},
            {id: "7f3c1a52-0000-4000-8000-000000000004", role: "assistant",
             text: "So far: the **hosting costs** grow with usage, and the `contractor` line",
             stableText: "So far: the **hosting costs**", streamingTail: " grow with usage, and the `contractor` line"}
        ])
    }

    Text {
        text: qsTr("A conversation with tool activity and sources")
        font: Theme.headlineFont
        color: Theme.primary
    }

    Rectangle {
        width: 620
        height: 760
        radius: 12
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        clip: true

        AIChatConversationView {
            anchors.fill: parent
            anchors.margins: 1
            messages: conversation
            inputText: chatSection.draft
            composerPlaceholder: qsTr("Ask about your meetings")
            composerStyle: AIChatComposerView.FloatingGlass
            messageFontSize: 13
            maxBubbleWidth: 380
            composerFontSize: 13
            assistantStyle: AIChatMessagesView.Plain
            contentHorizontalPadding: 16
            onInputTextEdited: text => { chatSection.draft = text }
            assistantContent: Component {
                AIChatAssistantResponseView {
                    property var message
                    readonly property var parts: chatSection.answerParts[message ? message.id : ""] || ({})
                    width: parent ? parent.width : 0
                    stableMarkdown: message ? message.stableText : ""
                    unstableTail: message ? message.streamingTail : ""
                    needsParagraphSpacing: message ? message.needsParagraphSpacing : false
                    showsActivityLoading: parts.loading === true
                    toolActivities: parts.activities || []
                    citationsTitle: qsTr("Sources")
                    citations: parts.citations || []
                }
            }
        }
    }

    Text {
        text: qsTr("Tool activity")
        font: Theme.headlineFont
        color: Theme.primary
    }
    Flow {
        width: parent.width
        spacing: 12
        AIChatToolActivityView {
            width: 280
            title: qsTr("Thinking through your question")
            isLoading: true
            activities: []
        }
        AIChatToolActivityView {
            width: 280
            title: qsTr("Checked your data")
            subtitle: qsTr("2 transcripts")
            activities: [{id: "a", title: qsTr("Searched transcripts"), status: "completed"},
                         {id: "b", title: qsTr("Read “Standup”"), status: "completed"}]
        }
        AIChatToolActivityView {
            width: 280
            title: qsTr("Checked your data")
            activities: [{id: "a", title: qsTr("Read “Retro”"), detail: qsTr("The transcript is gone"), status: "failed"}]
        }
    }

    Text {
        text: qsTr("Composer")
        font: Theme.headlineFont
        color: Theme.primary
    }
    Flow {
        width: parent.width
        spacing: 12
        AIChatComposerView {
            width: 280
            placeholder: qsTr("Ask about this conversation")
            containerStyle: AIChatComposerView.Plain
            density: AIChatComposerView.Compact
        }
        AIChatComposerView {
            width: 280
            placeholder: qsTr("Ask about this conversation")
            text: qsTr("What did Ana promise?")
            containerStyle: AIChatComposerView.FloatingGlass
            density: AIChatComposerView.Regular
        }
        AIChatComposerView {
            width: 280
            placeholder: qsTr("Ask about this conversation")
            text: qsTr("Still answering…")
            isSending: true
            containerStyle: AIChatComposerView.FloatingGlass
            density: AIChatComposerView.Compact
        }
    }
}
