import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A card of the transcripts library: the status or a preview around the search, a copy button, and the date,
// the recording's length and the mode, and a badge on a dictation recovered after a crash. A tap, Return or
// Space opens the transcript; the focus ring shows while the card has the keyboard.
Item {
    id: card
    required property var row
    property string searchText
    signal opened(string id)
    signal copyRequested(string id)

    readonly property bool hovered: hover.hovered
    implicitHeight: content.implicitHeight + 32
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    // The preview's own excerpt: worked out once for the text and the name alike.
    Accessible.name: (row.status === "text" ? preview.excerpt : statusLine.text) + ", " + row.dateText
                     + (row.isRecovered ? ", " + recoveredBadge.Accessible.name : "")
    Accessible.onPressAction: card.opened(row.id)
    Keys.onReturnPressed: card.opened(row.id)
    Keys.onEnterPressed: card.opened(row.id)
    Keys.onSpacePressed: card.opened(row.id)

    ListItemBackground {
        anchors.fill: parent
        hovering: card.hovered
        cornerRadius: 16
        showsBorder: true
    }
    FocusRing {
        shown: card.activeFocus
        cornerRadius: 16
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: card.opened(card.row.id) }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        // The first line: the status or the preview, and the copy button. Widths are given, not left to a
        // layout: rich text measures its height at the width it has when it is made.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(statusColumn.implicitHeight, copyButton.implicitHeight)
            Row {
                id: statusRow
                width: parent.width - copyButton.width - 8
                spacing: 8
                OrvixBusyIndicator {
                    visible: card.row.status === "processing"
                    running: visible
                    width: 20
                    height: 20
                }
                Image {
                    visible: card.row.status === "failed"
                    source: "image://symbol/exclamationmark.triangle?color=" + String(Theme.secondary).replace("#", "")
                    sourceSize: Qt.size(16, 16)
                }
                Column {
                    id: statusColumn
                    width: statusRow.width - (card.row.status === "processing" || card.row.status === "failed" ? 28 : 0)
                    spacing: 4
                    TranscriptPreviewSnippetText {
                        id: preview
                        visible: card.row.status === "text"
                        width: parent.width
                        sourceText: card.row.text
                        searchText: card.searchText
                        preferredSearchContext: card.row.searchContext
                        lineLimit: 3
                        snippetLength: 220
                        foregroundStyle: Theme.primary
                    }
                    Label {
                        id: statusLine
                        visible: card.row.status !== "text"
                        width: parent.width
                        font.italic: true
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        text: card.row.status === "processing" ? (card.row.processingText || qsTr("Transcribing..."))
                            : card.row.status === "failed" ? qsTr("Transcription failed")
                            : qsTr("No transcript text available")
                    }
                    Label {
                        visible: card.row.status === "failed" && card.row.errorMessage !== ""
                        width: parent.width
                        font: Theme.captionFont
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: card.row.errorMessage
                    }
                }
            }
            CopyIconButton {
                id: copyButton
                anchors.right: parent.right
                anchors.top: parent.top
                enabled: card.row.canCopy
                copyTooltip: qsTr("Copy Transcript")
                Accessible.name: qsTr("Copy Transcript")
                onCopy: card.copyRequested(card.row.id)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Label { text: card.row.dateText; font: Theme.calloutFont; color: Theme.secondary }
            Label { visible: card.row.duration !== ""; text: "•"; color: Theme.secondary }
            Label { visible: card.row.duration !== ""; text: card.row.duration; font: Theme.calloutFont; color: Theme.secondary }
            Label { visible: card.row.modeName !== ""; text: "•"; color: Theme.secondary }
            Image {
                visible: card.row.modeIcon !== ""
                source: card.row.modeIcon !== "" ? "image://symbol/" + card.row.modeIcon + "?color="
                                                   + String(Theme.secondary).replace("#", "") : ""
                sourceSize: Qt.size(12, 12)
            }
            Label { visible: card.row.modeName !== ""; text: card.row.modeName; font: Theme.captionFont; color: Theme.secondary }
            RecoveredBadge {
                id: recoveredBadge
                visible: card.row.isRecovered === true
            }
            Item { Layout.fillWidth: true }
        }
    }
}
