import QtQuick
import QtQuick.Controls
import OrvixUI

// A text field whose outline can be found in either scheme: Qt's own outline is the window's colour a little
// darker, which on a dark window is nearly the window itself. The outline holds 3:1 against the window and the
// cards a field lies on; the kit's focus ring surrounds the field while it has the keyboard.
TextField {
    id: field

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: field.palette.base
        border.width: 1
        border.color: Theme.controlBorder
        FocusRing {
            shown: field.activeFocus
            cornerRadius: 2
        }
    }
}
