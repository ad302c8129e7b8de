import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Assistant

// The Transcripts screen: the library's cards in date sections under its title, count, search field, mode menu
// and sort button; with a transcript open, its page with the library's collapsible list beside it.
Item {
    id: root
    objectName: "transcriptsView"
    readonly property var library: App.transcripts
    // Whether the open transcript was opened with the keyboard: its page then shows where the focus went.
    property bool openedByKeyboard: false
    // The transcript whose card takes the keyboard when the library shows again after Escape left its page.
    property string focusReturnsTo

    function hex(c) { return String(c).replace("#", "") }

    Component.onCompleted: library.handleAppear()
    Component.onDestruction: library.handleDisappear()

    Binding {
        target: root.library
        property: "isSidebarHovered"
        value: App.mainViewModel.isSidebarHovered
    }
    Connections {
        target: root.library
        function onNavigationPathReset() { stack.pop(null) }
    }

    StackView {
        id: stack
        objectName: "transcriptsStack"
        anchors.fill: parent
        initialItem: rootContent
    }

    Component {
        id: rootContent
        Item {
            Loader {
                anchors.fill: parent
                sourceComponent: root.library.hasSelection ? pageComponent : libraryPage
            }
            Loader {
                x: 0
                y: 0
                active: root.library.isMarkdownEditorPrewarmActive
                sourceComponent: MarkdownEditorPrewarmView {
                    isLoaded: App.appState.shouldKeepMarkdownWebViewsLoaded
                }
            }
        }
    }

    // The assistant route over the library: a new chat scoped to the selected mode or to every transcript.
    Component {
        id: assistantRoute
        AssistantWorkspaceView {
            onCloseRequested: stack.pop()
            TapHandler {
                acceptedButtons: Qt.BackButton
                onTapped: stack.pop()
            }
        }
    }

    Component {
        id: pageComponent
        TranscriptDetailContainer {
            page: root.library.page
            sidebar: collapsibleSidebar
            initialFocusReason: root.openedByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason
            onLeftByKeyboard: root.focusReturnsTo = page.transcriptId
            onGoBack: root.library.clearSelection()
        }
    }

    // The library page.
    Component {
        id: libraryPage
        Rectangle {
            id: libraryBackground
            color: Theme.controlBackground
            // The heading and the cards share one column, centred in a wide window at a width that keeps the
            // cards' lines readable.
            readonly property real columnWidth: Math.min(1200, width - 80)
            readonly property real columnX: Math.round((width - columnWidth) / 2)

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: libraryBackground.columnX
                    Layout.rightMargin: libraryBackground.columnX
                    Layout.topMargin: 20
                    spacing: 12
                    ColumnLayout {
                        spacing: 2
                        Label {
                            objectName: "transcriptsTitle"
                            text: qsTr("All Transcripts")
                            font: Theme.titleFont
                        }
                        Label {
                            objectName: "transcriptsCount"
                            text: root.library.subtitle
                            color: Theme.secondary
                            font: Theme.subheadlineFont
                        }
                    }
                    Item { Layout.fillWidth: true }
                    ColumnLayout {
                        spacing: 2
                        OrvixTextField {
                            id: searchField
                            objectName: "transcriptsSearchField"
                            Layout.preferredWidth: 240
                            placeholderText: qsTr("Search")
                            text: root.library.searchText
                            Accessible.name: qsTr("Search transcripts")
                            Component.onCompleted: App.stopClipboardQuestions(searchField)
                            onTextEdited: root.library.searchText = text
                        }
                        Label {
                            visible: text !== ""
                            text: root.library.searchNotice
                            font: Theme.captionFont
                            color: Theme.secondary
                        }
                    }
                    TranscriptionModeFilter {
                        modes: root.library.menuModes
                        selectedModeId: root.library.selectedModeId
                        sortOrder: root.library.sortOrder
                        isCompact: true
                        onModeChosen: id => root.library.selectMode(id)
                        onSortToggled: root.library.toggleSortOrder()
                    }
                    // AI Chat joins here.
                    RowLayout {
                        id: libraryTools
                        objectName: "transcriptsLibraryTools"
                        OrvixFlatButton {
                            objectName: "transcriptsAIChatButton"
                            visible: root.library.aiChatFeatureEnabled
                            flat: true
                            text: qsTr("AI Chat")
                            icon.source: "image://symbol/bubble.left.and.bubble.right?color=" + root.hex(Theme.primary)
                            Accessible.name: qsTr("AI Chat")
                            onClicked: stack.push(assistantRoute, {launchScope: root.library.assistantLaunchScope()})
                        }
                    }
                }

                ListView {
                    id: list
                    objectName: "transcriptsList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 12
                    clip: true
                    model: root.library.rowModel
                    spacing: 12
                    bottomMargin: 24
                    ScrollBar.vertical: OrvixScrollBar { policy: ScrollBar.AsNeeded }
                    section.property: "groupTitle"
                    section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
                    section.delegate: DateGroupHeader {
                        required property string section
                        x: libraryBackground.columnX
                        width: libraryBackground.columnWidth
                        title: section
                        color: Theme.controlBackground
                        topPadding: 16
                        bottomPadding: 8
                    }
                    ListKeyNavigation {
                        id: listKeys
                        view: list
                    }
                    delegate: TranscriptListItem {
                        required property int index
                        x: libraryBackground.columnX
                        width: libraryBackground.columnWidth
                        searchText: root.library.searchText
                        onOpened: id => {
                            root.openedByKeyboard = activeFocus
                            root.library.selectTranscript(id)
                        }
                        onCopyRequested: id => root.library.copyTranscript(id)
                        Keys.onPressed: event => listKeys.handle(event, index)
                        Component.onCompleted: {
                            if (root.focusReturnsTo !== "" && root.focusReturnsTo === row.id) {
                                root.focusReturnsTo = ""
                                forceActiveFocus(Qt.TabFocusReason)
                            }
                        }
                    }
                    footer: Item {
                        x: libraryBackground.columnX
                        width: libraryBackground.columnWidth
                        height: root.library.showsLoadingRow ? 48 : 0
                        RowLayout {
                            anchors.centerIn: parent
                            visible: root.library.showsLoadingRow
                            OrvixBusyIndicator { running: parent.visible; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
                            Label { text: qsTr("Loading more transcripts..."); font: Theme.captionFont; color: Theme.secondary }
                        }
                    }
                    // The next page once the last row is made (in view or just below it). Not by the content's
                    // height: that is still the footer's alone when a first page comes in and the rows are not
                    // laid out yet, which would fetch a second page at once.
                    function loadMoreIfAtEnd() {
                        if (root.library.showsLoadingRow && count > 0 && itemAtIndex(count - 1) !== null)
                            root.library.loadMoreTranscripts()
                    }
                    onContentYChanged: loadMoreIfAtEnd()
                    onContentHeightChanged: loadMoreIfAtEnd()
                }
            }

            OrvixBusyIndicator {
                anchors.centerIn: parent
                visible: root.library.overlay === "loading"
                running: visible
            }
            ContentAvailableView {
                objectName: "transcriptsEmptyState"
                anchors.fill: parent
                visible: root.library.overlay === "modeEmpty" || root.library.overlay === "libraryEmpty"
                title: root.library.overlay === "modeEmpty" ? qsTr("No transcripts for this mode")
                                                            : qsTr("No transcripts yet")
                systemImage: root.library.overlay === "modeEmpty" ? "line.3.horizontal.decrease.circle"
                                                                  : "waveform.badge.magnifyingglass"
                description: root.library.overlay === "modeEmpty" ? qsTr("Try a different transcription mode.")
                                                                  : qsTr("Create your first transcript to see it here.")
            }
            // A search that found nothing says so, instead of an empty list under "0 matches".
            ContentAvailableView {
                objectName: "transcriptsNoMatches"
                anchors.fill: parent
                visible: root.library.overlay === "searchEmpty"
                title: qsTr("No matches")
                systemImage: "magnifyingglass"
                description: qsTr("No transcript matches \u201c%1\u201d. Try other words.").arg(root.library.searchText)
            }
        }
    }

    // The list beside an open transcript: a narrow strip that opens while the pointer is over it.
    Component {
        id: collapsibleSidebar
        Rectangle {
            id: sidebar
            objectName: "transcriptsSidebar"
            // Open, it takes a share of the screen (a wide window shows longer previews), on the page's own
            // background like the screens beside it.
            readonly property real expandedWidth: Math.round(Math.max(300, Math.min(440, root.width * 0.26)))
            width: root.library.isListExpanded ? expandedWidth : 20
            implicitWidth: width
            Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            color: Theme.controlBackground
            clip: true
            // The list's rows are made the first time it opens, not with the page: while the list is a strip
            // they are hidden, and a transcript's page is opened far more often than the list beside it.
            property bool rowsWanted: false
            Component.onCompleted: rowsWanted = root.library.isListExpanded
            HoverHandler { onHoveredChanged: root.library.handleListHover(hovered) }
            Connections {
                target: root.library
                function onIsListExpandedChanged() {
                    if (root.library.isListExpanded)
                        sidebar.rowsWanted = true
                }
            }

            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.separator }

            Column {
                visible: !root.library.isListExpanded
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 50
                spacing: 2
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: Theme.symbolSource("chevron.right", Theme.secondary, "semibold")
                    sourceSize: Qt.size(10, 10)
                }
                Item { width: 1; height: 8 }
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "image://symbol/magnifyingglass?color=" + root.hex(Theme.primary)
                    sourceSize: Qt.size(10, 10)
                }
                Item { width: 1; height: 4 }
                // The screen's name runs down the strip as one word, turned, rather than a letter a line.
                Item {
                    objectName: "transcriptsSidebarStripName"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: stripName.implicitHeight
                    height: stripName.implicitWidth
                    Label {
                        id: stripName
                        objectName: "transcriptsSidebarStripLabel"
                        anchors.centerIn: parent
                        rotation: 90
                        text: qsTr("Transcripts")
                        font: Theme.caption2Font
                        color: Theme.secondary
                    }
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 8
                visible: root.library.isListExpanded
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    OrvixTextField {
                        id: sidebarSearch
                        objectName: "transcriptsSidebarSearch"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Search")
                        text: root.library.searchText
                        Accessible.name: qsTr("Search transcripts")
                        Component.onCompleted: App.stopClipboardQuestions(sidebarSearch)
                        onTextEdited: root.library.searchText = text
                    }
                    TranscriptionModeFilter {
                        modes: root.library.filterModes
                        selectedModeId: root.library.selectedModeId
                        sortOrder: root.library.sortOrder
                        isCompact: true
                        spacing: 4
                        onModeChosen: id => root.library.selectMode(id)
                        onSortToggled: root.library.toggleSortOrder()
                    }
                }
                // The rows, or in their place the line that says why there are none: where the rows begin, not
                // under an empty list at the window's bottom edge, which a panel that reserves no room covers.
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ListView {
                        id: sideList
                        objectName: "transcriptsSidebarList"
                        anchors.fill: parent
                        clip: true
                        model: sidebar.rowsWanted ? root.library.rowModel : null
                        section.property: "groupTitle"
                        section.delegate: Label {
                            required property string section
                            text: section
                            font: Theme.title2Font
                            topPadding: 8
                            bottomPadding: 4
                        }
                        ListKeyNavigation {
                            id: sideListKeys
                            view: sideList
                        }
                        delegate: TranscriptRow {
                            required property int index
                            width: sideList.width
                            selected: row.isSelected
                            searchText: root.library.searchText
                            onOpened: id => root.library.selectTranscript(id)
                            Keys.onPressed: event => sideListKeys.handle(event, index)
                        }
                        // At the end of rows it shows: an empty list (its rows not made yet) is at its end too.
                        onAtYEndChanged: if (atYEnd && count > 0 && root.library.canLoadMore) root.library.loadMoreTranscripts()
                    }
                    // While there is nothing yet to list, the list says it is loading as the library's own does.
                    OrvixBusyIndicator {
                        objectName: "transcriptsSidebarLoading"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 24
                        visible: root.library.sidebarOverlay === "loading"
                        running: visible
                    }
                    ColumnLayout {
                        visible: root.library.sidebarOverlay === "modeEmpty"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 24
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("No transcripts"); font: Theme.calloutFont }
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Try a different mode."); font: Theme.captionFont; color: Theme.secondary }
                    }
                    ColumnLayout {
                        objectName: "transcriptsSidebarNoMatches"
                        visible: root.library.sidebarOverlay === "searchEmpty"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 24
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("No matches"); font: Theme.calloutFont }
                        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Try other words."); font: Theme.captionFont; color: Theme.secondary }
                    }
                }
            }
        }
    }
}
