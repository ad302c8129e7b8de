import QtQuick
import OrvixUI

// Nine colour points (three rows of three, top row first, in unit coordinates of the view, y down) blended into
// a smooth mesh. Drawn by a shader; where the scene graph runs without shaders (the software renderer) a
// top-to-bottom gradient through the middle column's colours stands in for it.
Item {
    id: meshView

    property var points: []
    property var colors: []
    readonly property bool shadersAvailable: GraphicsInfo.api !== GraphicsInfo.Software
                                             && GraphicsInfo.api !== GraphicsInfo.Unknown

    // Read safely: the lists may be shorter, or gone while the view is torn down.
    function pointAt(index) {
        return points && points.length > index ? points[index] : Qt.point(0, 0)
    }
    function colorAt(index) {
        return colors && colors.length > index ? colors[index] : "transparent"
    }

    Rectangle {
        objectName: "meshGradientFallback"
        anchors.fill: parent
        visible: !meshView.shadersAvailable && !!meshView.colors && meshView.colors.length === 9
        gradient: Gradient {
            GradientStop { position: 0; color: meshView.colorAt(1) }
            GradientStop { position: 0.5; color: meshView.colorAt(4) }
            GradientStop { position: 1; color: meshView.colorAt(7) }
        }
    }
    Loader {
        objectName: "meshGradientShader"
        anchors.fill: parent
        active: meshView.shadersAvailable && !!meshView.points && meshView.points.length === 9 && !!meshView.colors
                && meshView.colors.length === 9
        sourceComponent: ShaderEffect {
            property point p0: meshView.pointAt(0)
            property point p1: meshView.pointAt(1)
            property point p2: meshView.pointAt(2)
            property point p3: meshView.pointAt(3)
            property point p4: meshView.pointAt(4)
            property point p5: meshView.pointAt(5)
            property point p6: meshView.pointAt(6)
            property point p7: meshView.pointAt(7)
            property point p8: meshView.pointAt(8)
            property color c0: meshView.colorAt(0)
            property color c1: meshView.colorAt(1)
            property color c2: meshView.colorAt(2)
            property color c3: meshView.colorAt(3)
            property color c4: meshView.colorAt(4)
            property color c5: meshView.colorAt(5)
            property color c6: meshView.colorAt(6)
            property color c7: meshView.colorAt(7)
            property color c8: meshView.colorAt(8)
            fragmentShader: "qrc:/orvix-ui/shaders/meshgradient.frag.qsb"
        }
    }
}
