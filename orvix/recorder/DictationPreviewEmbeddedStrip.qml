import QtQuick
import OrvixUI
import Orvix

// The small capsule at the bottom of the live preview: the recorder's cancel, time, levels and stop while
// recording, or the transcribing indicator while the recording is transcribed or post-processed.
Item {
    id: strip
    objectName: "dictationPreviewStrip"
    // "recorder", "progress" or "postProcessing".
    property string kind: "none"
    property var model: null
    property bool dark: false
    property bool onScreen: true

    implicitWidth: capsule.width
    implicitHeight: capsule.height + 3

    CapsuleShadow {
        anchors.fill: capsule
        shadowColor: Qt.rgba(0, 0, 0, strip.dark ? 0.15 : 0.10)
        offsetY: 4
        spread: 18
    }
    Rectangle {
        id: capsule
        width: content.implicitWidth + 20
        height: content.implicitHeight + 6
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, strip.dark ? 0.50 : 0.38) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, strip.dark ? 0.38 : 0.24) }
        }
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, strip.dark ? 0.25 : 0.3)

        // Cancel, then the time and the level bars, then stop; no pause and no confirmation.
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            RecorderRoundButton {
                objectName: "dictationPreviewStripCancel"
                visible: strip.kind === "recorder"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\u2715"
                accessibleName: qsTr("Cancel")
                tint: Qt.rgba(1, 0, 0, 0.15)
                onActivated: strip.model.stripCancel()
            }
            Row {
                visible: strip.kind === "recorder"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                RecorderElapsedText {
                    elapsed: strip.model.elapsed
                    onScreen: visible && strip.onScreen
                }
                LevelBars {
                    width: 85
                    height: 34
                    levels: App.miniRecorder.levels
                }
            }
            RecorderRoundButton {
                objectName: "dictationPreviewStripStop"
                visible: strip.kind === "recorder"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\u25A0"
                accessibleName: qsTr("Stop")
                diameter: 20
                onActivated: strip.model.stripStop()
            }
            TranscribingLoadingView {
                objectName: "dictationPreviewStripProgress"
                visible: strip.kind === "progress" || strip.kind === "postProcessing"
                width: 82
                height: 26
                barCount: 14
                barWidth: 3
                barSpacing: 3.4
                minBarHeight: 2.5
                maxBarHeight: 24
                animationDuration: 2.0
                barTint: "white"
                style: "minimalAccessory"
                accessorySymbol: strip.kind === "postProcessing" ? "sparkles" : "mic.fill"
                accessibilityLabel: strip.kind === "postProcessing" ? qsTr("Post-processing") : qsTr("Transcribing")
                accessoryTint: Qt.rgba(1, 1, 1, 0.78)
                accessorySpacing: 4
            }
        }
    }
}
