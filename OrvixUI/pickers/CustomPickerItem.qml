import QtQuick
import OrvixUI

// One row of the dropdown picker's list: a leading slot (the caller's view, else a checkmark when selected,
// else empty space so that contents line up), the caller's content, and a highlight with a soft shadow when
// selected or hovered. The row keeps no state: the picker says whether it is selected and hovered. The whole
// rectangle takes the click.
Item {
    id: row

    property var item
    property bool isSelected: false
    property bool isHovered: false
    // The keys are on this row (the list's own keyboard place; the list never has the window's focus).
    property bool hasKeyboardFocus: false
    // Drawn the same either way; the picker decides what a click does.
    property bool isSelectable: true
    property var tooltipText
    // A component for the leading slot, shown instead of the checkmark; null for none.
    property Component leadingAccessory: null
    // Builds the content from `modelData`, the row's item.
    property Component content: null
    // The row's name on the accessibility bus.
    property string accessibleName

    signal clicked()

    readonly property bool highlighted: isSelected || isHovered
    readonly property color fillColor: isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
                                     : isHovered ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15)
                                     : "transparent"
    readonly property real shadowOpacity: highlighted ? (Theme.dark ? 0.40 : 0.12) : 0
    readonly property bool showsTooltip: tooltipText !== undefined && tooltipText !== null
                                         && String(tooltipText).length > 0

    implicitWidth: line.implicitWidth + 16
    implicitHeight: Math.max(line.implicitHeight, 20) + 16
    // Above its neighbours while hovered, and while it has the keys so that its ring is not drawn over.
    z: isHovered ? 1000000 : hasKeyboardFocus ? 1 : 0

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    Accessible.description: showsTooltip ? String(tooltipText) : ""
    Accessible.selectable: isSelectable
    Accessible.selected: isSelected
    Accessible.focusable: true
    Accessible.focused: hasKeyboardFocus
    Accessible.onPressAction: row.clicked()

    // The shadow: one rounded-off layer offset a point down, about as soft as a three-point blur.
    Rectangle {
        objectName: "customPickerRowShadow"
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: 3
        visible: row.highlighted
        color: Qt.rgba(0, 0, 0, row.shadowOpacity * 0.5)
    }
    Rectangle {
        objectName: "customPickerRowFill"
        anchors.fill: parent
        color: row.fillColor
    }

    FocusRing {
        shown: row.hasKeyboardFocus
        cornerRadius: 3
        gap: 1
    }

    Row {
        id: line
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 16
        spacing: 8

        Item {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Loader {
                anchors.centerIn: parent
                sourceComponent: row.leadingAccessory
            }
            Image {
                objectName: "customPickerCheckmark"
                anchors.centerIn: parent
                visible: !row.leadingAccessory && row.isSelected
                source: visible ? "image://symbol/checkmark?color=" + row.colorHex(Theme.accent) + "&weight=medium" : ""
                sourceSize: Qt.size(12, 12)
            }
        }
        Item {
            width: Math.max(0, line.width - 28)
            height: contentRow.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Row {
                id: contentRow
                Repeater {
                    model: row.content ? [row.item] : []
                    delegate: row.content
                    // The content takes the row's foreground colour, as a text's colour or its own
                    // `contentColor`.
                    onItemAdded: (index, added) => {
                        if ("contentColor" in added)
                            added.contentColor = Qt.binding(() => row.contentColor)
                        else if ("color" in added)
                            added.color = Qt.binding(() => row.contentColor)
                    }
                }
            }
        }
    }

    // The content's colour, for the caller's content to read.
    readonly property color contentColor: isSelected ? Theme.primary : Theme.secondary

    function colorHex(c) {
        return String(c).replace("#", "")
    }

    TapHandler {
        onTapped: row.clicked()
    }

    Tooltip.enabled: row.showsTooltip
    Tooltip.text: row.showsTooltip ? String(row.tooltipText) : ""
    Tooltip.edge: Qt.BottomEdge
    Tooltip.delay: 0.2
}
