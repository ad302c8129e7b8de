import QtQuick
import QtQuick.Controls
import OrvixUI

// A text field whose outline can be found in either scheme: Qt's own outline is the window's colour a little
// darker, which on a dark window is nearly the window itself. The outline holds 3:1 against the window and the
// cards a field lies on, and turns to the accent, thicker, while the field has the keyboard.
TextField {
    id: field

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: field.palette.base
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.accent : Theme.controlBorder
    }
}
