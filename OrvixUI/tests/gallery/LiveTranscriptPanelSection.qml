import QtQuick
import QtQuick.Controls
import OrvixUI

// The gallery's live transcript panel, plain and with speaker tabs, and the transcribing indicator in its two
// forms. The tabs write back into the section's own state, as the preview window's binding would.
Column {
    id: livePanelSection
    objectName: "liveTranscriptPanelSection"
    width: 760
    spacing: 24

    property string tab: "transcript"

    Text {
        text: qsTr("Live transcript panel")
        font: Theme.titleFont
        color: Theme.primary
    }

    Row {
        spacing: 24
        Rectangle {
            width: 350
            height: 170
            radius: 14
            color: Theme.windowBackground
            border.color: Theme.separator
            StreamingTranscriptPreviewPanelView {
                anchors.fill: parent
                confirmedText: "We meet on Thursday at noon. The agenda is short:"
                pendingText: "two items and a demo"
                aiEmptyTitle: "Ask About This Conversation"
                aiEmptyMessage: "Ask AI Chat to summarize, find decisions, or answer questions from the live conversation."
            }
        }
        Rectangle {
            width: 380
            height: 260
            radius: 14
            color: Theme.windowBackground
            border.color: Theme.separator
            StreamingTranscriptPreviewPanelView {
                anchors.fill: parent
                showsTopBar: true
                selectedTab: livePanelSection.tab
                onTabActivated: tab => { livePanelSection.tab = tab }
                speakerSegments: [
                    {id: "1", speakerName: "Speaker 1", text: "Good morning everyone."},
                    {id: "2", speakerName: "Speaker 2", text: "Morning! Shall we start?"}
                ]
                pendingText: "Yes, let us"
                aiEmptyTitle: "Ask About This Conversation"
                aiEmptyMessage: "Ask AI Chat to summarize, find decisions, or answer questions from the live conversation."
            }
        }
    }

    Row {
        spacing: 24
        Rectangle {
            width: 120
            height: 40
            radius: 20
            color: "#202024"
            TranscribingLoadingView {
                anchors.centerIn: parent
                width: implicitWidth
                height: 26
            }
        }
        Rectangle {
            width: 120
            height: 32
            radius: 16
            color: "#202024"
            TranscribingLoadingView {
                anchors.centerIn: parent
                width: 82
                height: 26
                style: "minimalAccessory"
                accessorySymbol: "mic.fill"
                accessibilityLabel: qsTr("Transcribing")
            }
        }
    }
}
