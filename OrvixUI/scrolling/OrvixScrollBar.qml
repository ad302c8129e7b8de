import QtQuick
import QtQuick.Templates as T
import OrvixUI

// The kit's scroll bar: a rounded handle in the scheme's grey, shown while the view scrolls (or always, with
// `ScrollBar.AlwaysOn`) and fading a moment after; no track. Qt's own takes the palette's shades, which a sheet
// keeps from the scheme it was made in.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? 8 : 3
        implicitHeight: control.interactive ? 8 : 3
        radius: Math.min(width, height) / 2
        color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, control.pressed ? 0.9 : 0.65)
        opacity: control.policy === T.ScrollBar.AlwaysOn || (control.active && control.size < 1.0) ? 1 : 0
        Behavior on opacity {
            enabled: Theme.animationsEnabled
            SequentialAnimation {
                PauseAnimation { duration: control.active ? 0 : 450 }
                NumberAnimation { duration: 200 }
            }
        }
    }
}
