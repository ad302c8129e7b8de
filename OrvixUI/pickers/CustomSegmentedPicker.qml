import QtQuick
import OrvixUI

// The application's own segmented control: a row of rounded segments, one per option, of which the selection
// is filled. `selection` is the caller's: a segment's click asks for its option through `activated`, which the
// caller writes into what `selection` is bound to. Options label themselves (see CustomSegmentedPickerModel).
Item {
    id: picker

    property var selection
    property var options: []
    property int variant: CustomSegmentedPicker.Primary
    property string accessibleName

    enum Variant { Primary, Secondary }

    signal activated(var option)

    implicitWidth: segmentRow.implicitWidth
    implicitHeight: segmentRow.implicitHeight

    CustomSegmentedPickerModel {
        id: pickerModel
        options: picker.options
        selection: picker.selection
        onActivated: option => picker.activated(option)
    }

    function colorHex(c) {
        return String(c).replace("#", "")
    }

    // The row's shadow: black at 6 %, a point down.
    Rectangle {
        anchors.fill: segmentRow
        anchors.topMargin: 1
        anchors.bottomMargin: -1
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.06)
        visible: pickerModel.segments.length > 0
    }
    // Outlined so that the control is found on a toolbar or a card as dark as its own fill.
    Rectangle {
        anchors.fill: segmentRow
        radius: 10
        color: Theme.controlBackground
        border.color: Theme.controlBorder
        visible: pickerModel.segments.length > 0
    }

    Row {
        id: segmentRow
        objectName: "segmentedPickerRow"
        spacing: 0
        Accessible.role: Accessible.PageTabList
        Accessible.name: picker.accessibleName

        Repeater {
            model: pickerModel.segments
            delegate: Item {
                id: segment
                required property int index
                required property var modelData
                readonly property bool isSelected: index === pickerModel.selectedIndex
                readonly property bool pressed: tap.pressed
                // The chosen segment stands out 3:1 from the others: the accent's fill, or in the quieter variant a
                // grey of the scheme's far side (dark under white on light, light under black on dark).
                readonly property color textColor: !isSelected ? Theme.primary
                    : picker.variant === CustomSegmentedPicker.Primary || !Theme.dark ? "white" : "black"
                objectName: "segmentedPickerSegment" + index
                implicitWidth: label.implicitWidth + 24
                implicitHeight: label.implicitHeight + 12
                activeFocusOnTab: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.checkable: true
                Accessible.checked: isSelected
                Accessible.onPressAction: pickerModel.choose(index)
                Keys.onSpacePressed: pickerModel.choose(index)
                Keys.onReturnPressed: pickerModel.choose(index)
                Keys.onEnterPressed: pickerModel.choose(index)

                // The whole segment takes the click, not only its text.
                TapHandler {
                    id: tap
                    onTapped: pickerModel.choose(segment.index)
                }

                scale: pressed ? 0.98 : 1.0
                Behavior on scale {
                    enabled: Theme.animationsEnabled
                    NumberAnimation { duration: 100; easing.type: Easing.InOutQuad }
                }

                Item {
                    anchors.fill: parent
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        anchors.topMargin: 2
                        anchors.bottomMargin: 0
                        radius: 12
                        visible: segment.isSelected
                        color: Qt.rgba(0, 0, 0, 0.12)
                    }
                    Rectangle {
                        objectName: "segmentFill"
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: 12
                        color: !segment.isSelected ? "transparent"
                             : picker.variant === CustomSegmentedPicker.Primary ? Theme.accentFill
                             : Theme.dark ? Qt.rgba(1, 1, 1, 0.72) : Theme.fillUnderWhite(Theme.gray)
                        Behavior on color {
                            enabled: Theme.animationsEnabled
                            ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                    }
                }
                // Around the segment, apart from its fill, so a focused segment never looks selected; over the
                // neighbours, which touch it.
                z: activeFocus ? 1 : 0
                FocusRing {
                    shown: segment.activeFocus
                    cornerRadius: 12
                }
                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: segment.modelData.icon.length > 0
                        source: visible ? "image://symbol/" + segment.modelData.icon + "?color="
                                          + picker.colorHex(segment.textColor) : ""
                        sourceSize: Qt.size(11, 11)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: segment.textColor
                    }
                }
            }
        }
    }
}
