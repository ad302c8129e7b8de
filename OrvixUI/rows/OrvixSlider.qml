import QtQuick
import QtQuick.Templates as T
import OrvixUI

// A slider drawn in the scheme's colours: a thin track in the control outline's grey, filled with the accent up to
// the value, and a round handle of the field's fill in that outline; the keyboard's focus is the kit's ring around
// the handle. Qt's own takes its shades and its focus frame from the desktop's palette.
T.Slider {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)

    padding: 6
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Slider

    background: Rectangle {
        x: control.leftPadding + (control.horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : 0)
        implicitWidth: control.horizontal ? 160 : 4
        implicitHeight: control.horizontal ? 4 : 160
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight
        radius: 2
        color: Theme.controlBorder
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            y: control.horizontal ? 0 : control.visualPosition * parent.height
            width: control.horizontal ? control.position * parent.width : parent.width
            height: control.horizontal ? parent.height : (1 - control.visualPosition) * parent.height
            radius: 2
            color: Theme.accent
        }
    }

    handle: Rectangle {
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width)
                                                     : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                    : control.visualPosition * (control.availableHeight - height))
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: control.pressed ? Qt.tint(Theme.controlBackground, Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2))
                               : Theme.controlBackground
        border.color: Theme.controlBorder
        opacity: control.enabled ? 1 : 0.5

        FocusRing {
            shown: control.visualFocus
            cornerRadius: 8
        }
    }
}
