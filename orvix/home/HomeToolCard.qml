import QtQuick
import QtQuick.Controls
import OrvixUI

// A tool card of Home: an icon, a title and a description, highlighted in the accent under the pointer.
Item {
    id: card

    property string title
    property string subtitle
    property string symbol
    property string hoverSymbol
    // What assistive technology calls the card, where its title alone would match another button of the window.
    property string accessibleName: title
    readonly property bool isHovered: hover.hovered

    signal clicked()

    implicitWidth: 170
    implicitHeight: 110
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: card.accessibleName
    Accessible.description: subtitle
    Accessible.onPressAction: card.clicked()
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onSpacePressed: card.clicked()

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: card.clicked()
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: card.isHovered ? Theme.accentFill : Theme.sectionBackground
        border.width: 0.5
        border.color: card.isHovered ? "transparent" : Theme.sectionBorder
        FocusRing {
            shown: card.activeFocus
            cornerRadius: parent.radius
        }
    }
    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Image {
            source: "image://symbol/" + (card.isHovered && card.hoverSymbol !== "" ? card.hoverSymbol : card.symbol)
                    + "?weight=semibold&color=" + (card.isHovered ? "d9ffffff" : Theme.primary)
            sourceSize: Qt.size(20, 20)
        }
        Label {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.headlineFont.pixelSize
            font.weight: Font.DemiBold
            color: card.isHovered ? "white" : Theme.primary
        }
        Label {
            width: parent.width
            text: card.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: Theme.subheadlineFont
            color: card.isHovered ? Qt.rgba(1, 1, 1, 0.96) : Theme.secondary
        }
    }
}
