import QtQuick
import OrvixUI

// What a modal sheet lays over the window behind it (`Overlay.modal: ModalDim {}` on every modal Popup or Dialog):
// the window dimmed, so that the sheet reads as the one place that takes the pointer. The style's own shade is
// almost clear on either scheme; this one is darker on the dark scheme, whose window is dark already.
Rectangle {
    color: Theme.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.3)
}
