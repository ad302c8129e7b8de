import QtQuick
import QtQuick.Controls
import QtQuick.Window

// A live dictation preview window: "dictationPreview" (titled, over a translucent tint) or
// "dictationPreviewCompact" (a borderless "Live Transcript" strip). Its content is the live preview, laid out
// for `designSize`, the window's own size unless the screen is smaller.
Window {
    id: window
    property string heading
    property bool fullChrome: true
    property size designSize

    WindowContent {
        anchors.fill: parent
        designSize: window.designSize

        NotAvailableView {
            objectName: "dictationPreviewContent"
            anchors.fill: parent
            title: window.heading
        }
    }
}
