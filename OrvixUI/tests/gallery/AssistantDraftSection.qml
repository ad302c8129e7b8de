import QtQuick
import QtQuick.Controls
import OrvixUI

// The gallery's assistant prompt views: the prompt field empty and holding a question, the scope tokens in each
// style, and the draft composer of a new chat with its scope menu. Each control writes back into the section's own
// state, as a screen's binding would.
Column {
    id: assistantSection
    objectName: "assistantDraftSection"
    width: 900
    spacing: 20

    property string draft
    property string question: qsTr("What did we decide about the launch date?")
    property int submits: 0
    property string lastSubmitted
    readonly property var allMeetings: AssistantChatScopes.option("all-meetings", qsTr("All Meetings"), qsTr("All"),
                                                                  "meetings", true, "calendar", false)
    readonly property var allTranscripts: AssistantChatScopes.option("all-transcripts", qsTr("All Transcripts"),
                                                                     qsTr("All"), "transcripts", true, "doc.text",
                                                                     false)
    readonly property var standup: AssistantChatScopes.option("meeting-type:standup", qsTr("Meeting Type: Standup"),
                                                              qsTr("Standup"), "meetings", true, "person.2", true)
    readonly property var dictation: AssistantChatScopes.option("mode:dictation", qsTr("Mode: Dictation"),
                                                                qsTr("Dictation"), "transcripts", true, "waveform",
                                                                true)
    readonly property var gemini: AssistantChatScopes.option("mode:gemini", qsTr("Mode: Gemini notes"),
                                                             qsTr("Gemini"), "transcripts", false, "google-icon",
                                                             true)
    property var selectedScope: allMeetings
    readonly property var sections: [
        AssistantChatScopes.section(undefined, qsTr("Meetings"), [allMeetings, standup]),
        AssistantChatScopes.section(undefined, qsTr("Transcripts"), [allTranscripts, dictation, gemini])
    ]

    Text {
        text: qsTr("Assistant prompt and scopes")
        font: Theme.titleFont
        color: Theme.primary
    }

    Row {
        spacing: 20
        PromptInputFieldView {
            objectName: "galleryEmptyPrompt"
            width: 420
            text: ""
            placeholder: qsTr("Ask a question")
        }
        AskAboutMeetingsInputView {
            objectName: "galleryQuestionPrompt"
            width: 420
            text: assistantSection.question
            placeholder: qsTr("Ask about your transcripts")
            onTextEdited: value => assistantSection.question = value
        }
    }

    Row {
        spacing: 14
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.standup
            style: AssistantChatScopeTokenView.Inline
        }
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.standup
            style: AssistantChatScopeTokenView.Chip
            titleMode: AssistantChatScopeTokenView.Compact
        }
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.dictation
            style: AssistantChatScopeTokenView.Chip
        }
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.gemini
            style: AssistantChatScopeTokenView.Chip
        }
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.standup
            style: AssistantChatScopeTokenView.Hero
        }
        AssistantChatScopeTokenView {
            anchors.verticalCenter: parent.verticalCenter
            option: assistantSection.allTranscripts
            style: AssistantChatScopeTokenView.Hero
            titleMode: AssistantChatScopeTokenView.Compact
        }
    }

    Rectangle {
        width: assistantSection.width
        height: 260
        radius: 12
        color: Theme.controlBackground
        border.color: Theme.separator

        AssistantChatDraftComposerView {
            objectName: "galleryDraftComposer"
            anchors.fill: parent
            text: assistantSection.draft
            selectedScope: assistantSection.selectedScope
            sections: assistantSection.sections
            placeholder: qsTr("Ask about your meetings")
            onTextEdited: value => assistantSection.draft = value
            onSelectScope: option => assistantSection.selectedScope = option
            onSubmit: {
                assistantSection.lastSubmitted = assistantSection.draft
                assistantSection.submits++
            }
        }
    }
}
