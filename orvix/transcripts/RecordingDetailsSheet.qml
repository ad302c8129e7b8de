import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Transcripts

// The recording details card in a sheet: the file's name, date, length and size, its waveform, the transport,
// the position, the volume and the speed. It plays through its own player, opened as the sheet shows and
// stopped at the start as it closes.
Dialog {
    id: sheet
    objectName: "recordingDetailsSheet"
    required property RecordingPlaybackModel playback

    function show() {
        open()
        playback.appear()
    }
    onClosed: playback.disappear()

    function hex(c) { return String(c).replace("#", "") }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    modal: true
    Overlay.modal: ModalDim {}
    padding: 16
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Recording Details")

    background: Rectangle {
        color: Theme.windowBackground
        radius: 10
        border.color: Theme.sectionBorder
    }
    header: RowLayout {
        Label {
            Layout.margins: 16
            Layout.bottomMargin: 0
            text: sheet.title
            font: Theme.headlineFont
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
        SheetCloseButton {
            Layout.rightMargin: 16
            Layout.topMargin: 12
            onClose: sheet.close()
        }
    }

    contentItem: Rectangle {
        implicitHeight: card.implicitHeight + 32
        radius: 12
        color: Theme.sectionBackground
        border.color: Theme.sectionBorder
        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 16
            spacing: 16

            RowLayout {
                ColumnLayout {
                    spacing: 4
                    Label {
                        objectName: "recordingFileName"
                        text: sheet.playback.fileName
                        font: Theme.headlineFont
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 280
                    }
                    Label { text: sheet.playback.dateText; font: Theme.captionFont; color: Theme.secondary }
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    spacing: 4
                    Label {
                        Layout.alignment: Qt.AlignRight
                        text: sheet.playback.durationText
                        font.family: "monospace"
                        font.weight: Font.Medium
                    }
                    Label {
                        Layout.alignment: Qt.AlignRight
                        text: sheet.playback.fileSizeText
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                radius: 8
                color: Qt.rgba(0.5, 0.5, 0.5, sheet.playback.waveform.length > 0 ? 0.05 : 0.2)
                border.color: Qt.rgba(0.5, 0.5, 0.5, sheet.playback.waveform.length > 0 ? 0.2 : 0)
                StaticWaveformScrubberView {
                    anchors.fill: parent
                    visible: sheet.playback.waveform.length > 0
                    waveformSamples: sheet.playback.waveform
                    currentTime: sheet.playback.currentTime
                    duration: sheet.playback.duration
                    playedColor: Theme.accent
                    unplayedColor: Qt.alpha(Theme.secondary, 0.35)
                    minimumBarHeight: 2
                    onSeek: seconds => sheet.playback.seek(seconds)
                    Accessible.role: Accessible.Slider
                    Accessible.name: qsTr("Waveform")
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20
                OrvixFlatButton {
                    flat: true
                    display: AbstractButton.IconOnly
                    text: qsTr("Skip Back 15 Seconds")
                    icon.source: "image://symbol/gobackward.15?color=" + sheet.hex(Theme.primary)
                    icon.width: 22
                    icon.height: 22
                    Accessible.name: text
                    onClicked: sheet.playback.skipBackward()
                }
                OrvixFlatButton {
                    objectName: "recordingPlayButton"
                    flat: true
                    enabled: sheet.playback.canPlay
                    display: AbstractButton.IconOnly
                    text: sheet.playback.isPlaying ? qsTr("Pause Recording") : qsTr("Play Recording")
                    icon.source: "image://symbol/" + (sheet.playback.isPlaying ? "pause.circle.fill" : "play.circle.fill")
                                 + "?color=" + sheet.hex(Theme.accent)
                    icon.width: 44
                    icon.height: 44
                    Accessible.name: text
                    onClicked: sheet.playback.togglePlayback()
                }
                OrvixFlatButton {
                    flat: true
                    display: AbstractButton.IconOnly
                    text: qsTr("Skip Forward 15 Seconds")
                    icon.source: "image://symbol/goforward.15?color=" + sheet.hex(Theme.primary)
                    icon.width: 22
                    icon.height: 22
                    Accessible.name: text
                    onClicked: sheet.playback.skipForward()
                }
            }

            ColumnLayout {
                spacing: 8
                OrvixSlider {
                    objectName: "recordingPosition"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(0.001, sheet.playback.duration)
                    value: sheet.playback.currentTime
                    Accessible.name: qsTr("Position")
                    onMoved: sheet.playback.seek(value)
                }
                RowLayout {
                    Label {
                        text: sheet.playback.elapsedText
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.secondary
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        text: sheet.playback.remainingText
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.secondary
                    }
                }
            }

            RowLayout {
                spacing: 8
                Image {
                    source: "image://symbol/" + sheet.playback.volumeSymbol + "?color=" + sheet.hex(Theme.secondary)
                    sourceSize: Qt.size(14, 14)
                }
                OrvixSlider {
                    objectName: "recordingVolume"
                    Layout.preferredWidth: 80
                    from: 0
                    to: 1
                    value: sheet.playback.volume
                    Accessible.name: qsTr("Volume")
                    onMoved: sheet.playback.volume = value
                }
                Item { Layout.fillWidth: true }
                OrvixFlatButton {
                    id: speedButton
                    objectName: "recordingSpeedButton"
                    flat: true
                    text: sheet.playback.speedText
                    font: Theme.captionFont
                    Accessible.name: qsTr("Playback Speed") + " " + text
                    onClicked: speedPopup.open()
                    Popup {
                        id: speedPopup
                        y: -implicitHeight - 4
                        width: 150
                        padding: 16
                        ColumnLayout {
                            anchors.fill: parent
                            spacing: 12
                            Label { text: qsTr("Playback Speed"); font: Theme.headlineFont }
                            Repeater {
                                model: sheet.playback.speeds
                                delegate: ItemDelegate {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    text: modelData.label
                                    Accessible.role: Accessible.RadioButton
                                    Accessible.name: modelData.label
                                    Accessible.checkable: true
                                    Accessible.checked: modelData.value === sheet.playback.speed
                                    Accessible.onPressAction: clicked()
                                    icon.source: modelData.value === sheet.playback.speed
                                                 ? "image://symbol/checkmark?color=" + sheet.hex(Theme.accent) : ""
                                    LayoutMirroring.enabled: true
                                    onClicked: {
                                        sheet.playback.selectSpeed(modelData.value)
                                        speedPopup.close()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
