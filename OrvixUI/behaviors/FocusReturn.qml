import QtQuick

// Where the keyboard was on a stack's first page when a page was pushed over it, given back when the user comes
// back from that page (Escape or Back), so that the keys go on from the card or row the page was opened from
// rather than from the window's first control. Given back only when the keyboard was on the page that goes:
// leaving the screen by the sidebar, which pops the stack too, keeps it on the sidebar. As by Tab when the keys
// opened the page (so that the ring shows there), else quietly.
//
// The screen calls `remember()` as it pushes over its first page, and pops back to it through `popBack(pop)` (an
// immediate pop, which focuses the page itself after its `StackView.onActivated`) or calls `expectBack()` as a
// page's own Back starts its pop; its first page calls `giveBack()` in its `StackView.onActivated`. (Never
// through `Qt.callLater`: a call queued there crashed an application started after the screen had gone.)
QtObject {
    // The StackView whose first page is come back to.
    property Item stack
    // What takes the keyboard when the item that had it went while the page was open (a list's row made afresh
    // as its model changed): a function that returns an item, or null.
    property var fallback: null

    // The control that had the keyboard (null once it is gone), and the reason it is given back with.
    property var opener: null
    property int reason: Qt.OtherFocusReason
    property bool expected: false
    property bool popping: false

    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    // The first item of that name under `item` (a fallback's way to its row or card).
    function namedWithin(item, name) {
        if (!item || item.objectName === name)
            return item
        // A list property: by index, as it is no iterable.
        for (let i = 0; i < item.children.length; ++i) {
            const found = namedWithin(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function focusedItem() {
        const window = stack ? stack.Window.window : null
        return window ? window.activeFocusItem : null
    }

    function remember() {
        if (!stack || stack.depth !== 1)
            return
        const item = focusedItem()
        opener = item !== null && within(item, stack.get(0)) ? item : null
        reason = KeyboardOpening.focusReason(stack.Window.window)
        expected = false
    }

    // The keyboard is given back when the first page is shown again if it is on a page above it now, or nowhere
    // in particular (the page that had it going, or the stack itself or the first page as a whole focused by the
    // stack), never when the user took it elsewhere.
    function expectBack() {
        const item = focusedItem()
        const window = stack ? stack.Window.window : null
        const first = stack ? stack.get(0) : null
        expected = stack !== null && (item === null || item === window.contentItem || item === stack
                                      || item === first || (within(item, stack) && !within(item, first)))
    }

    // `pop` pops the stack at once back to its first page; the keyboard is given back once it has.
    function popBack(pop) {
        expectBack()
        popping = true
        pop()
        popping = false
        giveBack()
    }

    function giveBack() {
        if (!stack || stack.depth !== 1 || !expected || popping)
            return
        expected = false
        let target = opener && opener.visible ? opener : null
        if (!target && fallback)
            target = fallback()
        opener = null
        if (target)
            target.forceActiveFocus(reason)
    }
}
