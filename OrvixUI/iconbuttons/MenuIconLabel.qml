import QtQuick
import OrvixUI

// The icon buttons' look without an action, as the label of a menu (a row's "more" button); the whole
// area, padding included, takes clicks. Its tooltip is optional: without one it names its symbol.
Item {
    id: menuLabel

    property string symbol
    // Empty: no tooltip at all.
    property string tooltip
    property real fontSize: 12
    property int fontWeight: Font.Medium
    property real buttonSize: 28
    property real outerPadding: 3
    property real hoverCornerRadius: 8
    readonly property bool hovered: hover.hovered
    readonly property color symbolColor: hovered ? Theme.primary : Theme.secondary
    readonly property string symbolSource: Theme.symbolSource(symbol, symbolColor, "")

    signal clicked()

    implicitWidth: buttonSize + 2 * outerPadding
    implicitHeight: implicitWidth
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: tooltip.length > 0 ? tooltip : symbol
    Accessible.onPressAction: menuLabel.clicked()
    Keys.onSpacePressed: menuLabel.clicked()

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: menuLabel.clicked()
    }

    Rectangle {
        anchors.fill: parent
        radius: menuLabel.hoverCornerRadius
        color: menuLabel.hovered ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15) : "transparent"
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation { duration: Theme.iconHoverMs; easing.type: Easing.InOutQuad }
        }
    }

    Image {
        anchors.centerIn: parent
        source: menuLabel.symbol.length > 0 ? menuLabel.symbolSource : ""
        sourceSize.width: menuLabel.fontSize
        sourceSize.height: menuLabel.fontSize
    }

    Tooltip.enabled: menuLabel.tooltip.length > 0
    Tooltip.text: menuLabel.tooltip
    Tooltip.edge: Qt.BottomEdge
    Tooltip.delay: 1.0
    Tooltip.content: Component {
        Text {
            text: menuLabel.tooltip
            font.family: Theme.captionFont.family
            font.pixelSize: Theme.captionFont.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
    }
}
