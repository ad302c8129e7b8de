import QtQuick
import QtQuick.Layouts
import OrvixUI

// A header above a card that holds the section's content (this section's children). The header's accessory
// is `trailingContent`, an item the caller makes.
Item {
    id: section

    property string title
    property var systemImage
    property var description
    property Item trailingContent: null
    default property alias content: card.content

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
        EditorSectionCard {
            id: card
            objectName: "editorSectionCard"
        }
    }
}
