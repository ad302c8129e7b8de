import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// One meeting of the meetings list as a card: its title and date, a summary line, the overlapping chips of its
// speakers (three at most and "+N" for the rest) and the caller's accessory at the end of the footer. The search
// phrase is highlighted in the title and the summary. The row derives nothing from records: it shows the texts
// it is given. A tap anywhere outside the accessory asks to open the meeting.
Item {
    id: row
    property string title
    property string dateText
    property string summaryText
    property string searchText
    property var speakerNames: []
    // Undefined when unknown.
    property var participantCount: undefined
    // The trailing view of the footer; none for no accessory.
    property Component accessory: null
    // Handed to the accessory as its `context` (the accessory declares it).
    property var accessoryContext: undefined
    signal opened()

    readonly property bool isHovering: hover.hovered
    readonly property string normalizedSummary: MeetingListItemText.summary(summaryText)
    readonly property var chips: MeetingListItemText.chips(speakerNames || [], participantCount)
    readonly property bool showsChips: (speakerNames && speakerNames.length > 0)
                                       || (participantCount !== undefined && participantCount !== null
                                           && participantCount > 0)
    readonly property bool showsFooter: showsChips || accessory !== null
    // The chips' rings are the card's own fill, so each chip looks cut out of it.
    readonly property color ringColor: ListItemStyle.fill(Theme.dark, isHovering)
    property int hoveredChipIndex: -1

    implicitHeight: content.implicitHeight + 32
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + dateText
    Accessible.onPressAction: row.opened()
    Keys.onReturnPressed: row.opened()
    Keys.onEnterPressed: row.opened()
    Keys.onSpacePressed: row.opened()

    function speakerColor(name) {
        const palette = [Theme.blue, Theme.green, Theme.orange, Theme.purple, Theme.pink, Theme.teal, Theme.indigo,
                         Theme.red]
        const index = SpeakerColorPalette.paletteIndex(name || "")
        return index < 0 ? Theme.gray : palette[index]
    }
    function hex(c) { return String(c).replace("#", "") }
    function highlighted(text) {
        return MeetingListItemText.highlighted(text, row.searchText, Qt.alpha(Theme.accent, 0.2), Theme.primary)
    }

    ListItemBackground {
        anchors.fill: parent
        hovering: row.isHovering
        cornerRadius: 16
        showsBorder: true
    }
    FocusRing {
        shown: row.activeFocus
        cornerRadius: 16
    }
    HoverHandler { id: hover }
    TapHandler {
        // The accessory handles its own presses.
        onTapped: eventPoint => {
            if (accessoryLoader.item) {
                const p = accessoryLoader.mapFromItem(row, eventPoint.position.x, eventPoint.position.y)
                if (p.x >= 0 && p.y >= 0 && p.x <= accessoryLoader.width && p.y <= accessoryLoader.height)
                    return
            }
            row.opened()
        }
    }

    // Widths are given, not left to a layout: rich text measures its height at the width it has when made.
    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, dateLabel.implicitHeight)
            Text {
                id: titleText
                objectName: "meetingRowTitle"
                width: parent.width - dateLabel.implicitWidth - 12
                text: row.highlighted(row.title)
                textFormat: Text.RichText
                color: Theme.primary
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: dateLabel
                anchors.right: parent.right
                anchors.baseline: titleText.baseline
                text: row.dateText
                color: Theme.secondary
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }

        Text {
            objectName: "meetingRowSummary"
            visible: row.normalizedSummary !== ""
            width: parent.width
            text: row.highlighted(row.normalizedSummary)
            textFormat: Text.RichText
            color: Theme.secondary
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        Item {
            visible: row.showsFooter
            width: parent.width
            height: Math.max(chipRow.height, accessoryLoader.height)

            Row {
                id: chipRow
                objectName: "meetingRowChips"
                visible: row.showsChips
                anchors.verticalCenter: parent.verticalCenter
                spacing: -6
                Repeater {
                    model: row.chips
                    delegate: Item {
                        id: chip
                        required property var modelData
                        required property int index
                        readonly property bool isOverflow: modelData.overflowLabel !== ""
                        readonly property color tint: isOverflow ? Qt.rgba(0.36, 0.39, 0.45, 1)
                                                                 : row.speakerColor(modelData.speakerName)
                        width: 26
                        height: 26
                        z: row.hoveredChipIndex === index ? row.chips.length + 1 : index
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.helpText
                        Tooltip.text: modelData.helpText
                        Tooltip.edge: Qt.BottomEdge
                        Tooltip.delay: 0.15

                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: chip.isOverflow ? chip.tint : row.ringColor
                            border.color: row.ringColor
                            border.width: 2
                        }
                        Image {
                            visible: !chip.isOverflow
                            anchors.centerIn: parent
                            source: chip.isOverflow ? ""
                                : Theme.symbolSource(chip.modelData.symbol, Theme.symbolTint(chip.tint), "semibold")
                            sourceSize: Qt.size(21, 21)
                        }
                        Text {
                            visible: chip.isOverflow
                            anchors.centerIn: parent
                            text: chip.modelData.overflowLabel
                            color: row.ringColor
                            font.pixelSize: 11
                            font.bold: true
                        }
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered)
                                    row.hoveredChipIndex = chip.index
                                else if (row.hoveredChipIndex === chip.index)
                                    row.hoveredChipIndex = -1
                            }
                        }
                    }
                }
            }

            Loader {
                id: accessoryLoader
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.accessory
                onLoaded: item.context = Qt.binding(() => row.accessoryContext)
            }
        }
    }
}
