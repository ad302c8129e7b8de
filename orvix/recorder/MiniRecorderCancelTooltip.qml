import QtQuick
import QtQuick.Window

// The cancel shortcut's confirmation: a small bubble 10 points under the recording pill's cancel button,
// "Press again to cancel" in red and the shortcut beside it, shown while the recorder asks for it.
Window {
    id: tooltip
    objectName: "miniRecorderCancelConfirmation"
    required property var recorder
    required property Item anchorItem
    // Whether the bubble is up; its window shows it unless the compositor's overlay layer does (`layerHost`, set
    // by the pill's panel), while the window stays hidden, still placed.
    property bool shown: false
    property QtObject layerHost: null
    visible: shown && !layerHost
    onShownChanged: showOnLayer()
    onLayerHostChanged: showOnLayer()
    function showOnLayer() {
        if (!layerHost)
            return
        if (shown)
            layerHost.show()
        else
            layerHost.hide()
    }
    color: "transparent"
    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.WindowTransparentForInput
    width: bubble.implicitWidth
    height: bubble.implicitHeight
    // The button's bottom centre on the screen; it follows the pill (the transient parent) as it moves and
    // resizes.
    readonly property point anchorPoint: {
        const window = transientParent
        if (!window)
            return Qt.point(0, 0)
        // Read so that a move or a resize of the pill, or of any item between the button and the window, places
        // the bubble again: the capsule moves within the pill's window while the pill changes size, and the
        // window itself may already stand at its final frame.
        let layout = window.x + window.y + window.width + window.height
        for (let item = anchorItem; item; item = item.parent)
            layout += item.x + item.y + item.width + item.height
        return anchorItem.mapToGlobal(anchorItem.width / 2, anchorItem.height)
    }
    x: Math.round(anchorPoint.x - width / 2)
    y: Math.round(anchorPoint.y + 10)

    Rectangle {
        id: bubble
        implicitWidth: row.implicitWidth + 20
        implicitHeight: row.implicitHeight + 12
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(0.12, 0.12, 0.13, 0.94)
        border.color: Qt.rgba(1, 1, 1, 0.18)
        border.width: 0.5

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Text {
                objectName: "miniRecorderCancelConfirmationText"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Press again to cancel")
                color: "#ff453a"
                font.pixelSize: 13
                Accessible.role: Accessible.ToolTip
                Accessible.name: text
            }
            Rectangle {
                visible: tooltip.recorder.cancelShortcutDisplayName.length > 0
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: badge.implicitWidth + 12
                implicitHeight: badge.implicitHeight + 4
                radius: 4
                color: Qt.rgba(1, 1, 1, 0.12)
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: tooltip.recorder.cancelShortcutDisplayName
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
