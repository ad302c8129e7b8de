import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// One meeting's page, pushed by the meetings screen: a toolbar (back, speakers, retranscribe, copy, export,
// and on the notes the notes' settings and their regeneration), the selected tab's content (the transcript
// page's view in the tab's display mode, or the scratch notes' editor), and the tab picker below.
Item {
    id: root
    objectName: "meetingPage"
    // The meeting's transcript id, as text.
    property string meetingId
    readonly property var page: App.meetingPages ? App.meetingPages.makePage(root) : null
    readonly property bool found: page !== null && page.isFound
    // Below this width the toolbar's buttons show their symbols alone (their names in tooltips).
    readonly property bool compactToolbar: width < 1200

    Accessible.role: Accessible.Pane
    Accessible.name: found ? page.title : qsTr("Meeting")

    onMeetingIdChanged: if (page) page.meetingId = meetingId
    Component.onCompleted: if (page) page.meetingId = meetingId

    function goBack() {
        if (root.StackView.view)
            root.StackView.view.pop()
    }
    function hex(c) { return String(c).replace("#", "") }

    Connections {
        target: root.page
        function onCloseRequested() { root.goBack() }
    }

    // The mouse's back button, and Ctrl+[, anywhere over the page go back.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: root.goBack()
    }
    Shortcut {
        sequence: "Ctrl+["
        enabled: root.visible
        onActivated: root.goBack()
    }
    // Escape on the page goes back too (a sheet over it closes first: it has the keyboard then).
    Keys.onEscapePressed: root.goBack()
    // How the keyboard comes to Back as the page opens: as by Tab (its ring shows) when the keyboard opened the
    // page, else quietly.
    property int initialFocusReason: Qt.OtherFocusReason
    // The page takes the keyboard where it begins, so that Escape goes back from the start.
    StackView.onActivated: meetingBackButton.forceActiveFocus(root.initialFocusReason)

    Rectangle {
        anchors.fill: parent
        color: Theme.controlBackground
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Toolbar.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            OrvixFlatButton {
                id: meetingBackButton
                objectName: "meetingBackButton"
                flat: true
                text: qsTr("Back")
                icon.source: "image://symbol/chevron.left?color=" + root.hex(Theme.primary)
                Accessible.name: qsTr("Back")
                onClicked: root.goBack()
            }
            Label {
                objectName: "meetingTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                visible: root.found
                text: root.found ? root.page.title : ""
                font: Theme.headlineFont
                color: Theme.primary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true; visible: !root.found }
            RowLayout {
                objectName: "meetingPageTools"
                visible: root.found
                spacing: 8
                OrvixFlatButton {
                    objectName: "meetingEditSpeakersButton"
                    visible: root.found && root.page.hasSpeakerIdentification
                    flat: true
                    text: qsTr("Edit Speakers")
                    display: root.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                    Tooltip.enabled: root.compactToolbar
                    Tooltip.text: text
                    icon.source: "image://symbol/person.2.fill?color=" + root.hex(Theme.primary)
                    Accessible.name: text
                    onClicked: namesSheet.show()
                }
                OrvixFlatButton {
                    objectName: "meetingRetranscribeButton"
                    flat: true
                    enabled: root.found && root.page.canRetranscribe
                    text: qsTr("Retranscribe")
                    display: root.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                    Tooltip.enabled: root.compactToolbar
                    Tooltip.text: text
                    icon.source: "image://symbol/arrow.clockwise?color=" + root.hex(Theme.primary)
                    Accessible.name: text
                    onClicked: {
                        if (!root.page.requestRetranscribe())
                            return
                        retranscribeSheet.show(root.page.meetingId)
                    }
                }
                Loader {
                    active: root.found
                    sourceComponent: TranscriptCopyExportControls {
                        tools: root.page.tools
                        compact: root.compactToolbar
                        copyCurrent: () => root.page.copyCurrentTab()
                    }
                }
                OrvixFlatButton {
                    objectName: "meetingNoteSettingsButton"
                    visible: root.found && root.page.showsNotesTools
                    flat: true
                    text: qsTr("Meeting Note Settings")
                    display: root.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                    Tooltip.enabled: root.compactToolbar
                    Tooltip.text: text
                    icon.source: "image://symbol/slider.horizontal.3?color=" + root.hex(Theme.primary)
                    Accessible.name: text
                    onClicked: notesSettings.show()
                }
                OrvixFlatButton {
                    id: regenerateButton
                    objectName: "meetingRegenerateNotesButton"
                    visible: root.found && root.page.showsNotesTools
                    readonly property bool busy: root.found && root.page.isRegeneratingMeetingNotes
                    enabled: !busy
                    flat: true
                    text: qsTr("Regenerate Notes")
                    display: root.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                    Tooltip.enabled: root.compactToolbar
                    Tooltip.text: text
                    icon.source: busy ? "" : "image://symbol/arrow.clockwise?color=" + root.hex(Theme.primary)
                    leftPadding: busy ? busyIndicator.width + 12 : undefined
                    Accessible.name: text
                    onClicked: root.page.regenerateNotes()
                    OrvixBusyIndicator {
                        id: busyIndicator
                        objectName: "meetingRegeneratingIndicator"
                        visible: regenerateButton.busy
                        running: visible
                        width: 18
                        height: 18
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        // The selected tab.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: !root.found
                sourceComponent: ContentAvailableView {
                    objectName: "meetingNotFound"
                    title: qsTr("Meeting Not Found")
                    systemImage: "exclamationmark.triangle"
                    description: qsTr("This meeting transcript is no longer available.")
                }
            }

            Loader {
                anchors.fill: parent
                active: root.found && root.page.selectedTab !== "scratchNotes"
                sourceComponent: TranscriptDetailView {
                    objectName: "meetingDetailView"
                    page: root.page.detail
                    chatHeaderTitle: root.page.title
                    chatHeaderSubtitle: root.page.dateText
                    audioAreaAvailable: root.page.isAudioAreaAvailable
                }
            }

            Loader {
                anchors.fill: parent
                active: root.found && root.page.selectedTab === "scratchNotes"
                sourceComponent: root.found && root.page.hasScratchNotes ? scratchEditor : noScratchNotes
            }
        }

        // The tab picker.
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
        Rectangle {
            Layout.fillWidth: true
            visible: root.found
            implicitHeight: tabPicker.implicitHeight + 12
            color: Theme.sectionBackground
            CustomSegmentedPicker {
                id: tabPicker
                objectName: "meetingTabPicker"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                options: root.found ? root.page.tabOptions : []
                selection: root.found ? root.page.tabSelection : null
                accessibleName: qsTr("Meeting tabs")
                onActivated: option => root.page.selectTab(option.value)
            }
        }
    }

    Component {
        id: scratchEditor
        MarkdownEditorsWebView {
            objectName: "scratchNotesEditor"
            loaded: App.appState.shouldKeepMarkdownWebViewsLoaded
            markdown: root.page.scratchNotesEditorText
            sessionId: root.page.scratchNotesSessionId
            revision: root.page.scratchNotesRevision
            transcriptKind: "original"
            preferredEditor: "milkdown"
            contentPadding: "regular"
            toolbarMode: "full"
            scrollerVisibility: "automatic"
            accessibleName: qsTr("Scratch notes editor")
            onMarkdownEdited: (kind, markdown, revision, sessionId) =>
                              root.page.acceptScratchNotes(kind, markdown, revision, sessionId)
            onLinkActivated: link => Qt.openUrlExternally(link)
        }
    }
    Component {
        id: noScratchNotes
        ContentAvailableView {
            title: qsTr("No Scratch Notes")
            systemImage: "square.and.pencil"
            description: qsTr("Scratch notes were not captured for this meeting.")
        }
    }

    // The sheets are made when first asked for, so that opening the page makes none of them.
    Loader {
        id: notesSettingsLoader
        active: false
        sourceComponent: MeetingNotesSettingsSheet {
            page: root.page
        }
    }
    Loader {
        id: retranscribeLoader
        anchors.fill: parent
        active: false
        sourceComponent: RetranscribeSheet {
            anchors.fill: parent
        }
    }
    Loader {
        id: namesSheetLoader
        active: false
        sourceComponent: SpeakerNamesSheet {
            editing: root.page.detail.speakerEditing
        }
    }
    QtObject {
        id: notesSettings
        function show() {
            notesSettingsLoader.active = true
            notesSettingsLoader.item.show()
        }
    }
    QtObject {
        id: namesSheet
        function show() {
            namesSheetLoader.active = true
            namesSheetLoader.item.show()
        }
    }
    QtObject {
        id: retranscribeSheet
        function show(transcriptId) {
            retranscribeLoader.active = true
            retranscribeLoader.item.transcriptId = transcriptId
            retranscribeLoader.item.open()
        }
    }
}
