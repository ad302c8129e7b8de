import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Home
import Orvix.Intake
import Orvix.Modes
import Orvix.Windows

// The Home screen: the modes carousel and the tools, the permissions banner, the statistics and the last week's
// transcripts. Home's own screens (a mode's editor, a new mode, Transcribe Files) are pushed on its StackView as
// App.home's routes say; leaving Home takes it back to its root.
Item {
    id: view
    objectName: "homeView"

    readonly property HomeViewModel model: App.home

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    function showRoutes() {
        const routes = model.routes
        const reason = KeyboardOpening.focusReason(view.Window.window)
        // The stack mirrors the routes: what is already shown stays, the rest is pushed afresh.
        const popTo = () => {
            while (stack.depth - 1 > routes.length)
                stack.pop(StackView.Immediate)
        }
        if (routes.length === 0 && stack.depth > 1)
            focusReturn.popBack(popTo)
        else
            popTo()
        for (let i = stack.depth - 1; i < routes.length; ++i) {
            const route = routes[i]
            if (i === 0) {
                focusReturn.remember()
                focusReturn.modeId = route.kind === "editMode" ? route.modeId : ""
            }
            const focus = {"initialFocusReason": reason}
            if (route.kind === "fileTranscription")
                stack.push(filesPage, focus)
            else if (route.kind === "editMode" && !route.modeFound)
                stack.push(modeNotFoundPage, focus)
            else if (route.kind === "editMode")
                stack.push(modeEditorPage, {"modeId": route.modeId, "initialFocusReason": reason})
            else
                stack.push(createModePage, focus)
        }
    }

    Connections {
        target: view.model
        function onRoutesChanged() { view.showRoutes() }
        function onChooseFilesRequested() {
            if (stack.currentItem && stack.currentItem.chooseFiles)
                stack.currentItem.chooseFiles()
        }
    }

    // Back from a mode's page, the keyboard is on the card it was opened from again (made afresh, when the modes
    // changed meanwhile).
    FocusReturn {
        id: focusReturn
        property string modeId
        stack: stack
        fallback: function() {
            const carousel = focusReturn.namedWithin(stack.get(0), "modesCarousel")
            if (!carousel || modeId === "")
                return null
            const cards = carousel.contentItem.children
            for (let i = 0; i < cards.length; ++i) {
                const card = cards[i]
                if (card.mode && card.mode.id === modeId)
                    return focusReturn.namedWithin(card, "homeModeCardEdit")
            }
            return null
        }
    }

    StackView {
        id: stack
        objectName: "homeStack"
        anchors.fill: parent
        initialItem: rootPage
        Component.onCompleted: view.showRoutes()
    }

    Component {
        id: filesPage
        TranscribeFilesView {
            onCloseRequested: view.model.popRoute()
        }
    }
    Component {
        id: createModePage
        CreateModeView {
            onCloseRequested: view.model.popRoute()
        }
    }
    Component {
        id: modeEditorPage
        ModeEditorView {
            onCloseRequested: view.model.popRoute()
        }
    }
    Component {
        id: modeNotFoundPage
        Item {
            id: notFound
            property int initialFocusReason: Qt.OtherFocusReason
            // Escape goes back as Back does; the page takes the keyboard on Back as it opens.
            Keys.onEscapePressed: view.model.popRoute()
            StackView.onActivated: notFoundBack.takeFocus(notFound.initialFocusReason)
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 8
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "image://symbol/exclamationmark.triangle?color=" + Theme.secondary
                    sourceSize: Qt.size(32, 32)
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Mode Not Found")
                    font: Theme.title2Font
                    color: Theme.primary
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("This transcription mode may have been deleted.")
                    color: Theme.secondary
                }
            }
            OrvixButton {
                id: notFoundBack
                objectName: "modeNotFoundBack"
                style: "tertiary"
                text: qsTr("Back")
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 16
                onClicked: view.model.popRoute()
            }
        }
    }

    Component {
        id: rootPage
        Item {
            StackView.onActivated: focusReturn.giveBack()
            Flickable {
                id: flick
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight + 50
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: OrvixScrollBar {}

                // A wide window centres the page at a width that keeps its rows readable, instead of stretching
                // it from edge to edge with the sections far apart.
                ColumnLayout {
                    id: column
                    objectName: "homeColumn"
                    x: Math.round((flick.width - width) / 2)
                    y: 30
                    width: Math.min(1200, flick.width - 80)
                    spacing: 32

                    // Toolbar: the statistics, trailing.
                    HomeStatistics {
                        Layout.alignment: Qt.AlignRight
                    }

                    HomePermissionsBanner {
                        Layout.fillWidth: true
                        visible: view.model.showsPermissionsBanner
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 70

                        // Modes, level with the taller Tools beside them (centred, they left a gap above them).
                        ColumnLayout {
                            objectName: "homeModes"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            Layout.minimumWidth: 220
                            spacing: 20
                            ColumnLayout {
                                spacing: 4
                                RowLayout {
                                    spacing: 40
                                    Label {
                                        objectName: "homeModesHeading"
                                        text: qsTr("Modes")
                                        font.pixelSize: Theme.title2Font.pixelSize
                                        font.weight: Font.DemiBold
                                        color: Theme.primary
                                        Accessible.role: Accessible.Heading
                                        Accessible.name: text
                                    }
                                    OrvixButton {
                                        objectName: "createModeButton"
                                        style: "secondary"
                                        text: qsTr("Create Mode")
                                        onClicked: view.model.createMode()
                                    }
                                }
                                Label {
                                    text: qsTr("Choose how your dictation is written.")
                                    font: Theme.calloutFont
                                    color: Theme.secondary
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: 118
                                visible: carousel.count > 0
                                ListView {
                                    id: carousel
                                    objectName: "modesCarousel"
                                    anchors.fill: parent
                                    orientation: ListView.Horizontal
                                    spacing: 16
                                    clip: true
                                    topMargin: 4
                                    rightMargin: 6
                                    boundsBehavior: Flickable.StopAtBounds
                                    model: view.model.modes
                                    Accessible.role: Accessible.List
                                    Accessible.name: qsTr("Modes")
                                    delegate: HomeModeCard {
                                        required property var modelData
                                        mode: modelData
                                        onEditRequested: view.model.editMode(modelData.id)
                                        onActivateRequested: view.model.activateMode(modelData.id)
                                    }
                                }
                                // More cards beyond the trailing edge.
                                Rectangle {
                                    visible: carousel.contentWidth > carousel.width + 2
                                             && carousel.contentX < carousel.contentWidth - carousel.width - 2
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.bottom: parent.bottom
                                    anchors.topMargin: 4
                                    anchors.bottomMargin: 4
                                    width: 20
                                    gradient: Gradient {
                                        orientation: Gradient.Horizontal
                                        GradientStop { position: 0; color: "transparent" }
                                        GradientStop { position: 1; color: Theme.controlBackground }
                                    }
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                visible: carousel.count === 0
                                implicitHeight: emptyModes.implicitHeight + 48
                                radius: 8
                                color: Theme.sectionBackground
                                border.color: Theme.sectionBorder
                                ColumnLayout {
                                    id: emptyModes
                                    anchors.centerIn: parent
                                    spacing: 12
                                    Image {
                                        Layout.alignment: Qt.AlignHCenter
                                        source: "image://symbol/gearshape.2?color=" + Theme.secondary
                                        sourceSize: Qt.size(32, 32)
                                        opacity: 0.5
                                    }
                                    Label {
                                        Layout.alignment: Qt.AlignHCenter
                                        text: qsTr("No transcription modes configured")
                                        font: Theme.headlineFont
                                        color: Theme.secondary
                                    }
                                    Label {
                                        Layout.alignment: Qt.AlignHCenter
                                        text: qsTr("Modes help optimize transcription for different apps and contexts")
                                        font: Theme.subheadlineFont
                                        color: Theme.secondary
                                    }
                                }
                            }
                        }

                        // Tools.
                        ColumnLayout {
                            objectName: "homeTools"
                            Layout.alignment: Qt.AlignTop
                            spacing: 20
                            ColumnLayout {
                                spacing: 4
                                Label {
                                    Layout.preferredHeight: 28
                                    text: qsTr("Tools")
                                    font.pixelSize: Theme.title2Font.pixelSize
                                    font.weight: Font.DemiBold
                                    color: Theme.primary
                                    verticalAlignment: Text.AlignVCenter
                                }
                                Label {
                                    text: qsTr("Work with files and links")
                                    font: Theme.calloutFont
                                    color: Theme.secondary
                                }
                            }
                            HomeToolCard {
                                objectName: "transcribeFilesCard"
                                Layout.leftMargin: 6
                                Layout.topMargin: 4
                                title: qsTr("Transcribe Files")
                                subtitle: qsTr("Convert audio and video files into text.")
                                symbol: "folder"
                                hoverSymbol: "folder.fill"
                                onClicked: view.model.openFileTranscription()
                            }
                            HomeToolCard {
                                objectName: "summarizeLinkCard"
                                Layout.leftMargin: 6
                                title: qsTr("Summarize")
                                // The link sheet's own button is "Summarize".
                                accessibleName: qsTr("Summarize a link")
                                subtitle: qsTr("Summarize videos, PDFs, and web pages from a link.")
                                symbol: "text.word.spacing"
                                hoverSymbol: "text.word.spacing"
                                onClicked: App.linkSummarySheet.requestSummary()
                            }
                        }
                    }

                    HomeRecentActivity {
                        // Under the Modes heading, at the page's left edge like every section above it: a width
                        // of its own rather than a stretch limited by a maximum, which the layout centres.
                        Layout.fillWidth: false
                        Layout.preferredWidth: Math.min(920, column.width)
                        Layout.alignment: Qt.AlignLeft
                        Layout.bottomMargin: 20
                    }
                }
            }

            Loader {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                sourceComponent: LocalModelDownloadPanel {
                    model: App.modelDownloads
                }
            }
        }
    }

    // The sheet the Summarize card's request opens, with its options sheet and failure alert: made once the sheet
    // has been asked for, not with every showing of Home of a user who never summarizes a link.
    Loader {
        active: App.linkSummarySheet.wasAskedFor
        sourceComponent: URLSummarizationSheet {
            model: App.linkSummarySheet
        }
    }
}
