import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The application's own dropdown picker: a bordered button showing the selection through the caller's `label`
// (a component with `modelData`, the selected item or undefined) and a badge of two chevrons. A click opens the
// list in a floating panel below the button, or above it when there is no room below; a press outside the list
// and the button, or Escape, closes it. `selectedItem` is the caller's: a chosen row asks for its item through
// `activated`, which the caller writes into what `selectedItem` is bound to.
Item {
    id: picker

    property var selectedItem
    property var items: []
    // Builds a row's content from `modelData`, its item.
    property Component content: null
    // Builds the button's face from `modelData`, the selected item (undefined when nothing is selected).
    property Component label: null
    // A fixed width of the button and the list; undefined for a flexible one (200 to 375, ideally 300).
    property var customWidth
    // The list's width when wider than the button (its widest entry, say); undefined for the button's. A wider
    // list ends where the button ends and stays inside the window.
    property var listWidth
    // Functions of an item: a component for the row's leading slot (null for the checkmark), whether it may be
    // chosen, its tooltip text, and a first look at a click (true: handled, nothing more happens).
    property var leadingAccessory
    property var isItemSelectable
    property var itemTooltip
    property var itemTapHandler
    // An item's name on the accessibility bus.
    property var itemTitle: item => item === undefined || item === null ? "" : String(item)
    property string accessibleName

    readonly property alias isExpanded: pickerModel.isExpanded
    readonly property alias isHovered: buttonHover.hovered
    readonly property alias model: pickerModel

    signal activated(var item)
    // The hovered row's item and its screen rectangle; undefined and an empty rectangle when none is.
    signal itemHovered(var item, rect rect)

    readonly property bool hasCustomWidth: customWidth !== undefined && customWidth !== null
    // The button's width that shows its face whole: the face's own width (the label's implicit width, whatever
    // width the button gives it) with the margins and the chevrons' badge.
    readonly property real faceWidth: (face ? face.implicitWidth : 0) + 10 + 8 + chevronBadge.implicitWidth + 10
    property Item face: null

    implicitWidth: hasCustomWidth ? customWidth : 300
    implicitHeight: 40
    Layout.minimumWidth: hasCustomWidth ? customWidth : 200
    Layout.preferredWidth: hasCustomWidth ? customWidth : 300
    Layout.maximumWidth: hasCustomWidth ? customWidth : 375
    Layout.maximumHeight: 40

    CustomPickerModel {
        id: pickerModel
        items: picker.items
        selectedItem: picker.selectedItem
        customWidth: picker.customWidth
        listWidth: picker.listWidth
        isItemSelectable: picker.isItemSelectable === undefined ? null : picker.isItemSelectable
        itemTapHandler: picker.itemTapHandler === undefined ? null : picker.itemTapHandler
        onActivated: item => picker.activated(item)
        onItemHovered: (item, rect) => picker.itemHovered(item, rect)
    }

    function colorHex(c) {
        return String(c).replace("#", "")
    }

    Item {
        id: button
        objectName: "customPickerButton"
        anchors.centerIn: parent
        width: parent.width
        height: Math.min(parent.height, 40)
        activeFocusOnTab: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: picker.accessibleName
        Accessible.description: picker.itemTitle(picker.selectedItem)
        Accessible.onPressAction: pickerModel.toggle(button)
        Keys.onSpacePressed: pickerModel.toggle(button)
        // The list is a panel that never takes the keys: while it is open the button's keys move along its rows.
        Keys.onUpPressed: event => { event.accepted = pickerModel.isExpanded; pickerModel.moveKeyboardIndex(-1) }
        Keys.onDownPressed: event => { event.accepted = pickerModel.isExpanded; pickerModel.moveKeyboardIndex(1) }
        Keys.onReturnPressed: event => { event.accepted = pickerModel.isExpanded; pickerModel.chooseKeyboardRow() }
        Keys.onEnterPressed: event => { event.accepted = pickerModel.isExpanded; pickerModel.chooseKeyboardRow() }
        Keys.onEscapePressed: event => { event.accepted = pickerModel.isExpanded; pickerModel.collapse() }
        Component.onCompleted: pickerModel.measure(button)

        HoverHandler {
            id: buttonHover
        }
        TapHandler {
            onTapped: pickerModel.toggle(button)
        }

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, buttonHover.hovered ? 0.20 : 0.10)
            border.width: 1
            border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, buttonHover.hovered ? 0.40 : 0.30)
            antialiasing: true
            FocusRing {
                shown: button.activeFocus
                cornerRadius: 6
            }
        }

        RowLayout {
            anchors.fill: parent
            spacing: 8
            Item {
                Layout.leftMargin: 10
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: picker.label ? [picker.selectedItem] : []
                        delegate: picker.label
                        onItemAdded: (index, item) => picker.face = item
                        onItemRemoved: (index, item) => { if (picker.face === item) picker.face = null }
                    }
                }
            }
            Rectangle {
                id: chevronBadge
                objectName: "customPickerChevrons"
                Layout.rightMargin: 10
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: chevrons.implicitWidth + 12
                implicitHeight: chevrons.implicitHeight + 8
                radius: 4
                color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.10)
                Column {
                    id: chevrons
                    anchors.centerIn: parent
                    spacing: 0
                    readonly property real chevronScale: pickerModel.isExpanded ? 1.0 : 0.9
                    Repeater {
                        model: ["chevron.up", "chevron.down"]
                        delegate: Image {
                            required property string modelData
                            objectName: "customPicker-" + modelData
                            source: "image://symbol/" + modelData + "?color=" + picker.colorHex(Theme.secondary)
                                    + "&weight=medium"
                            sourceSize: Qt.size(12, 12)
                            scale: chevrons.chevronScale
                            Behavior on scale {
                                enabled: Theme.animationsEnabled
                                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                            }
                        }
                    }
                }
            }
        }
    }

    FloatingPanelPresentation {
        id: presentation
        isPresented: pickerModel.isExpanded
        onClosedByPanel: pickerModel.collapse()
        contentRect: pickerModel.dropdownRect
        configuration: FloatingPanelSettings {
            positioningMode: FloatingPanelSettings.Custom
            customPosition: Qt.point(pickerModel.dropdownRect.x, pickerModel.dropdownRect.y)
            isMovable: false
            hasShadow: true
            windowLevel: 3
            closeOnResignMain: true
            monitorsClicksOutside: true
            // A press on the picker's own button is not outside: its click toggles the list itself.
            shouldIgnoreClickOutside: function(point) { return pickerModel.isPointInPickerButton(point) }
            onEscapeKey: function() { pickerModel.collapse() }
        }
        content: Component {
            Item {
                id: listPanel
                objectName: "customPickerList"
                Accessible.role: Accessible.List
                Accessible.name: picker.accessibleName

                AppVisualEffectBackground {
                    anchors.fill: parent
                    material: VisualEffect.Sidebar
                    blendingMode: VisualEffect.BehindWindow
                    radius: 6
                }
                ListView {
                    id: list
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    spacing: 1
                    topMargin: 4
                    bottomMargin: 4
                    boundsBehavior: Flickable.StopAtBounds
                    model: picker.items.length
                    ScrollBar.vertical: OrvixScrollBar { policy: ScrollBar.AsNeeded }
                    Connections {
                        target: pickerModel
                        function onKeyboardIndexChanged() {
                            if (pickerModel.keyboardIndex >= 0)
                                list.positionViewAtIndex(pickerModel.keyboardIndex, ListView.Contain)
                        }
                    }
                    delegate: CustomPickerItem {
                        id: row
                        required property int index
                        objectName: "customPickerRow" + index
                        width: list.width
                        item: picker.items[index]
                        isSelected: index === pickerModel.selectedIndex
                        isHovered: index === pickerModel.hoveredIndex
                        hasKeyboardFocus: index === pickerModel.keyboardIndex
                        isSelectable: (pickerModel.items, pickerModel.isSelectable(index))
                        tooltipText: picker.itemTooltip ? picker.itemTooltip(item) : undefined
                        leadingAccessory: picker.leadingAccessory ? picker.leadingAccessory(item) : null
                        content: picker.content
                        accessibleName: picker.itemTitle(item)
                        onClicked: pickerModel.tap(index)
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered) {
                                    const p = row.mapToItem(list, 0, 0)
                                    pickerModel.rowEntered(row.index, Qt.rect(p.x, p.y, row.width, row.height),
                                                           point.scenePosition.y + row.Window.window.y)
                                } else {
                                    pickerModel.rowExited()
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.separator
                    antialiasing: true
                }
            }
        }
    }
}
