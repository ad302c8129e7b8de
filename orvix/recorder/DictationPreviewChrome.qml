import QtQuick

// The live preview window's own chrome: its rounded, translucent body with a hairline border, and the colours of
// the text drawn on it, light or dark. The window's content goes inside.
Rectangle {
    id: chrome
    property bool dark: false
    readonly property color textColor: dark ? Qt.rgba(1, 1, 1, 0.96) : "#1d1d1f"
    readonly property color pendingColor: dark ? Qt.rgba(1, 1, 1, 0.72) : "#6e6e73"
    readonly property color speakerColor: dark ? Qt.rgba(0.0, 0.78, 0.75, 0.86) : Qt.rgba(0, 0.35, 0.9, 0.84)

    radius: 14
    // Without a blur of what lies behind (none on X11), the body is nearly opaque so the words stay readable.
    color: dark ? Qt.rgba(0, 0, 0, 0.82) : Qt.rgba(0.97, 0.97, 0.98, 0.92)
    border.width: 0.5
    border.color: dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.14)
    // A faint sheen from the top edge.
    Rectangle {
        anchors.fill: parent
        anchors.margins: chrome.border.width
        radius: chrome.radius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, chrome.dark ? 0.04 : 0.20) }
            GradientStop { position: chrome.dark ? 0.44 : 0.36; color: Qt.rgba(1, 1, 1, chrome.dark ? 0 : 0.08) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, chrome.dark ? 0.12 : 0.035) }
        }
    }
}
