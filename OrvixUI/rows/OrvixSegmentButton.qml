import QtQuick
import QtQuick.Controls
import OrvixUI

// One segment of a segmented choice, drawn in the scheme's colours: chosen, it is filled with the accent under
// white text; the others are the field's fill in an outline that holds 3:1. Qt's own tint of a highlighted button
// is a shade of the button's grey that cannot be told from the others on a dark window, and its thin blue outline
// looks like focus. The focus is the kit's ring around the segment, whichever it is.
Button {
    id: segment

    property bool selected: false

    highlighted: selected
    checkable: false
    contentItem: Text {
        text: segment.text
        Accessible.ignored: true
        textFormat: Text.PlainText
        font: segment.font
        color: segment.selected ? "white" : Theme.primary
        opacity: segment.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 24
        radius: 2
        color: segment.selected ? Theme.accentFill : Theme.controlBackground
        border.color: segment.selected ? Theme.accentFill : Theme.controlBorder
    }
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: clicked()
    // Over the neighbours, which touch it, so that its ring is whole.
    z: visualFocus ? 1 : 0
    FocusRing {
        shown: segment.visualFocus
    }
}
