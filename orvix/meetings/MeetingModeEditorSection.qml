import QtQuick
import QtQuick.Layouts
import Orvix

// The meeting mode's instructions: the application's meeting templates, managed here and stored at once (they
// do not wait for the editor's Save). Detection's switch stays on the meeting settings page.
MeetingSettingsTemplatesHostView {
    objectName: "meetingModeEditorSection"
    Layout.fillWidth: true
    host: App.modeEditors.meetingTemplates
}
