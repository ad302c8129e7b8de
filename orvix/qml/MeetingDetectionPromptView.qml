import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix

// The content of the "Meeting detected" panel: one full-width primary button that starts a recording.
ColumnLayout {
    id: prompt
    required property MeetingDetectionPromptView view
    spacing: 12

    Button {
        objectName: "meetingDetectionStartRecording"
        Layout.fillWidth: true
        Layout.topMargin: 4
        highlighted: true
        topPadding: 8
        bottomPadding: 8
        // Shown as given: the caller's title is never looked up for translation.
        text: prompt.view.startRecordingTitle
        font.pixelSize: 13
        font.weight: Font.Medium
        onClicked: prompt.view.startRecording()
    }
}
