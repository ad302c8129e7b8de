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
