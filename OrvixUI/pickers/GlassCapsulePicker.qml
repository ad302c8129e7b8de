import QtQuick
import QtQuick.Controls
import OrvixUI

// A row of capsule segments choosing one value of a few, all as wide as the widest label, the selected one
// under a raised light capsule that slides to a newly clicked segment; in a capsule container (translucent
// "glass", a subtle fill, or none). `items` are objects of `value`, `title` and an optional `systemImage`.
// `selection` is the caller's: a click asks for the segment's value through `activated` (also when it is
// already selected), which the caller writes into what `selection` is bound to. The picker always takes its
// own width; a title is never wrapped.
Item {
    id: picker

    property var selection
    property var items: []
    property int size: GlassCapsulePickerStyle.Regular
    property int containerBackgroundStyle: GlassCapsulePickerStyle.Glass
    property bool showsContainerBackground: true

    signal activated(var value)

    readonly property var metrics: GlassCapsulePickerStyle.metricsFor(size, containerBackgroundStyle)
    readonly property var colors: GlassCapsulePickerStyle.colorsFor(Theme.dark, containerBackgroundStyle,
                                                                    showsContainerBackground)
    readonly property int selectedIndex: capsuleModel.selectedIndex
    // The widest label's width, measured again whenever a label, the items or the size change; 0 with no items.
    property real widestLabelWidth: 0
    // Only a click slides the highlight; a change of the selection made elsewhere moves it at once.
    property bool slidesSelection: false

    implicitWidth: segments.implicitWidth + 2 * metrics.outerPadding
    implicitHeight: segments.implicitHeight + 2 * metrics.outerPadding

    function measureLabels() {
        let widest = 0
        for (let i = 0; i < segmentRepeater.count; ++i) {
            const segment = segmentRepeater.itemAt(i)
            if (segment)
                widest = Math.max(widest, segment.labelWidth)
        }
        widestLabelWidth = widest
    }

    GlassCapsulePickerModel {
        id: capsuleModel
        items: picker.items
        selection: picker.selection
        onActivated: value => picker.activated(value)
    }

    // The container: its soft shadow (glass only), its fill and its outline.
    CapsuleShadow {
        anchors.fill: container
        visible: container.visible
        shadowColor: picker.colors.containerShadow
        offsetY: 6
        spread: 12
    }
    Rectangle {
        id: container
        objectName: "glassCapsuleContainer"
        anchors.fill: parent
        visible: picker.colors.containerFill.a > 0 || picker.colors.containerStroke.a > 0
        radius: height / 2
        color: picker.colors.containerFill
        border.width: 1
        border.color: picker.colors.containerStroke
    }

    // The selection highlight, behind the selected segment.
    Item {
        id: highlight
        objectName: "glassCapsuleHighlight"
        readonly property Item target: picker.selectedIndex >= 0 && segmentRepeater.count > picker.selectedIndex
                                       ? segmentRepeater.itemAt(picker.selectedIndex) : null
        visible: target !== null
        x: target ? segments.x + target.x : 0
        y: target ? segments.y + target.y : 0
        width: target ? target.width : 0
        height: target ? target.height : 0
        Behavior on x {
            enabled: picker.slidesSelection && Theme.animationsEnabled
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
        Behavior on width {
            enabled: picker.slidesSelection && Theme.animationsEnabled
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
        CapsuleShadow {
            anchors.fill: parent
            shadowColor: picker.colors.highlightShadow
            offsetY: 4
            spread: 10
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: picker.colors.highlightFill
            border.width: 1
            border.color: picker.colors.highlightStroke
        }
    }

    Row {
        id: segments
        x: picker.metrics.outerPadding
        y: picker.metrics.outerPadding
        spacing: picker.metrics.segmentSpacing

        Repeater {
            id: segmentRepeater
            model: picker.items
            onItemAdded: Qt.callLater(picker.measureLabels)
            onItemRemoved: Qt.callLater(picker.measureLabels)

            delegate: AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: index === picker.selectedIndex
                readonly property real labelWidth: label.implicitWidth
                onLabelWidthChanged: Qt.callLater(picker.measureLabels)

                objectName: "glassCapsuleSegment_" + String(modelData.value)
                focusPolicy: Qt.StrongFocus
                leftPadding: picker.metrics.segmentHorizontalPadding
                rightPadding: picker.metrics.segmentHorizontalPadding
                topPadding: picker.metrics.segmentVerticalPadding
                bottomPadding: picker.metrics.segmentVerticalPadding
                text: modelData.title
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Accessible.onPressAction: clicked()

                contentItem: Item {
                    implicitWidth: picker.widestLabelWidth > 0 ? picker.widestLabelWidth : label.implicitWidth
                    implicitHeight: label.implicitHeight
                    Row {
                        id: label
                        anchors.centerIn: parent
                        spacing: picker.metrics.symbolSpacing
                        readonly property color tint: segment.selected ? picker.colors.selectedLabel
                                                                       : picker.colors.unselectedLabel
                        Image {
                            // The one place a segment's symbol image is named.
                            readonly property string symbol: segment.modelData.systemImage
                                                             ? String(segment.modelData.systemImage) : ""
                            visible: symbol.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            sourceSize: Qt.size(title.font.pixelSize, title.font.pixelSize)
                            source: symbol.length > 0 ? "image://symbol/" + symbol + "?color=" + String(label.tint).replace("#", "") : ""
                            Accessible.ignored: true
                        }
                        Text {
                            id: title
                            text: segment.modelData.title
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                            font.family: Theme.bodyFont.family
                            font.pixelSize: picker.metrics.labelFontPixelSize
                            font.weight: Font.DemiBold
                            color: label.tint
                        }
                    }
                }
                // The whole padded segment takes clicks; keyboard focus shows as the kit's ring.
                background: Item {
                    FocusRing {
                        shown: segment.visualFocus
                        cornerRadius: parent.height / 2
                    }
                }
                onClicked: {
                    picker.slidesSelection = true
                    capsuleModel.choose(index)
                    picker.slidesSelection = false
                }
            }
        }
    }
}
