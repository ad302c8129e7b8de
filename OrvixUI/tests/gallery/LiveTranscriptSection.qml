import QtQuick
import QtQuick.Controls
import OrvixUI

// The live transcript's content in its three presentations: waiting for speech, the animated words (confirmed
// and pending, two paragraphs), and speaker segments with what is still being said.
Row {
    id: section
    width: parent ? parent.width : 900
    spacing: 20

    component Card: Rectangle {
        default property alias content: holder.data
        property string title
        width: (section.width - 2 * section.spacing) / 3
        height: 190
        radius: 10
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        border.width: 1
        Label {
            x: 12
            y: 8
            text: parent.title
            font: Theme.captionFont
            color: Theme.secondary
        }
        Item {
            id: holder
            x: 12
            y: 32
            width: parent.width - 24
            height: parent.height - 44
        }
    }

    Card {
        title: "Waiting"
        LiveTranscriptContent {
            width: parent.width
            placeholderText: qsTr("Listening…")
            placeholderSymbolName: "waveform"
        }
    }
    Card {
        title: "Words"
        LiveTranscriptContent {
            width: parent.width
            confirmedText: "So the plan for next week is settled.\nWe ship the beta on"
            pendingText: "\nTuesday, if the review"
        }
    }
    Card {
        title: "Speakers"
        LiveTranscriptContent {
            width: parent.width
            speakerSegments: [
                {id: "1", speakerName: "Speaker 1", text: "Can we move the review to Monday?"},
                {id: "2", speakerName: "Speaker 2", text: "Monday works for me."}
            ]
            pendingText: "Then I will send the"
            pendingSpeakerLabelText: qsTr("Speaking")
        }
    }
}
