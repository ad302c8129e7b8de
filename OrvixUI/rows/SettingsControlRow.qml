import QtQuick
import QtQuick.Layouts
import OrvixUI

// One line of a settings screen: the title, and the description under it when there is one, on the leading
// side; the control given as this row's child on the trailing side. With `trailingWidth` the control sits in a
// frame of exactly that width, against its trailing edge; without, it keeps its own width and the text takes
// the rest.
Item {
    id: row

    property string title
    // Absent (undefined or null) or empty: no second line. Not trimmed.
    property var description
    // Absent: the control's own width.
    property var trailingWidth
    // Qt.AlignTop, Qt.AlignVCenter or Qt.AlignBottom: how the text and the control line up.
    property int alignment: Qt.AlignVCenter
    default property alias trailingContent: trailing.data

    readonly property bool showsDescription: description !== undefined && description !== null
                                             && String(description).length > 0

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: row.alignment
            spacing: 8
            Text {
                objectName: "settingsRowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.bodyFont.family
                font.pixelSize: Theme.bodyFont.pixelSize
                font.weight: Font.Medium
                color: Theme.primary
            }
            Text {
                objectName: "settingsRowDescription"
                Layout.fillWidth: true
                visible: row.showsDescription
                text: row.showsDescription ? String(row.description) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: Theme.secondary
            }
        }

        Item {
            id: trailing
            objectName: "settingsRowTrailing"
            readonly property Item content: children.length > 0 ? children[0] : null
            readonly property bool hasFixedWidth: row.trailingWidth !== undefined && row.trailingWidth !== null
            Layout.alignment: row.alignment
            Layout.preferredWidth: hasFixedWidth ? row.trailingWidth : (content ? content.implicitWidth : 0)
            Layout.preferredHeight: content ? content.implicitHeight : 0
            // Against the trailing edge of its frame.
            Binding {
                target: trailing.content
                when: trailing.content !== null
                property: "x"
                value: trailing.width - (trailing.content ? trailing.content.width : 0)
            }
        }
    }
}
