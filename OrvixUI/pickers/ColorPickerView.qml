import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A swatch of the chosen colour; clicking it opens a popup of swatches anchored to it. The caller keeps the
// value: it sets `colorHex` and stores what `colorChosen` reports.
Item {
    id: picker
    // A hex text, or undefined for nothing chosen.
    property var colorHex: undefined
    property var colorHexes: []
    property var unavailableColorHexes: []
    // 0: as many columns as fit; a screen may fix the count.
    property int colorColumns: 0
    readonly property alias popupOpen: popup.opened
    property bool triggerHovered: false

    signal colorChosen(string hex)

    function swatchSelected(hex, chosenHex) { return pickerModel.isSelected(hex) }
    function swatchDisabled(hex, chosenHex, unavailableHexes) { return pickerModel.isDisabled(hex) }

    implicitWidth: 36
    implicitHeight: 36

    ColorPickerModel {
        id: pickerModel
        colorHex: picker.colorHex
        colorHexes: picker.colorHexes
        unavailableColorHexes: picker.unavailableColorHexes
        onColorHexChosen: hex => picker.colorChosen(hex)
        onPopoverPresentedChanged: {
            if (popoverPresented && !popup.opened)
                popup.open()
            else if (!popoverPresented && popup.opened)
                popup.close()
        }
    }

    AbstractButton {
        id: trigger
        objectName: "colorPickerTrigger"
        anchors.fill: parent
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Selected color")
        Accessible.onPressAction: trigger.clicked()
        onClicked: pickerModel.togglePopover()
        Keys.onSpacePressed: pickerModel.togglePopover()

        background: Rectangle {
            radius: 12
            color: picker.triggerHovered ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.1) : "transparent"
            border.width: 1
            border.color: picker.triggerHovered || trigger.activeFocus
                          ? Qt.rgba(Theme.sectionBorder.r, Theme.sectionBorder.g, Theme.sectionBorder.b,
                                    Theme.sectionBorder.a * 0.95)
                          : "transparent"
        }
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 22
                height: 22
                radius: 11
                color: pickerModel.triggerColor.valid ? pickerModel.triggerColor : Theme.secondary
                border.width: 1
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
            }
        }
        HoverHandler {
            onHoveredChanged: picker.triggerHovered = hovered
        }
    }

    Popup {
        id: popup
        objectName: "colorPickerPopup"
        y: trigger.height + 6
        x: (trigger.width - width) / 2
        width: 240
        height: 220
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: {
            pickerModel.popoverPresented = true
            grid.forceActiveFocus()
        }
        onClosed: pickerModel.popoverPresented = false

        background: Rectangle {
            color: Theme.windowBackground
            radius: 10
            border.width: 1
            border.color: Theme.separator
        }

        contentItem: ColumnLayout {
            spacing: 0
            Label {
                text: qsTr("Choose Color")
                font: Theme.headlineFont
                color: Theme.primary
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                Layout.bottomMargin: 12
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            OrvixScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                clip: true
                GridLayout {
                    id: grid
                    x: 16
                    y: 16
                    width: popup.width - 32
                    columns: picker.colorColumns > 0 ? picker.colorColumns : pickerModel.adaptiveColumns(width)
                    columnSpacing: 12
                    rowSpacing: 12
                    Repeater {
                        model: picker.colorHexes
                        delegate: ColorSwatchButton {
                            required property string modelData
                            colorHex: modelData
                            swatchColor: pickerModel.colorForHex(modelData)
                            // The rules are the model's; its values go in as arguments so that the bindings
                            // depend on them (read and dropped in a comma expression, they were not followed, and
                            // the check stayed on the first colour).
                            selected: picker.swatchSelected(modelData, pickerModel.colorHex)
                            disabledSwatch: picker.swatchDisabled(modelData, pickerModel.colorHex,
                                                                  pickerModel.unavailableColorHexes)
                            onChosen: pickerModel.choose(modelData)
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                }
            }
        }
    }
}
