import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// The Audio & Mic section: the microphone, the volume boost, the recording sounds and playback while recording.
ColumnLayout {
    id: page
    objectName: "audioSettingsPage"
    readonly property var model: App.settings.audio

    spacing: 24
    Component.onCompleted: model.appear()

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "mic"
        title: qsTr("Microphone")
        ColumnLayout {
            spacing: 16
            SettingsControlRow {
                Layout.fillWidth: true
                alignment: Qt.AlignTop
                title: qsTr("Microphone")
                description: qsTr("Choose the microphone to use for recording.")
                OrvixComboBox {
                    id: microphonePicker
                    objectName: "microphonePicker"
                    implicitWidth: Math.max(200, implicitContentWidth + 40)
                    model: page.model.microphones
                    textRole: "name"
                    valueRole: "key"
                    currentIndex: count > 0 ? indexOfValue(page.model.selectedMicrophone) : -1
                    Accessible.name: qsTr("Microphone")
                    Component.onCompleted: App.stopClipboardQuestions(microphonePicker)
                    onActivated: page.model.chooseMicrophone(currentValue)
                }
            }
            SettingsDivider {}
            SettingsToggleRow {
                Layout.fillWidth: true
                title: qsTr("Automatically boost microphone volume")
                description: qsTr("Makes your voice louder while recording.")
                isOn: page.model.autoBoost
                onToggled: on => page.model.setAutoBoost(on)
            }
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "speaker.wave.2"
        title: qsTr("Sounds")
        SettingsToggleRow {
            title: qsTr("Recording sounds")
            description: qsTr("Play a sound when recording starts and stops.")
            isOn: page.model.recordingSounds
            onToggled: on => page.model.setRecordingSounds(on)
        }
    }

    SettingsSectionContainer {
        Layout.fillWidth: true
        icon: "playpause"
        title: qsTr("Playback")
        SettingsControlRow {
            alignment: Qt.AlignTop
            title: qsTr("Audio playback")
            description: qsTr("What happens to audio when recording starts.")
            SettingsSegments {
                objectName: "playbackOptions"
                accessibleName: qsTr("Playback Options")
                options: page.model.duckingModes
                selection: page.model.duckingMode
                onActivated: id => page.model.setDuckingMode(id)
            }
        }
    }

}
