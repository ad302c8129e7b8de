import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The assistant workspace: chat threads over the whole library or one mode or meeting type, the draft of a new
// thread, and the open thread's questions with their answers, lookup progress and sources.
Item {
    id: workspace
    // The scope a new chat starts with: { "kind": "mode"|"meetingType"|"all", "id": …, "name": … }, or null
    // for all transcripts.
    property var launchScope: null
    // A question to ask at once; empty for none.
    property string initialQuestion
    readonly property var model: App.assistant ? App.assistant.workspace : null

    // The user asked to leave the workspace (its back control).
    signal closeRequested()
    // Escape on the workspace goes back, as its Back button does (a menu or sheet over it closes first).
    Keys.onEscapePressed: workspace.closeRequested()
    // Pushed on a stack, which focuses the page itself once it is in place: the keyboard goes back to the
    // question's field then, where the workspace begins.
    StackView.onActivated: if (pane.item && pane.item.focusQuestion) pane.item.focusQuestion()

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("AI Chat")

    Component.onCompleted: {
        if (model) {
            model.appear()
            model.launch(launchScope, initialQuestion)
        }
    }

    // Linux draws no blur behind a window: the material is the kit's themed fill for it.
    AppVisualEffectBackground {
        anchors.fill: parent
        material: VisualEffect.ContentBackground
        blendingMode: VisualEffect.BehindWindow
    }

    RowLayout {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        height: 36
        spacing: 8

        IconButton {
            objectName: "assistantBack"
            symbol: "chevron.left"
            tooltip: qsTr("Back")
            onClicked: workspace.closeRequested()
        }
        Text {
            text: qsTr("AI Chat")
            font: Theme.headlineFont
            color: Theme.primary
            Layout.fillWidth: true
        }
        IconButton {
            id: newChatButton
            objectName: "assistantNewChat"
            symbol: "plus.bubble"
            tooltip: qsTr("New Chat")
            onClicked: newChatMenu.popup(newChatButton, 0, newChatButton.height)
        }
    }

    // The "New Chat" menu's rows: each section's heading, then its options.
    readonly property var newChatRows: {
        const rows = []
        const sections = model ? model.scopeSections : []
        for (let i = 0; i < sections.length; ++i) {
            rows.push({ "heading": true, "title": sections[i].title, "option": null })
            const options = sections[i].options
            for (let j = 0; j < options.length; ++j)
                rows.push({ "heading": false, "title": options[j].title, "option": options[j] })
        }
        return rows
    }

    OrvixMenu {
        id: newChatMenu
        Instantiator {
            model: workspace.newChatRows
            delegate: OrvixMenuItem {
                required property var modelData
                enabled: !modelData.heading
                text: modelData.title
                font.bold: modelData.heading
                icon.source: modelData.heading ? ""
                    : AssistantChatScopes.iconSource(modelData.option.icon, Theme.primary, "regular")
                Accessible.name: text
                onTriggered: workspace.model.newChat(modelData.option)
            }
            onObjectAdded: (index, object) => newChatMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => newChatMenu.removeItem(object)
        }
    }

    RowLayout {
        anchors.top: toolbar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 0

        ColumnLayout {
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            Layout.minimumWidth: 220
            Layout.maximumWidth: 280
            spacing: 0

            Text {
                Layout.margins: 12
                text: qsTr("Threads")
                font: Theme.headlineFont
                color: Theme.primary
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

            ListView {
                id: threadList
                objectName: "assistantThreads"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: workspace.model ? workspace.model.threads : []
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Threads")
                delegate: Item {
                    id: threadRow
                    required property var modelData
                    readonly property bool selected: workspace.model
                        && workspace.model.selectedThreadId === modelData.id
                    width: ListView.view.width
                    height: 56
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.title
                    Accessible.selected: selected
                    Accessible.onPressAction: workspace.model.selectThread(modelData.id)
                    Keys.onReturnPressed: workspace.model.selectThread(modelData.id)

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 4
                        radius: 6
                        color: threadRow.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                            : rowHover.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06) : "transparent"
                    }
                    HoverHandler { id: rowHover }
                    TapHandler { onTapped: workspace.model.selectThread(threadRow.modelData.id) }

                    Column {
                        anchors.left: parent.left
                        anchors.right: rowControls.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: threadRow.modelData.title
                            elide: Text.ElideRight
                            font: Theme.bodyFont
                            color: Theme.primary
                        }
                        Row {
                            width: parent.width
                            spacing: 4
                            clip: true
                            Text {
                                text: threadRow.modelData.dateText + " •"
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                            AssistantChatScopeTokenView {
                                option: threadRow.modelData.scopeOption
                                style: AssistantChatScopeTokenView.Inline
                                titleMode: AssistantChatScopeTokenView.Compact
                            }
                        }
                    }
                    Row {
                        id: rowControls
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Image {
                            visible: threadRow.modelData.isPinned
                            anchors.verticalCenter: parent.verticalCenter
                            source: "image://symbol/pin.fill?color=" + Theme.secondary.toString().substring(1)
                            sourceSize: Qt.size(12, 12)
                            Accessible.ignored: true
                        }
                        IconButton {
                            id: rowMenuButton
                            symbol: "ellipsis"
                            tooltip: qsTr("Thread actions for %1").arg(threadRow.modelData.title)
                            fontSize: 12
                            buttonSize: 24
                            outerPadding: 0
                            hoverCornerRadius: 6
                            onClicked: rowMenu.popup(rowMenuButton, 0, rowMenuButton.height)
                        }
                    }
                    OrvixMenu {
                        id: rowMenu
                        OrvixMenuItem {
                            text: threadRow.modelData.isPinned ? qsTr("Unpin Chat") : qsTr("Pin Chat")
                            Accessible.name: text
                            onTriggered: workspace.model.pinThread(threadRow.modelData.id, !threadRow.modelData.isPinned)
                        }
                        OrvixMenuSeparator { }
                        OrvixMenuItem {
                            text: qsTr("Delete Chat")
                            Accessible.name: text
                            onTriggered: workspace.model.requestDelete(threadRow.modelData.id)
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillHeight: true; width: 1; color: Theme.separator }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: pane
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                sourceComponent: workspace.model && workspace.model.showsDraft ? draft : conversation
            }
            Text {
                objectName: "assistantValidation"
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottomMargin: 2
                visible: text.length > 0
                text: workspace.model ? workspace.model.validationMessage : ""
                color: Theme.red
                font: Theme.footnoteFont
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Component {
        id: draft
        Item {
            function focusQuestion() { draftComposer.focusField() }
            AssistantChatDraftComposerView {
                id: draftComposer
                anchors.centerIn: parent
                width: Math.min(parent.width, 820)
                text: workspace.model.questionText
                selectedScope: workspace.model.currentScopeOption
                sections: workspace.model.scopeSections
                placeholder: qsTr("Ask anything")
                onTextEdited: text => { workspace.model.questionText = text }
                onSelectScope: option => workspace.model.chooseDraftScope(option)
                onSubmit: workspace.model.submit()
                Component.onCompleted: focusField()
            }
        }
    }

    Component {
        id: conversation
        AIChatConversationView {
            messages: workspace.model.messages
            inputText: workspace.model.questionText
            isSending: workspace.model.isAsking
            composerPlaceholder: qsTr("Ask about your transcripts or meetings")
            composerStyle: AIChatComposerView.FloatingGlass
            messageFontSize: 16
            maxBubbleWidth: 420
            composerFontSize: 16
            assistantStyle: AIChatMessagesView.Plain
            contentHorizontalPadding: 32
            contentMaxWidth: 980
            onInputTextEdited: text => { workspace.model.questionText = text }
            onSend: workspace.model.submit()
            emptyState: Component {
                ContentAvailableView {
                    title: qsTr("Ask AI About Your Content")
                    systemImage: "bubble.left.and.bubble.right"
                    description: qsTr("Questions are grounded in active transcripts for this thread's scope.")
                }
            }
            assistantContent: Component {
                AIChatAssistantResponseView {
                    property var message
                    readonly property var details: message && workspace.model.answerRevision >= 0
                        ? workspace.model.answerDetails(message.id) : ({})
                    width: parent ? parent.width : 0
                    stableMarkdown: message ? message.stableText : ""
                    unstableTail: message ? message.streamingTail : ""
                    needsParagraphSpacing: message ? message.needsParagraphSpacing : false
                    activityTitle: details.activityTitle
                    activitySubtitle: details.activitySubtitle || ""
                    showsActivityLoading: details.isLoading === true
                    toolActivities: details.activities || []
                    citationsTitle: qsTr("Sources")
                    citations: details.citations || []
                    handlesOpenCitation: true
                    onOpenCitation: citation => workspace.model.openCitation(citation)
                }
            }
        }
    }

    OrvixAlertDialog {
        id: deleteDialog
        objectName: "assistantDeleteDialog"
        parent: workspace
        title: qsTr("Delete Chat")
        message: qsTr("This thread and its messages will be removed.")
        acceptText: qsTr("Delete")
        acceptStyle: "destructive"
        rejectText: qsTr("Cancel")
        visible: workspace.model ? workspace.model.hasPendingDelete : false
        onAccepted: workspace.model.confirmDelete()
        onRejected: workspace.model.cancelDelete()
        onClosed: if (workspace.model && workspace.model.hasPendingDelete) workspace.model.cancelDelete()
    }
}
