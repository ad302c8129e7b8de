import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A row of the list beside an open transcript: the status or a shorter preview, the date and the length.
Item {
    id: rowItem
    required property var row
    property string searchText
    property bool selected: false
    signal opened(string id)

    implicitHeight: column.implicitHeight + 12
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    // The preview's own excerpt: worked out once for the text and the name alike.
    Accessible.name: (row.status === "text" ? preview.excerpt : statusText.text) + ", " + row.dateText
                     + (row.isRecovered ? ", " + recoveredBadge.Accessible.name : "")
    Accessible.selected: selected
    Accessible.onPressAction: rowItem.opened(row.id)
    Keys.onReturnPressed: rowItem.opened(row.id)
    Keys.onEnterPressed: rowItem.opened(row.id)
    Keys.onSpacePressed: rowItem.opened(row.id)

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: rowItem.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18) : "transparent"
    }
    FocusRing {
        shown: rowItem.activeFocus
        cornerRadius: 6
    }
    TapHandler { onTapped: rowItem.opened(rowItem.row.id) }

    // Widths given, not left to a layout: rich text measures its height at the width it has when it is made.
    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        TranscriptPreviewSnippetText {
            id: preview
            visible: rowItem.row.status === "text"
            width: parent.width
            sourceText: rowItem.row.text
            searchText: rowItem.searchText
            preferredSearchContext: rowItem.row.searchContext
            lineLimit: 3
            snippetLength: 180
            foregroundStyle: Theme.primary
        }
        Label {
            id: statusText
            visible: rowItem.row.status !== "text"
            font.italic: true
            color: Theme.secondary
            text: rowItem.row.status === "processing" ? (rowItem.row.processingText || qsTr("Transcribing..."))
                : rowItem.row.status === "failed" ? qsTr("Failed") : qsTr("No transcript available")
        }
        Row {
            spacing: 6
            Label { text: rowItem.row.dateText; font: Theme.calloutFont; color: Theme.secondary }
            Label { visible: rowItem.row.duration !== ""; text: "•"; color: Theme.secondary }
            Label { visible: rowItem.row.duration !== ""; text: rowItem.row.duration; font: Theme.calloutFont; color: Theme.secondary }
            RecoveredBadge {
                id: recoveredBadge
                visible: rowItem.row.isRecovered === true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
