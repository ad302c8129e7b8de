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

    // The words shown, for assistive technology: the animated text's words (a line per paragraph), or a line per
    // segment ("Speaker: text") and the pending text; nothing while the placeholder shows.
    readonly property string transcriptText: {
        if (presentation === "animatedText")
            return body.item && body.item.displayedText !== undefined ? body.item.displayedText : ""
        if (presentation !== "segments")
            return ""
        const lines = []
        const shown = speakerSegments && speakerSegments.length > 0
                      ? speakerSegments
                      : [{speakerName: "", text: confirmedText.trim()}]
        for (let i = 0; i < shown.length; ++i) {
            const name = shown[i].speakerName ? String(shown[i].speakerName).trim() : ""
            const text = String(shown[i].text || "")
            if (name.length > 0 || text.length > 0)
                lines.push(name.length > 0 ? name + ": " + text : text)
        }
        if (pendingText.trim().length > 0)
            lines.push(pendingText.trim())
        return lines.join("\n")
    }

    implicitWidth: body.item ? body.item.implicitWidth : 0
    implicitHeight: body.item ? body.item.implicitHeight : 0

    // A read-only text for assistive technology ("text", "read only" on the bus), its words in the description:
    // Qt 6.4's bridge gives a Qt Quick item no text of its own there.
    Accessible.role: Accessible.EditableText
    Accessible.readOnly: true
    Accessible.name: qsTr("Live transcript")
    Accessible.description: transcriptText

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
                objectName: "placeholderText"
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
                text: content.placeholderText
                font: content.textFont
                color: content.pendingColor
            }
        }
    }

    // A speaker's label colour: the palette's entry in the Theme's scheme, gray for none.
    function speakerColor(name) {
        const palette = [Theme.blue, Theme.green, Theme.orange, Theme.purple, Theme.pink, Theme.teal, Theme.indigo,
                         Theme.red]
        const index = SpeakerColorPalette.paletteIndex(name || "")
        return index < 0 ? Theme.gray : palette[index]
    }

    Component {
        id: segments
        Column {
            // The given segments; else the confirmed text as one segment without a speaker.
            readonly property var shown: content.speakerSegments && content.speakerSegments.length > 0
                                         ? content.speakerSegments
                                         : content.confirmedText.trim().length > 0
                                           ? [{id: "", speakerName: "", text: content.confirmedText.trim()}] : []
            spacing: content.segmentSpacing

            Repeater {
                model: parent.shown
                delegate: Column {
                    required property var modelData
                    readonly property string label: modelData.speakerName ? String(modelData.speakerName).trim() : ""
                    width: content.width
                    spacing: 4
                    Text {
                        objectName: "segmentLabel"
                        visible: parent.label.length > 0
                        text: parent.label
                        font: content.speakerLabelFont
                        color: content.speakerColor(modelData.speakerName)
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "segmentText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: modelData.text
                        font: content.textFont
                        color: content.textColor
                        Accessible.ignored: true
                    }
                }
            }
            // What is still being said, under its own label.
            Column {
                objectName: "pendingBlock"
                visible: content.pendingText.trim().length > 0
                width: content.width
                spacing: 4
                Text {
                    objectName: "pendingLabel"
                    text: content.pendingSpeakerLabelText
                    font: content.speakerLabelFont
                    color: content.pendingColor
                    opacity: 0.9
                    Accessible.ignored: true
                }
                Text {
                    objectName: "pendingText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: content.pendingText
                    font: content.textFont
                    color: content.pendingColor
                    Accessible.ignored: true
                }
            }
        }
    }

    Component {
        id: animatedText
        StreamingTranscriptTextView {
            objectName: "animatedText"
            confirmedText: content.confirmedText
            pendingText: content.pendingText
            font: content.textFont
            confirmedColor: content.textColor
            pendingColor: content.pendingColor
            lineSpacing: content.lineSpacing
            tokenSpacing: content.tokenSpacing
            // Ease in and out over 0.22 s.
            correctionDuration: 220
            correctionEasingCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }
}
