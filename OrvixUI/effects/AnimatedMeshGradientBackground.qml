import QtQuick
import OrvixUI

// Puts an animated mesh behind its content: the subtle grey one when `subtle`, else the colourful one. Only
// the chosen mesh is made.
Item {
    id: background

    property bool subtle: false
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Loader {
        objectName: "meshGradientBackground"
        anchors.fill: parent
        sourceComponent: background.subtle ? subtleMesh : colourfulMesh
    }
    Component {
        id: subtleMesh
        AnimatedMeshGradientSubtle { }
    }
    Component {
        id: colourfulMesh
        AnimatedMeshGradient { }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
