import QtQuick
import QtQuick.Layouts
import OrvixUI

// One section of the Advanced page: a header (symbol, title, subtitle) above a card that holds the content.
ColumnLayout {
    id: frame

    property string symbol
    property string title
    property string subtitle
    property int contentSpacing: 16
    default property alias content: body.data

    spacing: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Image {
                source: "image://symbol/" + frame.symbol + "?color=" + Theme.secondary.toString().substring(1)
                sourceSize: Qt.size(18, 18)
                Accessible.ignored: true
            }
            Text {
                Layout.fillWidth: true
                text: frame.title
                font: Theme.title2Font
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            text: frame.subtitle
            wrapMode: Text.Wrap
            font: Theme.subheadlineFont
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32
        radius: 12
        color: Theme.sectionBackground
        border.width: 1
        border.color: Theme.sectionBorder

        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: frame.contentSpacing
        }
    }
}
