import QtQuick
import QtQuick.Layouts
import OrvixUI

// One section row of the settings sidebar: grey when selected, a faint fill and hairline while hovered, the focus
// ring around it while it has the keyboard.
Item {
    id: row

    property string title
    property string symbol
    property bool isSelected: false
    property bool isHovered: hover.hovered

    signal clicked()

    implicitWidth: label.implicitWidth + 32 + 8
    implicitHeight: label.implicitHeight + 16 + 8
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.selected: isSelected
    Accessible.onPressAction: row.clicked()
    Keys.onSpacePressed: row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: row.clicked()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 8
        color: row.isSelected ? Qt.alpha(Theme.gray, 0.2) : row.isHovered ? Qt.alpha(Theme.primary, 0.08) : "transparent"
        border.width: row.isSelected ? 0 : 0.5
        border.color: !row.isSelected && row.isHovered ? Qt.alpha(Theme.primary, 0.2) : "transparent"
        FocusRing {
            shown: row.activeFocus
            cornerRadius: parent.radius
        }
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation {
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }

        RowLayout {
            id: label
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 16

            Image {
                Layout.preferredWidth: 20
                source: "image://symbol/" + row.symbol + "?color=" + String(Theme.primary).slice(1) + "&weight=medium"
                sourceSize: Qt.size(16, 16)
                fillMode: Image.Pad
            }
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
            }
        }
    }
}
