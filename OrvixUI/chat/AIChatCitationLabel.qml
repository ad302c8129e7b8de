import QtQuick
import OrvixUI

// One source an answer cites: its short marker, its title on one line and its subtitle on at most two, every
// text in the accent colour while `usesAccentText`. `citation` is a map (`AIChatCitation::toMap`).
Row {
    id: label

    property var citation: ({})
    property bool usesAccentText: false

    spacing: 8

    Text {
        id: marker
        visible: (label.citation.sourceLabel || "").length > 0
        text: label.citation.sourceLabel || ""
        font: Theme.captionFont
        color: label.usesAccentText ? Theme.accent : Theme.secondary
    }
    Column {
        width: label.width - (marker.visible ? marker.width + label.spacing : 0)
        spacing: 2
        Text {
            objectName: "chatCitationTitle"
            width: parent.width
            text: label.citation.title || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.captionFont
            color: label.usesAccentText ? Theme.accent : Theme.primary
        }
        Text {
            width: parent.width
            visible: (label.citation.subtitle || "").length > 0
            text: label.citation.subtitle || ""
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font: Theme.caption2Font
            color: label.usesAccentText ? Theme.accent : Theme.secondary
        }
    }
}
