import QtQuick
import QtQuick.Controls
import OrvixUI

// The header row of a collapsible section: its title and a chevron that points down while open and right while
// closed, both in the accent colour under the pointer. The caller keeps `isExpanded` and flips it in `toggled`.
AbstractButton {
    id: header

    property string title
    property bool isExpanded: false
    readonly property bool isHovering: hover.hovered

    signal toggled()

    readonly property color titleColor: isHovering ? Theme.accent : Theme.primary
    readonly property color chevronColor: isHovering ? Theme.accent : Theme.secondary

    implicitWidth: titleText.implicitWidth + 12 + chevron.implicitWidth
    implicitHeight: Math.max(titleText.implicitHeight, chevron.implicitHeight) + 8
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: isExpanded
    Accessible.onPressAction: header.clicked()
    onClicked: header.toggled()
    Keys.onSpacePressed: header.toggled()

    HoverHandler {
        id: hover
    }

    background: Item { }
    contentItem: Item {
        Text {
            id: titleText
            objectName: "disclosureTitle"
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.bodyFont.pixelSize > 0 ? Theme.bodyFont.pixelSize : 13
            font.weight: Font.Medium
            color: header.titleColor
            Behavior on color {
                enabled: Theme.animationsEnabled
                ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
        }
        Image {
            id: chevron
            objectName: "disclosureChevron"
            readonly property string symbol: header.isExpanded ? "chevron.down" : "chevron.right"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: "image://symbol/" + symbol + "?color=" + String(header.chevronColor).replace("#", "")
                    + "&weight=semibold"
            sourceSize: Qt.size(10, 10)
        }
    }
}
