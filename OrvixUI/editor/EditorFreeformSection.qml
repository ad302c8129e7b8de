import QtQuick
import QtQuick.Layouts
import OrvixUI

// A header above content the section does not frame: the caller lays out this section's children itself,
// cards of its own among them. The header's accessory is `trailingContent`, an item the caller makes.
Item {
    id: section

    property string title
    property var systemImage
    property var description
    property Item trailingContent: null
    default property alias content: body.data

    onTrailingContentChanged: placeTrailingContent()
    Component.onCompleted: placeTrailingContent()
    function placeTrailingContent() {
        if (trailingContent)
            trailingContent.parent = header.trailingHolder
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 16
        EditorSectionHeader {
            id: header
            objectName: "editorSectionHeader"
            Layout.fillWidth: true
            title: section.title
            systemImage: section.systemImage
            description: section.description
        }
        Item {
            id: body
            objectName: "editorFreeformBody"
            readonly property Item contentItem: children.length > 0 ? children[0] : null
            Layout.fillWidth: true
            Layout.preferredHeight: contentItem ? contentItem.implicitHeight : 0
            Binding {
                target: body.contentItem
                when: body.contentItem !== null
                property: "width"
                value: body.width
            }
        }
    }
}
