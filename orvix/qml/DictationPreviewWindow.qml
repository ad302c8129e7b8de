import QtQuick
import QtQuick.Controls
import QtQuick.Window

// A live dictation preview window: "dictationPreview" (titled, over a translucent tint) or
// "dictationPreviewCompact" (a borderless "Live Transcript" strip). Its content is the live preview.
Window {
    id: window
    property string heading
    property bool fullChrome: true

    NotAvailableView {
        objectName: "dictationPreviewContent"
        anchors.fill: parent
        title: window.heading
    }
}
