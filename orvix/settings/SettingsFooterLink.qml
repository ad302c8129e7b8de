import QtQuick
import QtQuick.Layouts
import OrvixUI

// A link of the settings footer: a symbol, a text and, for a link that leaves the application, an arrow.
Item {
    id: link
    property string symbol
    property string trailingSymbol
    property string text

    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.clicked()
    Keys.onReturnPressed: link.clicked()

    TapHandler {
        onTapped: link.clicked()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {
        shown: link.activeFocus
        cornerRadius: 4
    }

    RowLayout {
        id: row
        spacing: 4
        Image {
            source: "image://symbol/" + link.symbol + "?color=" + String(Theme.secondary).slice(1)
            sourceSize: Qt.size(12, 12)
        }
        Text {
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.secondary
        }
        Image {
            visible: link.trailingSymbol !== ""
            source: visible ? "image://symbol/" + link.trailingSymbol + "?color=" + String(Theme.secondary).slice(1) : ""
            sourceSize: Qt.size(10, 10)
        }
    }
}
