import QtQuick
import QtQuick.Controls
import Orvix

// The preview window's Notes tab: scratch notes of the meeting, kept in the window's view model.
ScrollView {
    id: tab
    // The preview window's view model (notesMarkdown, notesSessionID, handleNotesMarkdownChange).
    property var model: null
    property color textColor: palette.text

    TextArea {
        id: notes
        objectName: "dictationPreviewNotes"
        wrapMode: TextArea.Wrap
        // Asks a new clipboard owner nothing on the main thread; see stopClipboardQuestions.
        Component.onCompleted: App.stopClipboardQuestions(notes)
        color: tab.textColor
        text: tab.model ? tab.model.notesMarkdown : ""
        property int revision: 0
        onTextChanged: {
            if (!tab.model || text === tab.model.notesMarkdown)
                return
            revision += 1
            tab.model.handleNotesMarkdownChange("original", text, revision,
                                                tab.model.notesSessionID)
        }
        Connections {
            target: tab.model
            function onChanged() {
                if (tab.model && tab.model.notesSessionID !== notes.session) {
                    notes.session = tab.model.notesSessionID
                    notes.revision = 0
                }
            }
        }
        property string session: tab.model ? tab.model.notesSessionID : ""
    }
}
