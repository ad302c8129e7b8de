import QtQuick
import OrvixUI

// What the live transcript shows while speech is recognised: a placeholder while nothing is recognised yet, the
// speaker-labelled segments (no word animation) when the recognition gives speakers or the caller asks for that
// layout, and otherwise the animated word-by-word text. It keeps no state of its own: switching presentation
// makes the chosen one afresh, so the animated text starts again with every word settled.
//
// The caller sets every property; the values below only keep a bare instance readable. It takes the width it
// is given; its implicit height is its content's.
Item {
    id: content

    // Recognised text that will not change any more.
    property string confirmedText
    // Recognised text that may still be revised.
    property string pendingText
    // The confirmed text divided by speaker: a list of {id, speakerName, text} (speakerName may be empty).
    property var speakerSegments: []
    // The segment layout even without segments.
    property bool prefersSpeakerLabeledLayout: false
    // The transcript's and the placeholder's font.
    property font textFont: Theme.bodyFont
    property font speakerLabelFont: Theme.captionFont
    // Confirmed text.
    property color textColor: Theme.primary
    // Pending text and the placeholder.
    property color pendingColor: Theme.secondary
    // Carried for the caller; segment labels take their colours from the speaker palette.
    property color speakerLabelColor: Theme.secondary
    property string placeholderSymbolName: "waveform"
    property string placeholderText: qsTr("Listening…")
    // The label above the pending text in the segment layout.
    property string pendingSpeakerLabelText: qsTr("Speaking")
    // Between paragraphs and between words of the animated text; between segments in the segment layout.
    property real lineSpacing: 6
    property real tokenSpacing: 4
    property real segmentSpacing: 10

    // Which presentation is shown: "placeholder", "segments" or "animatedText".
    readonly property string presentation: confirmedText.trim().length === 0 && pendingText.trim().length === 0
                                           && (!speakerSegments || speakerSegments.length === 0)
                                           ? "placeholder"
                                           : prefersSpeakerLabeledLayout || (speakerSegments && speakerSegments.length > 0)
                                             ? "segments" : "animatedText"

    implicitWidth: body.item ? body.item.implicitWidth : 0
    implicitHeight: body.item ? body.item.implicitHeight : 0

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Live transcript")
    Accessible.description: (confirmedText + " " + pendingText).trim()

    Loader {
        id: body
        width: content.width
        sourceComponent: content.presentation === "placeholder" ? placeholder
                         : content.presentation === "segments" ? segments : animatedText
    }

    Component {
        id: placeholder
        Row {
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "image://symbol/" + content.placeholderSymbolName + "?weight=semibold&color="
                        + content.pendingColor.toString().slice(1)
                sourceSize: Qt.size(11, 11)
                opacity: 0.9
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: content.placeholderText
                font: content.textFont
                color: content.pendingColor
            }
        }
    }

    Component {
        id: segments
        Column {
            spacing: content.segmentSpacing
            Repeater {
                model: content.speakerSegments
                delegate: Text {
                    required property var modelData
                    width: content.width
                    wrapMode: Text.Wrap
                    text: modelData.text
                    font: content.textFont
                    color: content.textColor
                }
            }
        }
    }

    Component {
        id: animatedText
        Text {
            wrapMode: Text.Wrap
            font: content.textFont
            color: content.textColor
            text: (content.confirmedText + " " + content.pendingText).trim()
        }
    }
}
