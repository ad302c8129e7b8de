import QtQuick
import QtQuick.Controls
import OrvixUI

// One swatch of the colour picker's popup: a radio button named "Color <hex>", checked when it is the chosen
// colour. The picker decides the check; a click only reports.
RadioButton {
    id: swatch
    property string colorHex
    // Invalid: the text is no colour, drawn in the secondary colour.
    property color swatchColor
    property bool selected: false
    property bool disabledSwatch: false
    property bool hovered_: false
    // The symbol drawn over the chosen swatch, in one place so its image source is easy to adjust.
    property string symbol: "checkmark"

    signal chosen()

    enabled: !disabledSwatch
    opacity: disabledSwatch ? 0.28 : 1
    focusPolicy: Qt.StrongFocus
    checkable: false
    autoExclusive: false
    checked: selected
    indicator: null
    implicitWidth: 38
    implicitHeight: 38

    Accessible.role: Accessible.RadioButton
    Accessible.name: qsTr("Color %1").arg(colorHex)
    // Not checkable (the picker decides the check), so neither action would do anything of itself.
    Accessible.onPressAction: swatch.clicked()
    Accessible.onToggleAction: swatch.clicked()

    onClicked: chosen()
    Keys.onReturnPressed: chosen()
    Keys.onEnterPressed: chosen()

    background: Rectangle {
        radius: 12
        color: swatch.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
             : swatch.hovered_ ? Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.12)
             : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.06)
        border.width: swatch.selected || swatch.hovered_ ? 1 : 0
        border.color: swatch.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
                    : Qt.rgba(Theme.sectionBorder.r, Theme.sectionBorder.g, Theme.sectionBorder.b,
                              Theme.sectionBorder.a * 0.95)
        FocusRing {
            shown: swatch.visualFocus
            cornerRadius: 12
        }
    }
    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 26
            height: 26
            radius: 13
            color: swatch.swatchColor.valid ? swatch.swatchColor : Theme.secondary
            border.width: swatch.selected ? 2 : 1
            border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, swatch.selected ? 0.35 : 0.1)
            Image {
                anchors.centerIn: parent
                visible: swatch.selected
                width: 10
                height: 10
                sourceSize: Qt.size(10, 10)
                source: swatch.selected ? "image://symbol/" + swatch.symbol + "?color=" + Theme.white : ""
            }
        }
    }
    HoverHandler {
        onHoveredChanged: swatch.hovered_ = hovered
    }
}
