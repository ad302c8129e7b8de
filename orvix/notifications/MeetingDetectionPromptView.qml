import QtQuick
import QtQuick.Layouts
import OrvixUI
import Orvix.Notifications

// The content of the "Meeting detected" panel: one full-width primary button that starts a recording.
ColumnLayout {
    id: prompt
    required property MeetingDetectionPromptView view
    spacing: 0

    OrvixButton {
        id: startRecording
        objectName: "meetingDetectionStartRecording"
        Layout.topMargin: 4
        style: "primary"
        isEnabled: true
        fullWidth: true
        // Shown as given: the caller's title is never looked up for translation.
        text: prompt.view.startRecordingTitle
        label: Component {
            OrvixButtonText {
                topPadding: 2
                bottomPadding: 2
                text: startRecording.text
                color: startRecording.labelColor
            }
        }
        onClicked: prompt.view.startRecording()
    }
}
