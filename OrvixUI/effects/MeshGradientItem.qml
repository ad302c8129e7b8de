import QtQuick
import OrvixUI

// An animated mesh: two values sweep between 0 and 1 and back forever, each at its own pace with an ease in and
// out, and the nine points and colours follow them (`pointsAt(a, b)`, `colorsAt(a, b)`). The sweeps start when
// the mesh is first shown.
Item {
    id: animated

    property int firstSweepMs: 1000
    property int secondSweepMs: 5000
    property var pointsAt: (a, b) => []
    property var colorsAt: (a, b) => []
    property real appear: 0
    property real appear2: 0

    function mix(from, to, t) {
        return from + (to - from) * t
    }
    function blend(from, to, t) {
        return Qt.rgba(mix(from.r, to.r, t), mix(from.g, to.g, t), mix(from.b, to.b, t), 1)
    }

    MeshGradientView {
        id: view
        anchors.fill: parent
        points: animated.pointsAt(animated.appear, animated.appear2)
        colors: animated.colorsAt(animated.appear, animated.appear2)
    }

    SequentialAnimation on appear {
        running: view.shadersAvailable && animated.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: animated.firstSweepMs; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: animated.firstSweepMs; easing.type: Easing.InOutQuad }
    }
    SequentialAnimation on appear2 {
        running: view.shadersAvailable && animated.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: animated.secondSweepMs; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: animated.secondSweepMs; easing.type: Easing.InOutQuad }
    }
}
