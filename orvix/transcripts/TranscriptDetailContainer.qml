import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// One transcript's page: the list beside it, a toolbar (back, date and mode), the text in its display mode,
// the recording's player floating over the bottom of the text, and the display-mode picker below.
Item {
    id: container
    required property var page
    property Component sidebar
    signal goBack()
    // Before `goBack` when Escape left the page: the keyboard goes back to where the page was opened from.
    signal leftByKeyboard()
    // How the focus comes to the Back button when the page opens: as by Tab (its ring shows) after the keyboard
    // opened it, else quietly.
    property int initialFocusReason: Qt.OtherFocusReason
    // The inspector beside the body; view state only.
    property bool inspectorShown: false
    // Below this width the toolbar's buttons show their symbols alone (their names in tooltips).
    readonly property bool compactToolbar: width < 1400

    function showRecordingDetails() {
        // The page's own player pauses while the card plays.
        if (container.page.player)
            container.page.player.pause()
        recordingDetails.show()
    }

    function hex(c) { return String(c).replace("#", "") }

    // The page takes the keyboard where it begins, so that Escape goes back from the start.
    Component.onCompleted: backButton.forceActiveFocus(container.initialFocusReason)
    // Escape anywhere on the page goes back (a sheet over it closes first: it has the keyboard then).
    Keys.onEscapePressed: {
        container.leftByKeyboard()
        container.goBack()
    }

    // The mouse's back button anywhere over the page goes back.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: container.goBack()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: sidebarLoader
            Layout.fillHeight: true
            sourceComponent: container.sidebar
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Toolbar. When one row has no room for it all (a narrow window, the list open beside the page), the
            // title, date and mode take a line of their own under Back and the tools, so that every tool stays
            // inside the window and the date whole. The title takes the room its line has and is cut short only
            // when there is none left; on one row it keeps at least a short title's width, else it takes a line.
            GridLayout {
                id: toolbar
                objectName: "transcriptToolbar"
                // Against the room beside the list, not the toolbar's own width: a row that does not fit
                // widens the page to its own width.
                readonly property bool wraps: backButton.implicitWidth + pageInfo.implicitWidth
                                              - title.Layout.preferredWidth + Math.min(title.Layout.preferredWidth, 260)
                                              + pageTools.implicitWidth + 3 * columnSpacing
                                              > container.width - sidebarLoader.width - 2 * Layout.margins
                // The cells follow `wraps` once the layouts' pass is over. `wraps` changes while the page is arranged
                // (the list beside it takes its width in that pass); a cell moved then is not arranged again, and a
                // page made with the list already open (Transcripts chosen again with a transcript still open)
                // stayed one line wider than the window.
                property bool wrapped: false
                function followWraps() { wrapped = wraps }
                onWrapsChanged: Qt.callLater(toolbar.followWraps)
                Component.onCompleted: Qt.callLater(toolbar.followWraps)
                Layout.fillWidth: true
                Layout.margins: 8
                columnSpacing: 16
                rowSpacing: 4
                OrvixFlatButton {
                    id: backButton
                    Layout.row: 0
                    Layout.column: 0
                    objectName: "transcriptBackButton"
                    flat: true
                    text: qsTr("Back")
                    icon.source: "image://symbol/chevron.left?color=" + container.hex(Theme.primary)
                    Accessible.name: qsTr("Back")
                    onClicked: container.goBack()
                }
                RowLayout {
                    id: pageInfo
                    Layout.row: toolbar.wrapped ? 1 : 0
                    Layout.column: toolbar.wrapped ? 0 : 1
                    Layout.columnSpan: toolbar.wrapped ? 3 : 1
                    Layout.fillWidth: true
                    // Under Back's text, where the row is a line of its own.
                    Layout.leftMargin: toolbar.wrapped ? backButton.leftPadding : 0
                    spacing: 16
                    Label {
                        id: title
                        objectName: "transcriptTitle"
                        visible: text !== ""
                        text: container.page.title
                        font: Theme.headlineFont
                        elide: Text.ElideRight
                        // The title gives way first when the toolbar is short of room: the date stays whole. Its
                        // natural width rounded up: the layout gives whole pixels, and a width a fraction short of
                        // the text's cuts its last letters.
                        Layout.fillWidth: true
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        Layout.minimumWidth: Math.min(Layout.preferredWidth, 60)
                        Layout.maximumWidth: Layout.preferredWidth
                    }
                    Label {
                        objectName: "transcriptDate"
                        Layout.minimumWidth: implicitWidth
                        elide: Text.ElideRight
                        text: container.page.dateText
                        font: Theme.calloutFont
                        color: Theme.secondary
                    }
                    RowLayout {
                        visible: container.page.modeName !== ""
                        spacing: 4
                        Image {
                            visible: container.page.modeIcon !== ""
                            source: container.page.modeIcon !== "" ? "image://symbol/" + container.page.modeIcon
                                                                     + "?color=" + container.hex(Theme.secondary) : ""
                            sourceSize: Qt.size(14, 14)
                        }
                        Label {
                            Layout.minimumWidth: Math.ceil(implicitWidth)
                            text: container.page.modeName
                            font: Theme.calloutFont
                            color: Theme.secondary
                        }
                    }
                    // What the title's line has to spare.
                    Item { objectName: "transcriptTitleSpace"; Layout.fillWidth: true }
                }
                Item {
                    visible: toolbar.wrapped
                    Layout.row: 0
                    Layout.column: 1
                    Layout.fillWidth: true
                }
                // Tools of the page join here.
                RowLayout {
                    id: pageTools
                    objectName: "transcriptPageTools"
                    Layout.row: 0
                    Layout.column: 2
                    spacing: 8
                    TranscriptCopyExportControls {
                        tools: container.page.tools
                        displayMode: container.page.displayMode
                        compact: container.compactToolbar
                    }
                    OrvixFlatButton {
                        objectName: "transcriptEditSpeakersButton"
                        visible: container.page.hasSpeakerIdentification
                        flat: true
                        text: qsTr("Edit Speakers")
                        display: container.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
                        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                                implicitContentWidth + leftPadding + rightPadding)
                        Tooltip.enabled: container.compactToolbar
                        Tooltip.text: text
                        icon.source: "image://symbol/person.2?color=" + container.hex(Theme.primary)
                        Accessible.name: qsTr("Edit Speakers")
                        onClicked: namesSheet.show()
                    }
                    // Only a recording on this device is transcribed again; otherwise the page says why.
                    OrvixFlatButton {
                        objectName: "transcriptRetranscribeButton"
                        flat: true
                        text: qsTr("Retranscribe")
                        display: container.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
                        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                                implicitContentWidth + leftPadding + rightPadding)
                        Tooltip.enabled: container.compactToolbar
                        Tooltip.text: text
                        icon.source: "image://symbol/arrow.clockwise?color=" + container.hex(Theme.primary)
                        Accessible.name: qsTr("Retranscribe")
                        onClicked: {
                            if (!container.page.requestRetranscribe())
                                return
                            retranscribeSheet.transcriptId = container.page.transcriptId
                            retranscribeSheet.open()
                        }
                    }
                    // The chat about this transcript, in place of its text; pressed again, the text comes back.
                    OrvixFlatButton {
                        objectName: "transcriptChatButton"
                        visible: App.transcripts.aiChatFeatureEnabled
                        flat: true
                        checkable: true
                        checked: container.page.displayMode === "chat"
                        text: qsTr("AI Chat")
                        display: container.compactToolbar ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
                        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                                implicitContentWidth + leftPadding + rightPadding)
                        Tooltip.enabled: container.compactToolbar
                        Tooltip.text: text
                        icon.source: "image://symbol/bubble.left.and.bubble.right?color=" + container.hex(Theme.primary)
                        Accessible.name: qsTr("AI Chat")
                        onClicked: container.page.displayMode === "chat" ? container.page.refreshDisplayMode()
                                                                         : container.page.showDisplayMode("chat")
                    }
                    OrvixFlatButton {
                        objectName: "transcriptInspectorToggle"
                        flat: true
                        highlighted: container.inspectorShown
                        display: AbstractButton.IconOnly
                        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
                        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                                implicitContentWidth + leftPadding + rightPadding)
                        text: qsTr("Inspector")
                        icon.source: "image://symbol/sidebar.right?color=" + container.hex(Theme.primary)
                        Accessible.name: container.inspectorShown ? qsTr("Hide Inspector") : qsTr("Show Inspector")
                        Tooltip.text: Accessible.name
                        onClicked: container.inspectorShown = !container.inspectorShown
                    }
                    OrvixFlatButton {
                        objectName: "transcriptMoreButton"
                        flat: true
                        display: AbstractButton.IconOnly
                        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
                        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                                implicitContentWidth + leftPadding + rightPadding)
                        text: qsTr("More")
                        icon.source: "image://symbol/ellipsis?color=" + container.hex(Theme.primary)
                        Accessible.name: qsTr("More")
                        onClicked: moreMenu.open()
                        OrvixMenu {
                            id: moreMenu
                            objectName: "transcriptMoreMenu"
                            y: parent.height
                            OrvixMenuItem {
                                text: qsTr("Debug Data…")
                                Accessible.name: text
                                onTriggered: debugSheet.open()
                            }
                            OrvixMenuItem {
                                visible: container.page.isAudioAvailable
                                height: visible ? implicitHeight : 0
                                text: qsTr("Recording Details…")
                                Accessible.name: text
                                onTriggered: container.showRecordingDetails()
                            }
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

            TranscriptDetailView {
                objectName: "transcriptDetailView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                page: container.page
                inspectorShown: container.inspectorShown
            }

            // The display-mode bar.
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: modePicker.implicitHeight + 12
                color: Theme.sectionBackground
                CustomSegmentedPicker {
                    id: modePicker
                    objectName: "transcriptDisplayModePicker"
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    options: container.page.displayModeOptions
                    selection: container.page.displayModeSelection
                    accessibleName: qsTr("Display mode")
                    onActivated: option => container.page.selectDisplayMode(option.value)
                }
            }
        }
    }

    RetranscribeSheet {
        id: retranscribeSheet
        anchors.fill: parent
    }
    SpeakerNamesSheet {
        id: namesSheet
        editing: container.page.speakerEditing
    }
    TranscriptDebugSheet {
        id: debugSheet
        tools: container.page.tools
    }
    RecordingDetailsSheet {
        id: recordingDetails
        playback: container.page.recordingDetails
    }
}
