import QtQuick
import QtQuick.Controls
import OrvixUI

// A switch whose track can be found off and on in either scheme: Qt's own track takes its shades from the
// window's, dark grey on dark grey. The same size and shape, its colours from the theme: off, the field's fill
// in an outline that holds 3:1; on, the accent; with the keyboard, an accent ring around it.
Switch {
    id: control

    // Its text beside the track, when it has one (a settings row names its switch in its own label instead). The
    // padding holds the track's room: the switch is as wide as its content.
    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.primary
        opacity: control.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // The switch itself carries its name to the accessibility bus.
        Accessible.ignored: true
    }

    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 2
        color: control.checked ? Theme.accent : control.palette.base
        border.color: control.checked ? Theme.accent : Theme.controlBorder
        opacity: control.enabled ? 1 : 0.5

        // The kit's ring around the track, apart from it, so that it is seen beside the accent of a switch on.
        FocusRing {
            shown: control.visualFocus
            cornerRadius: 2
        }
        Rectangle {
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 20
            height: 16
            radius: 2
            color: control.down ? control.palette.midlight : control.palette.button
            border.color: Theme.controlBorder
        }
    }
}
