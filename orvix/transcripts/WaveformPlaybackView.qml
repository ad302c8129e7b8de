import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The one-line player of a transcript's recording in a capsule: speed, rewind, play, forward, the elapsed
// time, the waveform to scrub and the total time.
Rectangle {
    id: bar
    required property var player

    function hex(c) { return String(c).replace("#", "") }

    implicitHeight: row.implicitHeight + 16
    radius: height / 2
    color: Theme.dark ? Qt.rgba(0.16, 0.16, 0.17, 0.92) : Qt.rgba(0.98, 0.98, 0.98, 0.92)
    border.width: 1
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.2)

    Component.onDestruction: if (bar.player) bar.player.cleanup()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 6

        OrvixFlatButton {
            objectName: "playbackSpeedButton"
            flat: true
            Layout.preferredWidth: 44
            text: bar.player ? bar.player.playbackSpeedLabel : "1x"
            font.pixelSize: 14
            Accessible.name: qsTr("Playback Speed")
            Tooltip.text: qsTr("Playback Speed")
            onClicked: bar.player.cyclePlaybackSpeed()
        }
        OrvixFlatButton {
            objectName: "rewindButton"
            flat: true
            icon.source: "image://symbol/gobackward.15?color=" + bar.hex(Theme.primary)
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTr("Rewind 15 seconds")
            onClicked: bar.player.skipBackward()
        }
        OrvixFlatButton {
            objectName: "playPauseButton"
            flat: true
            readonly property bool playing: bar.player && bar.player.isPlaying
            icon.source: "image://symbol/" + (playing ? "pause.circle.fill" : "play.circle.fill") + "?color="
                         + bar.hex(Theme.accent)
            icon.width: 32
            icon.height: 32
            Accessible.name: playing ? qsTr("Pause") : qsTr("Play")
            onClicked: bar.player.togglePlayback()
        }
        OrvixFlatButton {
            objectName: "forwardButton"
            flat: true
            icon.source: "image://symbol/goforward.15?color=" + bar.hex(Theme.primary)
            icon.width: 20
            icon.height: 20
            Accessible.name: qsTr("Forward 15 seconds")
            onClicked: bar.player.skipForward()
        }
        Label {
            objectName: "elapsedTime"
            text: bar.player ? bar.player.elapsedText : "0:00"
            font.family: "monospace"
            font.pixelSize: 14
            color: Theme.secondary
            Accessible.name: qsTr("Elapsed %1").arg(text)
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            StaticWaveformScrubberView {
                id: scrubber
                objectName: "playbackScrubber"
                anchors.fill: parent
                visible: bar.player && bar.player.waveformSamples.length > 0
                waveformSamples: bar.player ? bar.player.waveformSamples : []
                currentTime: bar.player ? bar.player.currentTime : 0
                duration: bar.player ? bar.player.duration : 0
                playedColor: Theme.accent
                unplayedColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
                minimumBarHeight: 2
                speakerRegions: bar.player ? bar.player.speakerRegions : []
                onSeek: seconds => bar.player.seek(seconds)
                onDraggingChanged: dragging => bar.player.setUserScrubbing(dragging)
                Accessible.role: Accessible.Slider
                Accessible.name: qsTr("Playback position")
                Accessible.description: bar.player ? bar.player.elapsedText : ""
            }
            OrvixBusyIndicator {
                anchors.centerIn: parent
                height: parent.height
                width: height
                visible: bar.player && bar.player.isGeneratingWaveform
                running: visible
            }
        }
        Label {
            objectName: "totalTime"
            text: bar.player ? bar.player.totalText : "0:00"
            font.family: "monospace"
            font.pixelSize: 14
            color: Theme.secondary
            Accessible.name: qsTr("Total %1").arg(text)
        }
    }
}
