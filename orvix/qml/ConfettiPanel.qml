import QtQuick
import QtQuick.Window

// A transparent panel over a whole screen. trigger() fires confetti cannons placed around the target
// window's frame; the pieces fly out, fall and fade.
Window {
    id: panel
    objectName: "confetti"
    color: "transparent"

    property rect targetFrame: Qt.rect(0, 0, 0, 0)
    property rect screenFrame: Qt.rect(0, 0, width, height)
    property int confettiCount: 60
    property real confettiRadius: 230
    property real edgeOffset: 90
    property int bursts: 0

    readonly property var colours: ["#ff5e5b", "#ffd23f", "#3bceac", "#0ead69", "#4361ee", "#f72585", "#ff9f1c", "#9b5de5"]

    // Eight cannons: the corners and edge centres of the target frame, pushed out by edgeOffset.
    function cannon(index) {
        const f = targetFrame
        const xs = [f.x, f.x + f.width / 2, f.x + f.width]
        const ys = [f.y, f.y + f.height / 2, f.y + f.height]
        const spots = [[0, 0], [1, 0], [2, 0], [2, 1], [2, 2], [1, 2], [0, 2], [0, 1]]
        const spot = spots[index % 8]
        const dx = spot[0] - 1, dy = spot[1] - 1
        return Qt.point(xs[spot[0]] + dx * edgeOffset * 0.2, ys[spot[1]] + dy * edgeOffset * 0.2)
    }

    function trigger() { bursts += 1 }

    Repeater {
        model: panel.bursts > 0 ? panel.confettiCount : 0
        delegate: Rectangle {
            id: piece
            required property int index
            readonly property point origin: panel.cannon(index)
            readonly property real angle: Math.random() * 2 * Math.PI
            readonly property real distance: panel.confettiRadius * (0.4 + 0.6 * Math.random())
            width: 6 + Math.random() * 6
            height: width * 0.45
            radius: 1
            color: panel.colours[index % panel.colours.length]
            x: origin.x
            y: origin.y
            opacity: 0

            ParallelAnimation {
                running: panel.bursts > 0
                NumberAnimation { target: piece; property: "x"; to: piece.origin.x + Math.cos(piece.angle) * piece.distance; duration: 1800; easing.type: Easing.OutCubic }
                NumberAnimation { target: piece; property: "y"; to: piece.origin.y + Math.sin(piece.angle) * piece.distance + panel.edgeOffset; duration: 2200; easing.type: Easing.InOutQuad }
                NumberAnimation { target: piece; property: "rotation"; to: 360 + Math.random() * 720; duration: 2200 }
                SequentialAnimation {
                    NumberAnimation { target: piece; property: "opacity"; to: 1; duration: 120 }
                    PauseAnimation { duration: 1500 }
                    NumberAnimation { target: piece; property: "opacity"; to: 0; duration: 600 }
                }
            }
        }
    }
}
