import QtQuick
import QtQuick.Layouts
import OrvixUI

// A settings group's title line: its symbol and its title.
RowLayout {
    property string icon
    property string title

    spacing: 8

    Image {
        source: "image://symbol/" + parent.icon + "?color=" + String(Theme.secondary).slice(1)
        sourceSize: Qt.size(18, 18)
    }
    Text {
        text: parent.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.title2Font.pixelSize > 0 ? Theme.title2Font.pixelSize : 17
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        Layout.fillWidth: true
    }
}
