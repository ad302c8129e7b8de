import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts
import Orvix.Assistant

// One transcript's body in its display mode: the text in the web Markdown editor, the speakers' segments,
// the chat about it or the status placeholder, the recording's player floating over its bottom, and the
// inspector beside it. The transcript page and the meeting page each embed it over their TranscriptPageModel.
Item {
    id: view
    required property TranscriptPageModel page
    // The inspector beside the body; view state of the host.
    property bool inspectorShown: false
    // Shown above the chat by a host that names what is discussed.
    property string chatHeaderTitle
    property string chatHeaderSubtitle
    // Whether the player's area shows; a host may narrow it (the meeting page shows it on one tab only).
    property bool audioAreaAvailable: page.showsAudioToggle

    function hex(c) { return String(c).replace("#", "") }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        // The body.
        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ColumnLayout {
                anchors.centerIn: parent
                visible: view.page.isProcessing
                spacing: 16
                OrvixBusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Transcribing...")
                    font: Theme.title2Font
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Your audio is being processed. This may take a moment.")
                    color: Theme.secondary
                }
            }

            Loader {
                id: editorLoader
                anchors.fill: parent
                active: view.page.showsEditor
                sourceComponent: MarkdownEditorsWebView {
                    objectName: "transcriptEditor"
                    loaded: App.appState.shouldKeepMarkdownWebViewsLoaded
                    markdown: view.page.editorText
                    sessionId: view.page.editorSessionId
                    revision: view.page.editorRevision
                    transcriptKind: view.page.editorKind
                    preferredEditor: "milkdown"
                    contentPadding: "regular"
                    toolbarMode: "full"
                    scrollerVisibility: "automatic"
                    accessibleName: view.page.editorKind === "aiEnhanced" ? qsTr("Enhanced text editor")
                                                                               : qsTr("Transcript editor")
                    onMarkdownEdited: (kind, markdown, revision, sessionId) =>
                                      view.page.acceptEdit(kind, markdown, revision, sessionId)
                    onLinkActivated: link => Qt.openUrlExternally(link)
                }
            }

            Loader {
                anchors.fill: parent
                active: !view.page.isProcessing && view.page.displayMode === "diarized"
                sourceComponent: diarizedComponent
            }

            Loader {
                id: chatLoader
                objectName: "transcriptChatLoader"
                anchors.fill: parent
                active: !view.page.isProcessing && view.page.displayMode === "chat"
                sourceComponent: chatComponent
            }

            ContentAvailableView {
                objectName: "transcriptPlaceholder"
                anchors.fill: parent
                visible: view.page.placeholder.title !== undefined
                title: view.page.placeholder.title || ""
                systemImage: view.page.placeholder.symbol || ""
                description: view.page.placeholder.message || ""
                actionTitle: view.page.placeholder.actionTitle || ""
                onActionTriggered: view.page.downloadLanguageModel()
            }

            // The player over the bottom of the text.
            ColumnLayout {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: playerLoader.active ? 12 : 4
                spacing: 0
                OrvixFlatButton {
                    objectName: "audioPlayerToggle"
                    visible: view.audioAreaAvailable
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 24
                    flat: true
                    icon.source: "image://symbol/" + (view.page.isAudioPlayerShown ? "chevron.down"
                                                                                       : "chevron.up")
                                 + "?color=" + view.hex(hovered ? Theme.primary : Theme.secondary)
                    Accessible.name: view.page.isAudioPlayerShown ? qsTr("Hide Audio Player")
                                                                       : qsTr("Show Audio Player")
                    Tooltip.text: Accessible.name
                    onClicked: view.page.toggleAudioPlayer()
                }
                Loader {
                    id: playerLoader
                    active: view.audioAreaAvailable && view.page.showsPlayer
                    Layout.preferredWidth: Math.max(400, Math.min(650, body.width - 32))
                    sourceComponent: WaveformPlaybackView {
                        player: view.page.player
                    }
                }
            }
        }
        Rectangle {
            visible: view.inspectorShown
            Layout.fillHeight: true
            width: 1
            color: Theme.separator
        }
        Loader {
            active: view.inspectorShown
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: Math.max(250, Math.min(350, view.width * 0.3))
            sourceComponent: TranscriptOverviewView {
                tools: view.page.tools
            }
        }
    }

    Component {
        id: diarizedComponent
        Item {
            SpeakerSegmentsView {
                anchors.fill: parent
                visible: view.page.diarizedContent === "segments"
                editing: view.page.speakerEditing
            }
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                visible: view.page.diarizedContent === "noSegments"
                spacing: 8
                Label {
                    text: qsTr("Speaker diarization was enabled but no speaker segments are available")
                    font.pixelSize: 12
                    font.italic: true
                    color: Theme.secondary
                }
                Label {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: view.page.plainText
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Item { Layout.fillHeight: true }
            }
            Label {
                anchors.centerIn: parent
                visible: view.page.diarizedContent === "notEnabled"
                text: qsTr("Speaker diarization was not enabled for this transcript")
                font.italic: true
                color: Theme.secondary
            }
        }
    }

    Component {
        id: chatComponent
        TranscriptChatTab {
            transcriptId: view.page.transcriptId
            headerTitle: view.chatHeaderTitle
            headerSubtitle: view.chatHeaderSubtitle
        }
    }
}
