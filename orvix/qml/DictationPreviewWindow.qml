import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Orvix
import OrvixUI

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
    readonly property var display: App.previewDisplay
    readonly property bool speakerLayout: display.usesSpeakerLabeledLayout
    readonly property bool dark: palette.window.hslLightness < 0.5

    color: "transparent"
    Component.onCompleted: if (model) model.appeared()

    WindowContent {
        anchors.fill: parent
        designSize: window.designSize

        Rectangle {
            id: chrome
            objectName: "dictationPreviewContent"
            anchors.fill: parent
            radius: 14
            color: window.dark ? Qt.rgba(0, 0, 0, 0.82) : Qt.rgba(0.97, 0.97, 0.98, 0.92)
            border.width: 0.5
            border.color: window.dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.14)
            readonly property color textColor: window.dark ? Qt.rgba(1, 1, 1, 0.96) : "#1d1d1f"
            readonly property color pendingColor: window.dark ? Qt.rgba(1, 1, 1, 0.72) : "#6e6e73"
            readonly property color speakerColor: window.dark ? Qt.rgba(0.0, 0.78, 0.75, 0.86) : Qt.rgba(0, 0.35, 0.9, 0.84)

            Binding {
                target: transcriptScroll.contentItem
                property: "interactive"
                value: false
                when: window.movableByBackground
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
                    window.x += mouse.x - pressedAt.x
                    window.y += mouse.y - pressedAt.y
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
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
                    ComboBox {
                        objectName: "meetingTypeMenu"
                        // Its text is a read-only text field, which asks as the editable ones do.
                        Component.onCompleted: App.stopClipboardQuestions(contentItem)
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

                StackLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: window.speakerLayout ? Math.max(0, tabs.selectedIndex) : 0

                    // The live transcript: speaker lines, or the text alone. It scrolls by wheel and scroll bar;
                    // a drag over it is a drag of the window's background.
                    ScrollView {
                        id: transcriptScroll
                        clip: true
                        Column {
                            width: parent ? parent.width : 0
                            spacing: 6
                            Text {
                                visible: !window.speakerLayout || (window.model && window.model.speakerSegments.length === 0)
                                width: parent.width
                                wrapMode: Text.Wrap
                                textFormat: Text.StyledText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: chrome.textColor
                                text: window.display.previewText.length === 0
                                      ? "<font color='" + chrome.pendingColor + "'>" + qsTr("Listening…") + "</font>"
                                      : window.display.confirmedPreviewText.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                        + " <font color='" + chrome.pendingColor + "'>"
                                        + window.display.pendingPreviewText.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                        + "</font>"
                            }
                            Repeater {
                                model: window.speakerLayout && window.model ? window.model.speakerSegments : []
                                delegate: Column {
                                    required property var modelData
                                    width: parent ? parent.width : 0
                                    Text {
                                        visible: modelData.speakerName.length > 0
                                        text: modelData.speakerName
                                        color: chrome.speakerColor
                                        font.pixelSize: 11
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: modelData.text
                                        color: chrome.textColor
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                    }
                                }
                            }
                        }
                    }

                    // Scratch notes of the meeting.
                    ScrollView {
                        TextArea {
                            id: notes
                            objectName: "dictationPreviewNotes"
                            wrapMode: TextArea.Wrap
                            // Asks a new clipboard owner nothing on the main thread; see stopClipboardQuestions.
                            Component.onCompleted: App.stopClipboardQuestions(notes)
                            color: chrome.textColor
                            text: window.model ? window.model.notesMarkdown : ""
                            property int revision: 0
                            onTextChanged: {
                                if (!window.model || text === window.model.notesMarkdown)
                                    return
                                revision += 1
                                window.model.handleNotesMarkdownChange("original", text, revision,
                                                                       window.model.notesSessionID)
                            }
                            Connections {
                                target: window.model
                                function onChanged() {
                                    if (window.model && window.model.notesSessionID !== notes.session) {
                                        notes.session = window.model.notesSessionID
                                        notes.revision = 0
                                    }
                                }
                            }
                            property string session: window.model ? window.model.notesSessionID : ""
                        }
                    }

                    // The chat about the conversation so far.
                    ColumnLayout {
                        spacing: 6
                        Text {
                            visible: !window.model || chatMessagesView.messageCount === 0
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: chrome.pendingColor
                            text: qsTr("Ask About This Conversation") + "\n"
                                  + qsTr("Ask AI Chat to summarize, find decisions, or answer questions from the live conversation.")
                        }
                        AIChatMessagesView {
                            id: chatMessagesView
                            objectName: "dictationPreviewChatMessages"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            messages: window.model ? window.model.chatMessages : null
                            fontSize: 13
                            maxBubbleWidth: 420
                            assistantStyle: AIChatMessagesView.Plain
                        }
                        AIChatComposerView {
                            id: composer
                            objectName: "dictationPreviewComposer"
                            Layout.fillWidth: true
                            placeholder: qsTr("Ask about this conversation")
                            text: window.model ? window.model.chatInputText : ""
                            isSending: window.model ? window.model.isAsking : false
                            fontSize: 13
                            containerStyle: AIChatComposerView.Plain
                            density: AIChatComposerView.Compact
                            maximumLength: window.model ? window.model.chatQuestionMaximumLength : 0
                            onTextEdited: text => { window.model.chatInputText = text }
                            onSend: window.model.sendChatMessage()
                        }
                    }
                }

                // The recorder's controls, or the progress, in a small dark capsule.
                Rectangle {
                    id: strip
                    objectName: "dictationPreviewStrip"
                    readonly property string kind: window.model ? window.model.embeddedAccessory : "none"
                    visible: kind !== "none"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: stripContent.implicitWidth + 20
                    implicitHeight: stripContent.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, window.dark ? 0.5 : 0.38)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.3)
                    // Cancel, then the time and the level bars, then stop; no pause and no confirmation.
                    Row {
                        id: stripContent
                        anchors.centerIn: parent
                        spacing: 8
                        RecorderRoundButton {
                            objectName: "dictationPreviewStripCancel"
                            visible: strip.kind === "recorder"
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: "\u2715"
                            accessibleName: qsTr("Cancel")
                            tint: Qt.rgba(1, 0, 0, 0.15)
                            onActivated: window.model.stripCancel()
                        }
                        Row {
                            visible: strip.kind === "recorder"
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            RecorderElapsedText {
                                elapsed: window.model.elapsed
                                onScreen: visible && window.visible
                            }
                            LevelBars {
                                width: 85
                                height: 34
                                levels: App.miniRecorder.levels
                            }
                        }
                        RecorderRoundButton {
                            objectName: "dictationPreviewStripStop"
                            visible: strip.kind === "recorder"
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: "\u25A0"
                            accessibleName: qsTr("Stop")
                            diameter: 20
                            onActivated: window.model.stripStop()
                        }
                        TranscribingLoadingView {
                            visible: strip.kind === "progress" || strip.kind === "postProcessing"
                            accessory: strip.kind === "postProcessing" ? "\u2728" : "\u25CF"
                        }
                    }
                }
            }
        }
    }
}
