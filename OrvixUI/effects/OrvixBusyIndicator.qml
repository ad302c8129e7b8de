import QtQuick
import QtQuick.Templates as T
import OrvixUI

// Work under way: an arc in the scheme's secondary text colour, turning while `running` (still where the desktop
// asks for no animations), gone when not. Qt's own draws in the palette's text colour, which a sheet keeps from the
// scheme it was made in. The turn is a main-thread animation: an animator of the render thread is paced by the
// swap alone, which returns at once where there is no GPU (Xvfb, XWayland in a virtual machine), so it drew
// thousands of frames a second and spun as many times too fast.
T.BusyIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2
    Accessible.role: Accessible.Animation

    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        opacity: control.running ? 1 : 0
        Image {
            id: arc
            anchors.centerIn: parent
            readonly property real side: Math.min(parent.width, parent.height)
            width: side
            height: side
            source: "image://symbol/progress.indicator?weight=semibold&color=" + String(Theme.secondary).replace("#", "")
            sourceSize: Qt.size(Math.max(1, side), Math.max(1, side))
            RotationAnimation on rotation {
                running: control.running && control.visible && Theme.animationsEnabled
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
