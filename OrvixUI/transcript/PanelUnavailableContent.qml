import QtQuick
import OrvixUI

// What a panel's layer shows when it has nothing to offer: a symbol, a title and a line of explanation, centred.
Item {
    id: unavailable
    property string title
    property string symbolName
    property string message

    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: message

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 320)
        spacing: 8
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: unavailable.symbolName.length > 0
                    ? "image://symbol/" + unavailable.symbolName + "?color=" + Theme.secondary.toString().slice(1)
                    : ""
            sourceSize: Qt.size(28, 28)
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: unavailable.title
            font: Theme.headlineFont
            color: Theme.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: unavailable.message
            font: Theme.subheadlineFont
            color: Theme.secondary
        }
    }
}
