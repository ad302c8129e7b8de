import QtQuick
import OrvixUI

// The colourful animated mesh: its points and colours glide back and forth between two states, one set with a
// sweep of a second, the other of five.
MeshGradientItem {
    objectName: "animatedMeshGradient"
    firstSweepMs: 1000
    secondSweepMs: 5000
    // Point i for each state of the two sweeps: [when false, when true]; a: the first, b: the second.
    pointsAt: (a, b) => [
        Qt.point(0, 0), Qt.point(mix(1.0, 0.5, b), 0), Qt.point(1, 0),
        Qt.point(0, 0.5), Qt.point(mix(0.8, 0.1, a), mix(0.2, 0.5, a)), Qt.point(1.0, -0.5),
        Qt.point(0, 1), Qt.point(1.0, mix(1.0, 2.0, b)), Qt.point(1, 1)
    ]
    colorsAt: (a, b) => [
        blend(mint, red, b), blend(cyan, yellow, b), orange,
        blend(red, blue, a), blend(white, cyan, a), blend(purple, red, a),
        blend(cyan, red, a), blend(blue, mint, a), blend(blue, red, b)
    ]

    readonly property color red: "#ff3b30"
    readonly property color orange: "#ff9500"
    readonly property color yellow: "#ffcc00"
    readonly property color mint: "#00c7be"
    readonly property color cyan: "#32ade6"
    readonly property color blue: "#007aff"
    readonly property color purple: "#af52de"
    readonly property color white: "#ffffff"
}
