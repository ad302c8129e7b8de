import QtQuick
import OrvixUI

// An editor made ahead of need, so that the first transcript opens on a warm web engine: one point, practically
// invisible (opacity 0.01, not 0), taking no clicks and skipped by screen readers, holding an empty read-only
// document in its own session. `isLoaded` goes straight to the editor, which loads its page only while it is
// true and drops its web view when it turns false.
Item {
    id: prewarm
    property bool isLoaded: true
    readonly property Item editor: editor

    width: 1
    height: 1
    opacity: 0.01
    enabled: false
    Accessible.ignored: true

    MarkdownEditorsWebView {
        id: editor
        objectName: "markdownEditorPrewarm"
        anchors.fill: parent
        loaded: prewarm.isLoaded
        markdown: ""
        sessionId: "transcripts-prewarm"
        revision: 0
        transcriptKind: "original"
        darkScheme: Theme.dark
        preferredEditor: "milkdown"
        readOnly: true
        pageZoom: 1
        topContentInset: 0
        contentPadding: "regular"
        headingTypography: ""
        toolbarMode: "full"
        scrollerVisibility: "automatic"
        Accessible.ignored: true
    }
}
