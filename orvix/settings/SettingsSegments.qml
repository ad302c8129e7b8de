import QtQuick
import QtQuick.Controls
import OrvixUI

// A segmented choice without a label of its own: `options` are {"id", "title"[, "symbol"]}, `selection` is the
// caller's and a click asks for an option through `activated`.
Row {
    id: segments
    property string accessibleName
    property var options: []
    property string selection
    // Marks the row as a segmented control for the contrast test, which measures its chosen segment.
    readonly property bool segmentedControl: true

    signal activated(string id)

    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Repeater {
        model: segments.options
        delegate: Button {
            required property var modelData
            objectName: "segment " + modelData.id
            text: modelData.title
            icon.source: modelData.symbol ? "image://symbol/" + modelData.symbol : ""
            icon.width: 14
            icon.height: 14
            highlighted: modelData.id === segments.selection
            // The chosen segment in the accent, the others outlined: Qt's own tint of a highlighted button is a
            // shade of the button's grey that cannot be told from the others on a dark window.
            palette.buttonText: highlighted ? "white" : Theme.primary
            background: Rectangle {
                implicitWidth: 80
                implicitHeight: 24
                radius: 2
                color: parent.highlighted ? Theme.accentFill : parent.palette.base
                border.width: 1
                border.color: parent.highlighted ? Theme.accentFill : Theme.controlBorder
            }
            Accessible.role: Accessible.PageTab
            Accessible.name: modelData.title
            Accessible.checkable: true
            Accessible.checked: highlighted
            Accessible.onPressAction: clicked()
            onClicked: segments.activated(modelData.id)
            // Over the neighbours, which touch it.
            z: visualFocus ? 1 : 0
            FocusRing {
                shown: parent.visualFocus
            }
        }
    }
}
