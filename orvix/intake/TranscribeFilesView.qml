import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The Transcribe Files screen: audio and video files dropped on it or chosen are transcribed, three at a time,
// and listed with their state; watched folders are transcribed as files arrive in them. Its model is
// App.fileTranscription; the screen only shows it and calls it.
Item {
    id: view

    // Asked when the screen should be closed (its back control, the back mouse button); the one who pushed it
    // pops it.
    signal closeRequested()
    // Escape on the screen goes back, as its Back button does (a menu or dialog over it closes first).
    Keys.onEscapePressed: view.closeRequested()
    // How the keyboard comes to Back as the screen opens: as by Tab (its ring shows) when the keyboard opened it.
    property int initialFocusReason: Qt.OtherFocusReason
    // The screen takes the keyboard where it begins, so that Escape goes back from the start.
    StackView.onActivated: backButton.takeFocus(view.initialFocusReason)

    // Opens the desktop's chooser for one or more audio or video files; the chosen ones join the queue.
    function chooseFiles() {
        if (model.hasModes)
            model.chooseFiles()
    }

    readonly property var model: App.fileTranscription
    readonly property var queue: model.queue

    function statusColor(status) {
        switch (status) {
        case "transcribing": return Theme.accent
        case "postProcessing": return Theme.orange
        case "completed": return Theme.green
        case "failed": return Theme.red
        default: return Theme.secondary
        }
    }
    function statusSymbol(status) {
        switch (status) {
        case "queued": return "clock"
        case "preparing": return "arrow.down.doc"
        case "transcribing": return "waveform"
        case "postProcessing": return "sparkles"
        case "completed": return "checkmark.circle.fill"
        default: return "exclamationmark.triangle.fill"
        }
    }
    // The position of the entry with that id in a list of {id, name}; -1 when none has it.
    function indexOfId(list, id) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === id)
                return i
        }
        return -1
    }
    function hex(color) {
        return String(color).replace("#", "")
    }

    objectName: "transcribeFilesView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Transcribe Files")

    Component.onCompleted: model.appeared()

    Rectangle {
        anchors.fill: parent
        color: Theme.controlBackground
    }

    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: view.closeRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The title bar: back, the title, the default mode of new files.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 10

            IconButton {
                id: backButton
                objectName: "transcribeFilesBack"
                symbol: "chevron.left"
                tooltip: qsTr("Back")
                Accessible.name: qsTr("Back")
                onClicked: view.closeRequested()
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Transcribe Files")
                font: Theme.title3Font
                color: Theme.primary
            }
            OrvixComboBox {
                id: defaultModePicker
                objectName: "defaultModePicker"
                implicitWidth: 200
                enabled: view.model.hasModes
                model: view.model.modes
                textRole: "name"
                valueRole: "id"
                currentIndex: view.indexOfId(view.model.modes, view.model.defaultModeId)
                onActivated: view.model.setDefaultMode(currentValue)
                Accessible.name: qsTr("Default Mode")
                Tooltip.text: qsTr("Default Mode")
                Tooltip.edge: Qt.BottomEdge
            }
        }

        OrvixScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroll.availableWidth - 80
                x: 40
                spacing: 24

                Item { implicitHeight: 6 }

                // Add Files
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Label {
                        text: qsTr("Add Files")
                        font: Theme.title3Font
                        color: Theme.primary
                    }

                    Item {
                        id: dropZone
                        objectName: "fileDropZone"
                        Layout.fillWidth: true
                        implicitHeight: 200
                        readonly property bool dragging: view.model.isDragging
                        readonly property bool usable: view.model.hasModes
                        activeFocusOnTab: usable
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Drag a file here or click to choose a file")
                        Accessible.onPressAction: view.chooseFiles()
                        Keys.onSpacePressed: view.chooseFiles()
                        Keys.onReturnPressed: view.chooseFiles()
                        opacity: usable ? 1 : 0.5

                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: dropZone.dragging ? Qt.alpha(Theme.accent, 0.1) : Theme.sectionBackground
                        }
                        // The dashed outline while waiting, solid while a drag hovers.
                        Canvas {
                            id: outline
                            anchors.fill: parent
                            readonly property color lineColor: dropZone.dragging ? Theme.accent : Theme.sectionBorder
                            readonly property bool dashed: !dropZone.dragging
                            onLineColorChanged: requestPaint()
                            onDashedChanged: requestPaint()
                            onWidthChanged: requestPaint()
                            onHeightChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.lineWidth = 2
                                ctx.strokeStyle = lineColor
                                ctx.setLineDash(dashed ? [4, 2] : [])
                                const r = 16, w = width - 2, h = height - 2
                                ctx.beginPath()
                                ctx.roundedRect(1, 1, w, h, r, r)
                                ctx.stroke()
                            }
                        }
                        ColumnLayout {
                            anchors.centerIn: parent
                            width: parent.width - 64
                            spacing: 12
                            Image {
                                Layout.alignment: Qt.AlignHCenter
                                source: "image://symbol/" + (dropZone.dragging ? "arrow.down.doc.fill" : "arrow.down.doc")
                                        + "?color=" + view.hex(dropZone.dragging ? Theme.accent : Theme.secondary)
                                sourceSize: Qt.size(42, 42)
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignHCenter
                                spacing: 4
                                Label {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: qsTr("Drag a file here")
                                    font: Theme.headlineFont
                                    color: Theme.primary
                                }
                                Label {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: qsTr("or click to choose a file")
                                    font: Theme.calloutFont
                                    color: Theme.secondary
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: qsTr("Works with common audio and video formats.")
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                        }
                        TapHandler {
                            enabled: dropZone.usable
                            onTapped: view.chooseFiles()
                        }
                        HoverHandler {
                            cursorShape: dropZone.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                        DropArea {
                            anchors.fill: parent
                            onEntered: drag => { view.model.isDragging = drag.hasUrls && dropZone.usable }
                            onExited: view.model.isDragging = false
                            onDropped: drop => {
                                view.model.isDragging = false
                                drop.accepted = dropZone.usable && view.model.addFiles(drop.urls)
                            }
                        }
                    }

                    // Why files of the last drop or choice were not taken.
                    Repeater {
                        model: view.model.notices
                        delegate: Label {
                            required property var modelData
                            objectName: "intakeNotice"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: modelData.name.length > 0 ? modelData.name + " — " + modelData.message : modelData.message
                            font: Theme.captionFont
                            color: Theme.red
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                // Transcription Queue
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    visible: view.queue.count > 0

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: qsTr("Transcription Queue")
                            font: Theme.title3Font
                            color: Theme.primary
                        }
                        Item { Layout.fillWidth: true }
                        OrvixButton {
                            style: "tertiary"
                            text: qsTr("Clear Completed")
                            onClicked: view.queue.clearCompleted()
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("Track each file as it moves through upload, transcription, and completion.")
                        font: Theme.calloutFont
                        color: Theme.secondary
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: rows.height + 32
                        radius: 12
                        color: Theme.sectionBackground
                        border.color: Theme.sectionBorder
                        border.width: 1

                        // A long queue scrolls within its section: only the rows in sight are made and drawn,
                        // so hundreds of files cost the screen what a few do.
                        ListView {
                            id: rows
                            objectName: "queueList"
                            x: 16
                            y: 16
                            width: parent.width - 32
                            height: Math.min(contentHeight, Math.max(240, scroll.height - 160))
                            spacing: 10
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            interactive: contentHeight > height
                            model: view.queue
                            delegate: queueRow
                            Accessible.role: Accessible.List
                            Accessible.name: qsTr("Transcription Queue")
                            ScrollBar.vertical: OrvixScrollBar {
                                policy: ScrollBar.AsNeeded
                            }
                        }
                    }
                }

                // Automatic Folders
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: qsTr("Automatic Folders")
                            font: Theme.title3Font
                            color: Theme.primary
                        }
                        Item { Layout.fillWidth: true }
                        OrvixButton {
                            style: "secondary"
                            text: qsTr("Add Folder…")
                            onClicked: view.model.addFolder()
                        }
                    }
                    Label {
                        objectName: "folderNotice"
                        visible: view.model.folderNotice.length > 0
                        text: view.model.folderNotice
                        font: Theme.captionFont
                        color: Theme.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: folderRows.implicitHeight + 32
                        radius: 12
                        color: Theme.sectionBackground
                        border.color: Theme.sectionBorder
                        border.width: 1

                        ColumnLayout {
                            id: folderRows
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8

                            Repeater {
                                model: view.model.folders
                                delegate: folderRow
                            }
                            // No folder yet.
                            ColumnLayout {
                                visible: view.model.folders.length === 0
                                Layout.fillWidth: true
                                Layout.topMargin: -4
                                Layout.bottomMargin: -4
                                spacing: 6
                                Image {
                                    Layout.alignment: Qt.AlignHCenter
                                    source: "image://symbol/folder.badge.plus?color=" + view.hex(Theme.secondary)
                                    sourceSize: Qt.size(32, 32)
                                }
                                Label {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: qsTr("No Folders Added")
                                    font: Theme.headlineFont
                                    color: Theme.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    text: qsTr("Add a folder to automatically transcribe new files placed inside.")
                                    font: Theme.calloutFont
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                }

                Item { implicitHeight: 24 }
            }
        }
    }

    Component {
        id: queueRow

        Rectangle {
            id: row
            required property string itemId
            required property string displayName
            required property string modeName
            required property string status
            required property string statusLabel
            required property string message
            required property real progress
            required property bool hasProgress
            required property string progressText
            required property string transcriptId
            readonly property color tint: view.statusColor(status)

            objectName: "fileRow"
            width: ListView.view ? ListView.view.width : implicitWidth
            implicitHeight: rowContent.implicitHeight + 24
            radius: 10
            color: Qt.alpha(Theme.sectionBorder, 0.08)
            border.color: Qt.alpha(Theme.sectionBorder, 0.35)
            border.width: 1
            Accessible.role: Accessible.ListItem
            Accessible.name: displayName + ", " + statusLabel

            RowLayout {
                id: rowContent
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 14
                    color: Qt.alpha(row.tint, 0.14)
                    Image {
                        anchors.centerIn: parent
                        source: "image://symbol/" + view.statusSymbol(row.status) + "?color=" + view.hex(row.tint)
                                + "&weight=semibold"
                        sourceSize: Qt.size(14, 14)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: row.displayName
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                font: Theme.headlineFont
                                color: Theme.primary
                            }
                            Label {
                                text: qsTr("Mode: ") + row.modeName
                                font: Theme.captionFont
                                color: Theme.secondary
                            }
                        }
                        IconButton {
                            visible: row.status === "completed" && row.transcriptId.length > 0
                            symbol: "arrow.up.forward"
                            tooltip: qsTr("See Full Transcript")
                            Accessible.name: qsTr("See Full Transcript")
                            onClicked: view.model.openTranscript(row.transcriptId)
                        }
                        Item {
                            implicitWidth: 120
                            implicitHeight: badge.implicitHeight
                            Rectangle {
                                id: badge
                                anchors.right: parent.right
                                implicitWidth: badgeText.implicitWidth + 16
                                implicitHeight: badgeText.implicitHeight + 8
                                radius: height / 2
                                color: Qt.alpha(row.tint, 0.12)
                                Label {
                                    id: badgeText
                                    objectName: "fileStatus"
                                    anchors.centerIn: parent
                                    text: row.statusLabel
                                    font: Theme.captionFont
                                    color: row.tint
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: row.displayName + ": " + row.statusLabel
                                }
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: row.status === "failed"
                        text: row.message
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font: Theme.captionFont
                        color: Theme.red
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: row.status === "preparing" || row.status === "transcribing" || row.status === "postProcessing"
                        ProgressBar {
                            id: bar
                            visible: row.hasProgress
                            Layout.fillWidth: true
                            from: 0
                            to: 1
                            value: row.progress
                            Accessible.name: qsTr("Progress of %1").arg(row.displayName)
                            background: Rectangle {
                                implicitHeight: 6
                                radius: 3
                                color: Qt.alpha(Theme.sectionBorder, 0.6)
                            }
                            contentItem: Item {
                                implicitHeight: 6
                                Rectangle {
                                    width: bar.visualPosition * parent.width
                                    height: parent.height
                                    radius: 3
                                    color: Theme.accent
                                }
                            }
                        }
                        OrvixBusyIndicator {
                            visible: !row.hasProgress
                            running: visible
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Label {
                            text: row.hasProgress ? row.progressText : qsTr("Working...")
                            font: Theme.captionFont
                            color: Theme.secondary
                        }
                        Item { Layout.fillWidth: !row.hasProgress }
                    }
                    RowLayout {
                        spacing: 8
                        visible: row.status === "failed" || row.status === "queued"
                        // The kit's bordered buttons, in the scheme's colours (Qt's own take the desktop palette's).
                        OrvixToolbarButton {
                            style: "secondary"
                            visible: row.status === "failed"
                            text: qsTr("Retry")
                            accessibleName: qsTr("Retry %1").arg(row.displayName)
                            onClicked: view.queue.retryItem(row.itemId)
                        }
                        OrvixToolbarButton {
                            id: removeButton
                            style: "secondary"
                            visible: row.status === "queued"
                            text: qsTr("Remove")
                            accessibleName: qsTr("Remove %1").arg(row.displayName)
                            label: Row {
                                spacing: 4
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: "image://symbol/trash?color=" + String(removeButton.labelColor).slice(1)
                                    sourceSize: Qt.size(12, 12)
                                    Accessible.ignored: true
                                }
                                OrvixButtonText {
                                    text: removeButton.text
                                    color: removeButton.labelColor
                                }
                            }
                            onClicked: view.queue.removeItem(row.itemId)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: folderRow

        Rectangle {
            id: folder
            required property var modelData
            readonly property var modeChoices: [{ "id": "", "name": qsTr("Default") }].concat(view.model.modes)

            objectName: "folderRow"
            Layout.fillWidth: true
            implicitHeight: folderContent.implicitHeight + 24
            radius: 10
            color: Theme.sectionBackground
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name

            RowLayout {
                id: folderContent
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        text: folder.modelData.name
                        font: Theme.headlineFont
                        color: Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: folder.modelData.path
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
                OrvixComboBox {
                    implicitWidth: 170
                    model: folder.modeChoices
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: Math.max(0, view.indexOfId(folder.modeChoices, folder.modelData.modeId))
                    onActivated: view.model.setFolderMode(folder.modelData.id, currentValue)
                    Accessible.name: qsTr("Mode of %1").arg(folder.modelData.name)
                }
                OrvixSwitch {
                    checked: folder.modelData.isEnabled
                    onToggled: view.model.setFolderEnabled(folder.modelData.id, checked)
                    Accessible.name: qsTr("Enabled %1").arg(folder.modelData.name)
                }
                IconButton {
                    symbol: "trash"
                    tooltip: qsTr("Remove Folder")
                    Accessible.name: qsTr("Remove folder %1").arg(folder.modelData.name)
                    onClicked: view.model.removeFolder(folder.modelData.id)
                }
            }
        }
    }
}
