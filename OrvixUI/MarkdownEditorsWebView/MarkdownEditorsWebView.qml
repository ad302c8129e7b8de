import QtQuick
import QtQuick.Controls
import OrvixUI

// The embedded Markdown editor: a host binds its record's text, revision and session and takes the accepted edits
// back (markdownEdited). The web view exists only while `loaded`; it lies in a file of its own that alone imports
// the web engine, so a window that never loads an editor never starts the engine. The overlay scroll indicator is
// drawn here, above the view, for the "panelAutoHidingOverlay" scroller.
Item {
    id: editor

    property bool loaded: true
    property string markdown: ""
    property real revision: 0
    property string sessionId: ""
    // "original" or "aiEnhanced"; empty for none.
    property string transcriptKind: "original"
    property bool darkScheme: Theme.dark
    property string preferredEditor: "milkdown"
    property bool readOnly: false
    property real pageZoom: 1
    property real topContentInset: 0
    // Negative: the content inset.
    property real nativeScrollerTopInset: -1
    property string contentPadding: "regular"
    property string headingTypography: ""
    property string toolbarMode: "full"
    property string scrollerVisibility: "automatic"
    property string accessibleName: qsTr("Notes editor")

    // The web view while it exists (a WebEngineView), else null.
    readonly property Item webView: viewLoader.item
    readonly property MarkdownEditorsWebViewBridge bridge: bridge

    signal markdownEdited(string kind, string markdown, real revision, string sessionId)
    // A link to open outside (http, https, mailto); the editor never follows it itself.
    signal linkActivated(url link)

    MarkdownEditorsWebViewBridge {
        id: bridge
        loaded: editor.loaded
        markdown: editor.markdown
        revision: editor.revision
        sessionId: editor.sessionId
        transcriptKind: editor.transcriptKind
        darkScheme: editor.darkScheme
        preferredEditor: editor.preferredEditor
        readOnly: editor.readOnly
        pageZoom: editor.pageZoom
        topContentInset: editor.topContentInset
        nativeScrollerTopInset: editor.nativeScrollerTopInset
        contentPadding: editor.contentPadding
        headingTypography: editor.headingTypography
        toolbarMode: editor.toolbarMode
        scrollerVisibility: editor.scrollerVisibility
        onMarkdownEdited: (kind, text, revision, session) => editor.markdownEdited(kind, text, revision, session)
        onLinkActivated: link => editor.linkActivated(link)
    }

    Loader {
        id: viewLoader
        anchors.fill: parent
        active: bridge.webViewLoaded
        Component.onCompleted: setSource(Qt.resolvedUrl("MarkdownEditorsWebEngineView.qml"),
                                         {bridge: bridge, accessibleName: editor.accessibleName})
    }

    // Design-time previews: the notes as plain styled text, without the web engine.
    Loader {
        anchors.fill: parent
        active: bridge.runningForPreviews
        sourceComponent: Rectangle {
            color: editor.darkScheme ? Qt.rgba(0, 0, 0, 0.9) : "white"
            Flickable {
                anchors.fill: parent
                contentHeight: previewColumn.implicitHeight + previewColumn.y + 28
                clip: true
                ScrollBar.vertical: OrvixScrollBar { policy: ScrollBar.AlwaysOn }
                Column {
                    id: previewColumn
                    readonly property real side: editor.contentPadding === "compact" ? 16 : 24
                    x: side
                    y: Math.max(editor.topContentInset + 8, 20)
                    width: parent.width - 2 * side
                    spacing: 14
                    Text {
                        text: qsTr("Markdown Editor Preview")
                        font.pixelSize: 28
                        font.bold: true
                        color: editor.darkScheme ? "white" : "black"
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: qsTr("Preview mode uses a Qt Quick fallback because the web view does not render reliably in design previews.")
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: "gray"
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: "gray"
                    }
                    Text {
                        objectName: "markdownEditorsPreviewText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.MarkdownText
                        color: editor.darkScheme ? "white" : "black"
                        text: editor.markdown.trim() !== "" ? editor.markdown
                            : "# Meeting notes\n\n- **Decisions** and *next steps*\n- `code` and [links](https://example.com)"
                    }
                }
            }
        }
    }

    onWidthChanged: bridge.layoutChanged()
    onHeightChanged: bridge.layoutChanged()

    // The overlay indicator's track, at the right edge below the top inset.
    Item {
        id: track
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.top: parent.top
        anchors.topMargin: bridge.overlayTopInset
        anchors.bottom: parent.bottom
        width: 8
        visible: bridge.overlayShown
        onHeightChanged: if (editor.webView)
                             editor.webView.reportScrollGeometry()

        Rectangle {
            x: 1
            y: bridge.thumbTop
            width: 6
            height: bridge.thumbHeight
            radius: 3
            color: bridge.thumbColor
        }
    }

    // The track's height, for the view's reports of its scroll geometry.
    readonly property real overlayTrackHeight: track.height
}
