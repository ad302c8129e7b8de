import QtQuick
import QtQuick.Controls
import OrvixUI

// A small borderless square button showing one symbol, with a soft highlight under the pointer and a
// tooltip naming its action. Only the square takes clicks; the padding around it counts as hovering.
Item {
    id: iconButton

    property string symbol
    property string tooltip
    // What assistive technology reads; the tooltip unless a row's button must say whose it is.
    property string accessibleName: tooltip
    property real fontSize: 14
    property int fontWeight: Font.Medium
    property real buttonSize: 28
    property real outerPadding: 3
    property real hoverCornerRadius: 8
    // Red in every state, with no highlight.
    property bool destructive: false
    readonly property bool hovered: hover.hovered
    readonly property color symbolColor: destructive ? Theme.red : (hovered ? Theme.primary : Theme.secondary)
    readonly property string symbolSource: Theme.symbolSource(symbol, symbolColor, "")

    signal clicked()
    // Gives the keyboard to the button inside (the root is no focus scope); `reason` as by Tab shows the ring.
    function takeFocus(reason) {
        square.forceActiveFocus(reason)
    }

    implicitWidth: (destructive ? 28 : buttonSize) + 2 * (destructive ? 0 : outerPadding)
    implicitHeight: implicitWidth
    activeFocusOnTab: false

    Accessible.ignored: true

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    Rectangle {
        anchors.fill: parent
        radius: iconButton.hoverCornerRadius
        color: iconButton.hovered && !iconButton.destructive
            ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15) : "transparent"
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation { duration: Theme.iconHoverMs; easing.type: Easing.InOutQuad }
        }
    }

    AbstractButton {
        id: square
        objectName: "iconButtonSquare"
        anchors.centerIn: parent
        width: iconButton.destructive ? 28 : iconButton.buttonSize
        height: width
        hoverEnabled: false
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: iconButton.accessibleName
        // The button is what the bus shows (the root is ignored): its tooltip describes it here.
        Accessible.description: iconButton.tooltip
        Accessible.onPressAction: iconButton.clicked()
        onClicked: iconButton.clicked()
        Keys.onSpacePressed: iconButton.clicked()

        contentItem: Item {
            Image {
                anchors.centerIn: parent
                source: iconButton.symbol.length > 0 ? iconButton.symbolSource : ""
                sourceSize.width: iconButton.destructive ? 14 : iconButton.fontSize
                sourceSize.height: iconButton.destructive ? 14 : iconButton.fontSize
            }
        }
        background: Item {}

        FocusRing {
            shown: square.visualFocus
            cornerRadius: iconButton.hoverCornerRadius
        }
    }

    Tooltip.text: iconButton.tooltip
    Tooltip.edge: Qt.BottomEdge
    Tooltip.delay: 1.0
    Tooltip.content: Component {
        Text {
            text: iconButton.tooltip
            font.family: Theme.captionFont.family
            font.pixelSize: Theme.captionFont.pixelSize
            font.weight: Font.DemiBold
            color: Theme.primary
        }
    }
}
