import QtQuick

// Up and Down move the keyboard focus to the previous or next row of a list, Home and End to its first and last;
// `view` is the ListView or Repeater whose delegates are the rows. A row hands its key presses here:
// `Keys.onPressed: event => rowKeys.handle(event, index)`. The row reached gets the focus as by Tab, so it
// shows its focus ring; a ListView scrolls it into view first (it may not be made yet).
QtObject {
    id: navigation

    property Item view
    // Rows that do not take the focus (a hidden or disabled one) are passed over.
    function usable(item) {
        return item !== null && item.visible && item.enabled
    }
    function rowAt(index) {
        if (navigation.view.itemAtIndex !== undefined) {
            navigation.view.positionViewAtIndex(index, ListView.Contain)
            return navigation.view.itemAtIndex(index)
        }
        return navigation.view.itemAt(index)
    }
    // Focuses the first usable row from `index` on in the direction of `step`; false when there is none.
    function focusFrom(index, step) {
        const count = navigation.view.count
        for (let i = index; i >= 0 && i < count; i += step) {
            const row = navigation.rowAt(i)
            if (navigation.usable(row)) {
                row.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
        }
        return false
    }
    function handle(event, index) {
        if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
            return
        switch (event.key) {
        case Qt.Key_Up:
            navigation.focusFrom(index - 1, -1)
            break
        case Qt.Key_Down:
            navigation.focusFrom(index + 1, 1)
            break
        case Qt.Key_Home:
            navigation.focusFrom(0, 1)
            break
        case Qt.Key_End:
            navigation.focusFrom(navigation.view.count - 1, -1)
            break
        default:
            return
        }
        // At either end the key stays here, so the list around does not scroll away from the focus.
        event.accepted = true
    }
}
