import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// One recent transcript on Home: its time, its state and a two-line preview; under the pointer its actions:
// copy, open, and a menu with open, retranscribe, download audio and delete (after a confirmation).
Item {
    id: row

    property var entry: ({})
    readonly property bool isHovered: hover.hovered || actions.activeFocus
    readonly property var home: App.home

    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.ListItem
    Accessible.name: entry.time + ", " + entry.text

    HoverHandler {
        id: hover
    }
    Rectangle {
        anchors.fill: parent
        color: row.isHovered ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05) : "transparent"
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16 + 120
        spacing: 10

        Label {
            text: row.entry.time
            font.pixelSize: 12
            color: Theme.secondary
            Layout.alignment: Qt.AlignTop
        }
        Item {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            Layout.alignment: Qt.AlignTop
            // Made only for a row being transcribed: a spinner per row held Home's first frame.
            Loader {
                anchors.centerIn: parent
                active: row.entry.status === "processing"
                sourceComponent: OrvixBusyIndicator {
                    running: true
                    width: 14
                    height: 14
                }
            }
            Image {
                anchors.centerIn: parent
                visible: row.entry.status === "failed" || row.entry.status === "silent"
                source: visible ? "image://symbol/" + (row.entry.status === "failed" ? "exclamationmark.triangle" : "info.circle")
                                  + "?color=" + Theme.secondary : ""
                sourceSize: Qt.size(12, 12)
            }
        }
        // While it is transcribed or once it failed, the row says so; otherwise it previews the text.
        readonly property bool showsState: row.entry.status === "processing" || row.entry.status === "failed"
        Label {
            visible: content.showsState
            Layout.fillWidth: true
            text: row.entry.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            font.italic: true
            color: Theme.secondary
        }
        TranscriptPreviewSnippetText {
            objectName: "recentSnippet"
            visible: !content.showsState
            Layout.fillWidth: true
            sourceText: row.entry.text
            searchText: ""
            lineLimit: 2
            snippetLength: 150
            font: Qt.font({ family: Theme.bodyFont.family, pixelSize: 13 })
            foregroundStyle: row.entry.status === "completed" ? Theme.primary : Theme.secondary
        }
        Loader {
            active: row.entry.status === "failed" && row.entry.canRetry === true
            visible: active
            sourceComponent: IconButton {
                symbol: "arrow.clockwise"
                tooltip: qsTr("Retry transcription")
                onClicked: row.home.retryTranscript(row.entry.id)
            }
        }
    }

    RowLayout {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        opacity: row.isHovered ? 1 : 0
        Behavior on opacity {
            enabled: Theme.animationsEnabled
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }

        CopyIconButton {
            enabled: row.entry.canCopy === true
            copyTooltip: qsTr("Copy transcript")
            onCopy: row.home.copyTranscript(row.entry.id)
        }
        IconButton {
            symbol: "arrow.up.forward"
            tooltip: qsTr("View Full Transcript")
            onClicked: row.home.viewTranscript(row.entry.id)
        }
        IconButton {
            id: moreButton
            symbol: "ellipsis"
            tooltip: qsTr("More actions")
            fontSize: 12
            onClicked: row.openMenu()
        }
    }

    // The menu and the delete confirmation are made the first time they are asked for, then kept: Home shows up to
    // fifteen rows, and a menu and a dialog made for each of them held its first frame.
    property OrvixMenu menu: null
    property Dialog deleteAlert: null
    function openMenu() {
        if (!row.menu)
            row.menu = menuComponent.createObject(row)
        row.menu.popup(moreButton, 0, moreButton.height)
    }
    function confirmDelete() {
        if (!row.deleteAlert)
            row.deleteAlert = deleteAlertComponent.createObject(row)
        row.deleteAlert.open()
    }

    Component {
        id: menuComponent
        OrvixMenu {
            OrvixMenuItem {
                text: qsTr("View Full Transcript")
                onTriggered: row.home.viewTranscript(row.entry.id)
            }
            OrvixMenuItem {
                text: qsTr("Retranscribe")
                visible: row.entry.canRetry === true
                height: visible ? implicitHeight : 0
                onTriggered: row.home.retryTranscript(row.entry.id)
            }
            OrvixMenuItem {
                text: qsTr("Download Audio")
                enabled: row.entry.hasAudio === true
                onTriggered: row.home.downloadAudio(row.entry.id)
            }
            OrvixMenuSeparator {}
            OrvixMenuItem {
                text: qsTr("Delete")
                onTriggered: row.confirmDelete()
            }
        }
    }

    Component {
        id: deleteAlertComponent
        OrvixAlertDialog {
            objectName: "deleteTranscriptAlert"
            title: qsTr("Delete Transcript")
            message: qsTr("Are you sure you want to delete this transcript? This action cannot be undone.")
            acceptText: qsTr("Delete")
            acceptStyle: "destructive"
            rejectText: qsTr("Cancel")
            onAccepted: row.home.deleteTranscript(row.entry.id)
        }
    }
}
