import QtQuick
import OrvixUI

// The preview window's Notes tab: scratch notes of the meeting, in the Markdown editor, kept in the window's view
// model. The editor loads the first time the tab shows and stays loaded; its accepted edits reach the view model
// with their revision and session, which drops stale ones.
Item {
    id: tab
    // The preview window's view model (notesMarkdown, notesSessionID, handleNotesMarkdownChange, openNotesLink).
    property var model: null
    property color textColor: palette.text
    // The revision of the model's notes as the editor knows it: the last edit accepted, 0 for a new session.
    property real revision: 0
    property string session: tab.model ? tab.model.notesSessionID : ""
    property bool shown: false

    onVisibleChanged: if (visible)
                          shown = true
    Component.onCompleted: if (visible)
                               shown = true
    onSessionChanged: revision = 0

    MarkdownEditorsWebView {
        id: editor
        objectName: "dictationPreviewNotes"
        anchors.fill: parent
        loaded: tab.shown
        markdown: tab.model ? tab.model.notesMarkdown : ""
        sessionId: tab.session
        revision: tab.revision
        transcriptKind: "original"
        contentPadding: "compact"
        headingTypography: "compactNotes"
        toolbarMode: "hidden"
        scrollerVisibility: "panelAutoHidingOverlay"
        accessibleName: qsTr("Notes editor")
        onMarkdownEdited: (kind, markdown, revision, sessionId) => {
            if (!tab.model)
                return
            tab.revision = revision
            tab.model.handleNotesMarkdownChange(kind, markdown, revision, sessionId)
        }
        onLinkActivated: link => {
            if (tab.model)
                tab.model.openNotesLink(link)
        }
    }
}
