pragma Singleton
import QtQuick

// How a page opened now takes the keyboard where it begins: as by Tab, so that its ring shows, when the keys
// opened it, else quietly. The keys opened it when the control that has the keyboard got it by the keys (a
// control's `visualFocus`; a plain item, which no click focuses, by Tab alone).
QtObject {
    function focusReason(window) {
        const opener = window ? window.activeFocusItem : null
        const byKeys = opener !== null
            && (opener.visualFocus === undefined ? opener.activeFocus : opener.visualFocus === true)
        return byKeys ? Qt.TabFocusReason : Qt.OtherFocusReason
    }
}
