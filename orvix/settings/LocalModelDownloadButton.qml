import QtQuick
import QtQuick.Controls
import OrvixUI
import Orvix

// A small round button that starts an on-device model's download; while the download runs, a ring around the
// arrow shows its progress. It only draws and reports clicks: the host says whether a download runs, feeds the
// progress and starts the download in `activated` (App.localModelInstaller.download(id)).
AbstractButton {
    id: button

    property real progress: 0
    property bool isDownloading: false
    property string tooltip
    property real size: 20
    property real iconSize: 11
    // What assistive technology calls the button; the tooltip when there is one.
    property string accessibleName: tooltip.length > 0 ? tooltip : qsTr("Download")

    signal activated()

    readonly property bool isHovered: pointer.hovered && !isDownloading
    readonly property bool emphasized: isDownloading || isHovered
    // The ring and the track are 2 points wide on a button of 28 points or more, else 1.5.
    readonly property real lineWidth: size >= 28 ? 2.0 : 1.5
    // Below 0 no arc, above 1 a full ring; `progress` itself stays as given.
    readonly property real clampedProgress: progress > 0 ? Math.min(progress, 1) : 0
    // The ring follows the progress over 0.2 s.
    property real shownProgress: clampedProgress
    Behavior on shownProgress {
        enabled: Theme.animationsEnabled
        NumberAnimation { duration: 200; easing.type: Easing.Linear }
    }

    implicitWidth: size
    implicitHeight: size
    padding: 0
    hoverEnabled: true
    // Clicks during a download do nothing.
    enabled: !isDownloading
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (!isDownloading) button.activated()
    onClicked: button.activated()

    // The whole circle takes clicks and hover, its clear parts too, and nothing outside it.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = button.width / 2
            const dx = point.x - r
            const dy = point.y - button.height / 2
            return dx * dx + dy * dy <= r * r
        }
    }

    HoverHandler {
        id: pointer
        cursorShape: button.isHovered ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        radius: width / 2
        color: button.emphasized ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15) : "transparent"
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    contentItem: Item {
        // The ring, from the top and clockwise, under the track.
        Canvas {
            id: ring
            objectName: "downloadRing"
            anchors.fill: parent
            visible: button.isDownloading
            readonly property real sweep: button.shownProgress
            onSweepChanged: requestPaint()
            onVisibleChanged: requestPaint()
            onPaint: {
                const context = getContext("2d")
                context.reset()
                if (sweep <= 0)
                    return
                const w = button.lineWidth
                context.lineWidth = w
                context.lineCap = "round"
                context.strokeStyle = Theme.accent
                context.beginPath()
                context.arc(width / 2, height / 2, (Math.min(width, height) - w) / 2,
                            -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * sweep, false)
                context.stroke()
            }
        }
        Rectangle {
            objectName: "downloadTrack"
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: button.lineWidth
            border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.4)
        }
        Image {
            anchors.centerIn: parent
            source: "image://symbol/" + (button.emphasized ? "arrowshape.down.fill" : "arrowshape.down")
                    + "?color=" + String(button.emphasized ? Theme.primary : Theme.secondary).slice(1) + "&weight=medium"
            sourceSize: Qt.size(button.iconSize, button.iconSize)
        }
    }

    Tooltip.text: tooltip
    Tooltip.enabled: tooltip.length > 0
    Tooltip.edge: Qt.BottomEdge
    Tooltip.delay: 0.5

    FocusRing {
        shown: button.visualFocus
        cornerRadius: button.width / 2
    }
}
