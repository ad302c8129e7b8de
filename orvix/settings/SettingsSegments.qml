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
        delegate: OrvixSegmentButton {
            required property var modelData
            objectName: "segment " + modelData.id
            text: modelData.title
            icon.source: modelData.symbol ? "image://symbol/" + modelData.symbol : ""
            icon.width: 14
            icon.height: 14
            selected: modelData.id === segments.selection
            onClicked: segments.activated(modelData.id)
        }
    }
}
