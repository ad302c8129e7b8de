import QtQuick
import OrvixUI

// The subtle grey animated mesh, with slow sweeps of six and fourteen seconds.
MeshGradientItem {
    objectName: "animatedMeshGradientSubtle"
    firstSweepMs: 6000
    secondSweepMs: 14000
    pointsAt: (a, b) => [
        Qt.point(0, 0), Qt.point(mix(1.0, 0.8, b), 0), Qt.point(1, 0),
        Qt.point(0, 0.5), Qt.point(mix(0.7, 0.3, a), mix(0.35, 0.45, a)), Qt.point(1.0, -0.2),
        Qt.point(0, 1), Qt.point(1.0, mix(1.0, 1.2, b)), Qt.point(1, 1)
    ]
    colorsAt: (a, b) => [
        grey(mix(0.12, 0, b)), grey(mix(0.08, 0.20, b)), grey(0.18),
        grey(mix(0.22, 0.10, a)), grey(mix(0.06, 0.14, a)), grey(mix(0.16, 0.20, a)),
        grey(mix(0.22, 0.10, a)), grey(mix(0, 0.18, a)), grey(mix(0.12, 0.20, b))
    ]

    function grey(white) {
        return Qt.rgba(white, white, white, 1)
    }
}
