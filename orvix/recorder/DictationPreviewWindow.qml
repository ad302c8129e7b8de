import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import OrvixUI
import Orvix
import Orvix.Windows

// A live dictation preview window: "dictationPreview" (titled, tabs and the meeting type in its top bar
// while speakers are labelled) or "dictationPreviewCompact" (a borderless "Live Transcript" strip). It shows
// the live transcript, the notes and the chat about the conversation, and at its bottom the recorder's
// controls or the progress. Its state is its view model's.
Window {
    id: window
    property string heading
    property bool fullChrome: true
    property size designSize
    property var model: null
    // The preview manager's own panel moves with a drag on any part of its background.
    property bool movableByBackground: false
    // On the compositor's overlay layer no window manager keeps the panel on its screen: a drag stops at the edges.
    property bool keptOnScreen: false
    readonly property var display: App.previewDisplay
    readonly property bool speakerLayout: display.usesSpeakerLabeledLayout
    readonly property bool dark: palette.window.hslLightness < 0.5

    // Opaque in the card's own shape where no compositing manager blends it.
    color: WindowTranslucency.available ? "transparent" : (dark ? "#1f1f1f" : "#f7f7f8")
    Component.onCompleted: if (model) model.appeared()

    WindowContent {
        anchors.fill: parent
        designSize: window.designSize

        DictationPreviewChrome {
            id: chrome
            objectName: "dictationPreviewContent"
            anchors.fill: parent
            dark: window.dark

            WindowShape {
                target: chrome
                radius: chrome.radius
                active: !WindowTranslucency.available
            }

            // Under everything else: a press that no control takes moves the window (the window manager moves
            // it under Wayland).
            MouseArea {
                objectName: "dictationPreviewBackground"
                anchors.fill: parent
                enabled: window.movableByBackground
                property point pressedAt
                onPressed: mouse => { pressedAt = Qt.point(mouse.x, mouse.y) }
                onPositionChanged: mouse => {
                    if (Qt.platform.pluginName.startsWith("wayland")) {
                        window.startSystemMove()
                        return
                    }
                    let x = window.x + mouse.x - pressedAt.x
                    let y = window.y + mouse.y - pressedAt.y
                    if (window.keptOnScreen && window.screen) {
                        const screen = window.screen
                        x = Math.max(screen.virtualX, Math.min(x, screen.virtualX + screen.width - window.width))
                        y = Math.max(screen.virtualY, Math.min(y, screen.virtualY + screen.height - window.height))
                    }
                    window.x = x
                    window.y = y
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 6
                    visible: window.fullChrome && window.speakerLayout
                    Item { Layout.fillWidth: true }
                    // The tabs, in the centre of the bar: compact, on the subtle container, at most 320 wide.
                    GlassCapsulePicker {
                        id: tabs
                        objectName: "dictationPreviewTabs"
                        Layout.maximumWidth: 320
                        size: GlassCapsulePickerStyle.Compact
                        containerBackgroundStyle: GlassCapsulePickerStyle.Subtle
                        showsContainerBackground: true
                        items: [
                            {value: "transcript", title: qsTr("Transcript")},
                            {value: "notes", title: qsTr("Notes")},
                            {value: "aiChat", title: qsTr("AI Chat")}
                        ]
                        selection: window.display.selectedTab
                        onActivated: value => { window.display.selectedTab = value }
                    }
                    Item { Layout.fillWidth: true }
                    // It takes the room the tabs leave, so that the bar never runs past a narrow preview: the tabs
                    // keep the width of their widest label.
                    OrvixComboBox {
                        objectName: "meetingTypeMenu"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 80
                        Layout.maximumWidth: implicitWidth
                        visible: window.model && window.model.isMeetingMode
                        model: window.model ? window.model.availableMeetingTypes : []
                        textRole: "name"
                        valueRole: "id"
                        currentIndex: window.model ? indexOfValue(window.model.effectiveMeetingTypeId) : -1
                        onActivated: window.model.chooseMeetingType(currentValue)
                        Tooltip.text: qsTr("Meeting Type: ") + currentText
                        Tooltip.edge: Qt.BottomEdge
                        Tooltip.delay: 1.0
                    }
                }

                // The live transcript, the notes and the chat; the strip at its bottom.
                StreamingTranscriptPreviewPanelView {
                    id: panel
                    objectName: "dictationPreviewPanel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    confirmedText: window.display.confirmedPreviewText
                    pendingText: window.display.pendingPreviewText
                    speakerSegments: window.model ? window.model.speakerSegments : []
                    prefersSpeakerLabeledLayout: window.speakerLayout
                    chatMessages: window.model ? window.model.chatMessages : null
                    selectedTab: window.display.selectedTab
                    chatInputText: window.model ? window.model.chatInputText : ""
                    isSending: window.model ? window.model.isAsking : false
                    textFont.pixelSize: 13
                    textFont.weight: Font.Medium
                    speakerLabelFont.pixelSize: 11
                    speakerLabelFont.weight: Font.DemiBold
                    textColor: chrome.textColor
                    pendingColor: chrome.pendingColor
                    speakerLabelColor: chrome.speakerColor
                    composerPlaceholder: qsTr("Ask about this conversation")
                    transcriptPlaceholderText: qsTr("Listening…")
                    aiEmptyTitle: qsTr("Ask About This Conversation")
                    aiEmptyMessage: qsTr("Ask AI Chat to summarize, find decisions, or answer questions from the live conversation.")
                    composerStyle: AIChatComposerView.FloatingGlass
                    composerMaximumLength: window.model ? window.model.chatQuestionMaximumLength : 0
                    notesContent: notesEditor
                    bottomAccessory: strip.kind !== "none" ? stripComponent : null
                    showsTopBar: false
                    // A drag over the own panel's transcript moves the window; the wheel and the scroll bar scroll.
                    dragScrollsTranscript: !window.movableByBackground
                    onTabActivated: tab => { window.display.selectedTab = tab }
                    onChatInputEdited: text => { window.model.chatInputText = text }
                    onSend: window.model.sendChatMessage()
                }
            }
        }
    }

    // The meeting's notes.
    Component {
        id: notesEditor
        PreviewNotesTab {
            model: window.model
            textColor: chrome.textColor
        }
    }

    // The recorder's controls, or the progress.
    QtObject {
        id: strip
        readonly property string kind: window.model ? window.model.embeddedAccessory : "none"
    }
    Component {
        id: stripComponent
        DictationPreviewEmbeddedStrip {
            kind: strip.kind
            model: window.model
            dark: window.dark
            onScreen: window.visible
        }
    }
}
