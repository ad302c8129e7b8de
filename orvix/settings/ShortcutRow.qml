import QtQuick
import QtQuick.Layouts
import OrvixUI

// One shortcut of the Shortcuts page: its title and description, and its recorder at the trailing side.
RowLayout {
    id: row
    property string title
    property string description
    default property alias content: trailing.data

    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font.weight: Font.Medium
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: row.description
            textFormat: Text.PlainText
            font: Theme.calloutFont
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: trailing
        Layout.alignment: Qt.AlignTop
        implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
