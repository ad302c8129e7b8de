import QtQuick
import QtQuick.Controls
import OrvixUI

// A text field whose outline can be found in either scheme: Qt's own outline is the window's colour a little
// darker, which on a dark window is nearly the window itself. The outline holds 3:1 against the window and the
// cards a field lies on; the kit's focus ring surrounds the field while it has the keyboard. Its fill and its
// texts are the scheme's, not the palette's: a field in a sheet (a popup) keeps the palette of the scheme the
// window had when the sheet was made, a white box on a dark sheet.
TextField {
    id: field

    color: enabled ? Theme.primary : Theme.secondary
    placeholderTextColor: Theme.secondary
    selectionColor: Theme.accentFill
    selectedTextColor: "white"

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.controlBorder
        FocusRing {
            shown: field.activeFocus
            cornerRadius: 2
        }
    }
}
