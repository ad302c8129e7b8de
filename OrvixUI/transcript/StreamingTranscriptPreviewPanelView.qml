import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The body of the live dictation preview: for plain dictation one scroll area with the growing transcript, which
// follows new words and offers "Jump to latest" once the user has scrolled away; with speakers, Transcript, Notes
// and AI Chat tabs. Every value is the host's: the panel shows what it is given, asks for a tab through
// `tabActivated`, hands the composer's edits over through `chatInputEdited` and its sends through `send`, and
// changes none of them itself. It keeps only its own scroll state (StreamingTranscriptPreviewPanelModel).
Item {
    id: panel

    property string confirmedText
    property string pendingText
    // {id, speakerName, text} each.
    property var speakerSegments: []
    property bool prefersSpeakerLabeledLayout: false
    // The chat's messages, as AIChatMessagesView takes them.
    property var chatMessages: null
    // "transcript", "notes" or "aiChat".
    property string selectedTab: "transcript"
    property string chatInputText
    property bool isSending: false
    property font textFont: Theme.bodyFont
    property font speakerLabelFont: Theme.captionFont
    property color textColor: Theme.primary
    property color pendingColor: Theme.secondary
    property color speakerLabelColor: Theme.secondary
    property string composerPlaceholder: qsTr("Ask about this conversation")
    property string transcriptPlaceholderText: qsTr("Listening…")
    property string aiEmptyTitle
    property string aiEmptyMessage
    property int composerStyle: AIChatComposerView.FloatingGlass
    // The longest question the composer sends (0: no limit).
    property int composerMaximumLength: 0
    // The notes editor; none: notes are unavailable.
    property Component notesContent: null
    // Shown at the bottom, above the composer.
    property Component bottomAccessory: null
    // The panel's own top bar with the tab picker (which then moves the window).
    property bool showsTopBar: false
    // Whether a drag over the transcript scrolls it (the wheel and the scroll bar always do); a host that moves
    // its window by a drag on its background turns it off.
    property bool dragScrollsTranscript: true

    signal tabActivated(string tab)
    signal chatInputEdited(string text)
    signal send()

    readonly property alias panelModel: panelState
    // How far the notes editor reaches up under the top bar.
    readonly property real notesWebContentTopInset: 48

    // Qt Quick leaves the keyboard focus on an item that hides: a layer, or the composer, that a switch of tabs hides
    // while one of its items has the focus hands it to the panel, so that no key typed after the switch edits a field
    // that no longer shows (the notes' editor, the composer).
    function releaseFocusFrom(container) {
        const window = panel.Window.window
        for (let item = window ? window.activeFocusItem : null; item; item = item.parent) {
            if (item === container) {
                panel.forceActiveFocus()
                return
            }
        }
    }

    StreamingTranscriptPreviewPanelModel {
        id: panelState
        confirmedText: panel.confirmedText
        pendingText: panel.pendingText
        speakerSegments: panel.speakerSegments ? panel.speakerSegments : []
        prefersSpeakerLabeledLayout: panel.prefersSpeakerLabeledLayout
        selectedTab: panel.selectedTab
        hasNotesContent: panel.notesContent !== null
        hasBottomAccessory: panel.bottomAccessory !== null
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The top bar: the tabs over a region that drags the window (made only while it shows).
        Loader {
            id: topBar
            objectName: "streamingTranscriptTopBar"
            active: panelState.usesTabbedLayout && panel.showsTopBar
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: active ? 44 : 0
            z: 1
            sourceComponent: Item {
                ProgressiveBarMaterialBackground {
                    anchors.fill: parent
                    edge: ProgressiveBarMaterialEdge.Top
                }
                WindowDragRegion {
                    anchors.fill: parent
                }
                GlassCapsulePicker {
                    objectName: "streamingTranscriptTabs"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 24)
                    items: panelState.tabPickerItems
                    size: GlassCapsulePickerStyle.Compact
                    containerBackgroundStyle: GlassCapsulePickerStyle.Glass
                    showsContainerBackground: true
                    selection: panelState.shownTab
                    onActivated: value => panel.tabActivated(value)
                }
            }
        }

        // The layers; in the tabbed layout all of them are built and only the selected one shows, so each keeps
        // its scroll position and state across switches.
        Item {
            id: layers
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The transcript (the whole of the plain layout).
            Item {
                id: transcriptLayer
                objectName: "streamingTranscriptTranscriptLayer"
                anchors.fill: parent
                visible: panelState.shownTab === "transcript"
                onVisibleChanged: if (!visible)
                                      panel.releaseFocusFrom(transcriptLayer)

                Flickable {
                    id: transcriptScroll
                    objectName: "streamingTranscriptScroll"
                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: transcriptColumn.implicitHeight + 20
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    interactive: panel.dragScrollsTranscript
                    ScrollBar.vertical: OrvixScrollBar {
                        objectName: "streamingTranscriptScrollBar"
                        policy: panelState.showsTranscriptScrollIndicators ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    Column {
                        id: transcriptColumn
                        x: 12
                        y: 10
                        // 12 at each side and 12 more at the trailing edge for the scroll bar.
                        width: transcriptScroll.width - 36
                        spacing: 0
                        LiveTranscriptContent {
                            objectName: "streamingTranscriptContent"
                            width: parent.width
                            confirmedText: panel.confirmedText
                            pendingText: panel.pendingText
                            speakerSegments: panel.speakerSegments ? panel.speakerSegments : []
                            prefersSpeakerLabeledLayout: panel.prefersSpeakerLabeledLayout
                            textFont: panel.textFont
                            speakerLabelFont: panel.speakerLabelFont
                            textColor: panel.textColor
                            pendingColor: panel.pendingColor
                            speakerLabelColor: panel.speakerLabelColor
                            placeholderSymbolName: "waveform"
                            placeholderText: panel.transcriptPlaceholderText
                            pendingSpeakerLabelText: qsTr("Listening")
                            lineSpacing: 6
                            tokenSpacing: 4
                            segmentSpacing: 10
                        }
                        // The last line keeps this much room below it when scrolled to the end.
                        Item {
                            width: parent.width
                            height: 40
                        }
                    }

                    function report() {
                        panelState.transcriptGeometryChanged(contentHeight, contentY - originY, height)
                    }
                    onContentYChanged: report()
                    onContentHeightChanged: report()
                    onHeightChanged: report()
                    onDraggingChanged: if (dragging) transcriptEnd.stop()

                    NumberAnimation {
                        id: transcriptEnd
                        target: transcriptScroll
                        property: "contentY"
                        duration: 180
                        easing.type: Easing.OutQuad
                    }
                    function endY() {
                        return originY + Math.max(0, contentHeight - height)
                    }
                    function scrollToEnd(animated) {
                        transcriptEnd.stop()
                        if (animated && Theme.animationsEnabled) {
                            transcriptEnd.to = endY()
                            transcriptEnd.start()
                        } else {
                            contentY = endY()
                        }
                    }
                    Component.onCompleted: {
                        report()
                        panelState.transcriptAppeared()
                    }
                }

                FlickableScrollPhase {
                    flickable: transcriptScroll
                    programmaticScrolling: transcriptEnd.running
                    onPhaseChanged: {
                        if (phase === ScrollPhase.tracking || phase === ScrollPhase.interacting)
                            transcriptEnd.stop()
                        panelState.transcriptPhaseChanged(phase)
                    }
                }

                Connections {
                    target: panelState
                    // After the update that asked for it has laid out the new text.
                    function onScrollTranscriptToBottom(animated) {
                        Qt.callLater(transcriptScroll.scrollToEnd, animated)
                    }
                }

                // "Jump to latest": grows in while rising 20 points, shrinks out while sinking.
                Item {
                    id: jump
                    readonly property real shown: panelState.showsJumpToLatest ? 1 : 0
                    property real progress: shown
                    Behavior on progress {
                        enabled: Theme.animationsEnabled
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                    visible: progress > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6 - 20 * (1 - progress)
                    width: jumpButton.width
                    height: jumpButton.height
                    scale: Math.max(progress, 0.00001)
                    opacity: progress

                    CapsuleShadow {
                        anchors.fill: jumpButton
                        shadowColor: Qt.rgba(0, 0, 0, Theme.dark ? 0.10 : 0.08)
                        offsetY: 4
                        spread: 10
                    }
                    AbstractButton {
                        id: jumpButton
                        objectName: "streamingTranscriptJumpToLatest"
                        implicitWidth: jumpLabel.implicitWidth + 24
                        implicitHeight: jumpLabel.implicitHeight + 12
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Jump to latest")
                        Accessible.onPressAction: clicked()
                        onClicked: panelState.jumpToLatest()
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.dark ? Qt.rgba(0.24, 0.24, 0.26, 0.92) : Qt.rgba(0.98, 0.98, 0.99, 0.92)
                            border.width: 1
                            border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.10)
                        }
                        contentItem: Item {
                            Row {
                                id: jumpLabel
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: qsTr("Jump to latest")
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.primary
                                }
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "image://symbol/arrow.down?weight=semibold&color="
                                            + Theme.primary.toString().slice(1)
                                    sourceSize: Qt.size(12, 12)
                                }
                            }
                        }
                    }
                }
            }

            // The notes (made once the tabs show).
            Loader {
                id: notesLayer
                objectName: "streamingTranscriptNotesLayer"
                anchors.fill: parent
                // Under the top bar by the inset, when the panel draws its own bar.
                anchors.topMargin: panel.notesContent && topBar.visible ? -panel.notesWebContentTopInset : 0
                active: panelState.usesTabbedLayout
                visible: panelState.shownTab === "notes"
                onVisibleChanged: if (!visible)
                                      panel.releaseFocusFrom(notesLayer)
                sourceComponent: panel.notesContent ? panel.notesContent : notesUnavailable
            }
            Component {
                id: notesUnavailable
                PanelUnavailableContent {
                    title: qsTr("Notes Unavailable")
                    symbolName: "note.text"
                    message: qsTr("Notes are not available for this conversation.")
                }
            }

            // The chat about the conversation (made once the tabs show).
            Loader {
                id: chatLayer
                objectName: "streamingTranscriptChatLayer"
                anchors.fill: parent
                active: panelState.usesTabbedLayout
                visible: panelState.shownTab === "aiChat"
                onVisibleChanged: if (!visible)
                                      panel.releaseFocusFrom(chatLayer)
                sourceComponent: Item {
                    AIChatMessagesView {
                        id: chatList
                        objectName: "streamingTranscriptChatMessages"
                        anchors.fill: parent
                        visible: messageCount > 0
                        leftMargin: 12
                        rightMargin: 24
                        topMargin: 10
                        bottomMargin: 11
                        messages: panel.chatMessages
                        fontSize: 13
                        maxBubbleWidth: 420
                        assistantStyle: AIChatMessagesView.Plain
                        assistantContent: null
                        onContentYChanged: panelState.chatOffsetChanged(contentY - originY)
                        onMessageCountChanged: panelState.chatContentChanged()
                        onRowGeometryChanged: panelState.chatContentChanged()
                        Component.onCompleted: panelState.chatAppeared()
                        Component.onDestruction: panelState.chatDisappeared()
                    }
                    Binding {
                        target: chatList.ScrollBar.vertical
                        when: chatList.ScrollBar.vertical !== null
                        property: "policy"
                        value: panelState.showsAIChatScrollIndicators ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    FlickableScrollPhase {
                        flickable: chatList
                        onPhaseChanged: panelState.chatPhaseChanged(phase)
                    }
                    Connections {
                        target: panelState
                        function onScrollChatToBottom(animated) {
                            Qt.callLater(chatList.scrollToEnd, animated)
                        }
                    }
                    PanelUnavailableContent {
                        anchors.fill: parent
                        visible: chatList.messageCount === 0
                        title: panel.aiEmptyTitle
                        symbolName: "bubble.left.and.bubble.right"
                        message: panel.aiEmptyMessage
                    }
                }
            }
        }

        // The bottom bar: the host's accessory, and on the AI Chat tab the composer below it.
        ColumnLayout {
            id: bottomBar
            objectName: "streamingTranscriptBottomBar"
            visible: panelState.showsBottomBar
            Layout.fillWidth: true
            spacing: 0
            // Centred across the panel, 12 from its edges.
            Item {
                visible: accessory.active
                Layout.fillWidth: true
                Layout.topMargin: 2
                Layout.bottomMargin: panelState.accessoryBottomInset
                implicitHeight: accessory.implicitHeight
                Loader {
                    id: accessory
                    objectName: "streamingTranscriptAccessory"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width - 24)
                    active: panel.bottomAccessory !== null
                    sourceComponent: panel.bottomAccessory
                }
            }
            Item {
                id: composerBar
                visible: panelState.showsComposer
                onVisibleChanged: if (!visible)
                                      panel.releaseFocusFrom(composerBar)
                Layout.fillWidth: true
                Layout.preferredHeight: composer.implicitHeight + 14
                ProgressiveBarMaterialBackground {
                    anchors.fill: parent
                    edge: ProgressiveBarMaterialEdge.Bottom
                }
                AIChatComposerView {
                    id: composer
                    objectName: "streamingTranscriptComposer"
                    x: 12
                    y: 8
                    width: parent.width - 24
                    placeholder: panel.composerPlaceholder
                    text: panel.chatInputText
                    isSending: panel.isSending
                    fontSize: 13
                    containerStyle: panel.composerStyle
                    density: AIChatComposerView.Compact
                    maximumLength: panel.composerMaximumLength
                    onTextEdited: text => panel.chatInputEdited(text)
                    onSend: panel.send()
                }
            }
        }
    }
}
