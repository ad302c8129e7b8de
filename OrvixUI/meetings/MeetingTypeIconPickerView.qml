import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A square showing the chosen symbol; clicking it opens a popup with a grid of the offered symbols. `icon` is the
// caller's: a cell asks for its name through `chosen` (the caller writes it) and closes the popup; closing it any
// other way writes nothing.
Item {
    id: picker
    objectName: "meetingTypeIconPicker"
    property string icon
    property var availableIcons: []
    readonly property alias isPopoverPresented: popup.opened
    readonly property bool isTriggerHovered: triggerHover.hovered

    signal chosen(string icon)

    function withAlpha(color, alpha) { return Qt.rgba(color.r, color.g, color.b, color.a * alpha) }
    function symbolSource(name, color) { return "image://symbol/" + name + "?color=" + String(color).slice(1) + "&weight=medium" }
    // As many columns of 36 to 42 points, 12 apart, as the width holds.
    function columnsFor(width) { return Math.max(1, Math.floor((width + 12) / (36 + 12))) }

    implicitWidth: 36
    implicitHeight: 36

    AbstractButton {
        id: trigger
        objectName: "meetingTypeIconTrigger"
        anchors.fill: parent
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Selected icon")
        Accessible.onPressAction: trigger.clicked()
        onClicked: popup.opened ? popup.close() : popup.open()
        Keys.onSpacePressed: trigger.clicked()

        HoverHandler { id: triggerHover; cursorShape: Qt.PointingHandCursor }

        background: Rectangle {
            radius: 12
            color: picker.isTriggerHovered ? picker.withAlpha(Theme.gray, 0.1) : "transparent"
            border.width: 1
            border.color: picker.isTriggerHovered ? picker.withAlpha(Theme.sectionBorder, 0.95)
                                                  : picker.withAlpha(Theme.primary, 0.1)
            FocusRing {
                shown: trigger.visualFocus
                cornerRadius: 12
            }
        }
        contentItem: Item {
            Image {
                anchors.centerIn: parent
                source: picker.icon.length > 0 ? picker.symbolSource(picker.icon, Theme.primary) : ""
                sourceSize: Qt.size(15, 15)
            }
        }
    }

    Popup {
        id: popup
        objectName: "meetingTypeIconPopup"
        y: picker.height + 6
        width: 250
        height: 220
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The grid's cells are made the first time the popup opens, not with the sheet that holds the picker.
        property bool cellsWanted: false
        onAboutToShow: cellsWanted = true
        background: Rectangle {
            radius: 10
            color: Theme.controlBackground
            border.color: Theme.separator
        }

        contentItem: ColumnLayout {
            spacing: 0
            Text {
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                Layout.bottomMargin: 12
                text: qsTr("Choose Icon")
                font: Theme.headlineFont
                color: Theme.primary
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
            OrvixScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                contentWidth: availableWidth

                Grid {
                    id: grid
                    x: 16
                    y: 16
                    width: scroll.availableWidth - 32
                    columns: picker.columnsFor(width)
                    rowSpacing: 12
                    columnSpacing: Math.max(12, (width - columns * 40) / Math.max(1, columns - 1))
                    bottomPadding: 16

                    Repeater {
                        model: popup.cellsWanted ? picker.availableIcons : []
                        delegate: AbstractButton {
                            id: cell
                            required property string modelData
                            readonly property bool isSelected: modelData === picker.icon
                            readonly property bool isHovered: cellHover.hovered
                            objectName: "meetingTypeIcon-" + modelData
                            width: 40
                            height: 40
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Icon %1").arg(modelData)
                            Accessible.checkable: true
                            Accessible.checked: isSelected
                            Accessible.onPressAction: cell.clicked()
                            Keys.onSpacePressed: cell.clicked()
                            onClicked: {
                                picker.chosen(modelData)
                                popup.close()
                            }
                            HoverHandler { id: cellHover; cursorShape: Qt.PointingHandCursor }
                            background: Rectangle {
                                radius: 12
                                color: cell.isSelected ? picker.withAlpha(Theme.accent, 0.08)
                                                       : cell.isHovered ? picker.withAlpha(Theme.gray, 0.12)
                                                                        : picker.withAlpha(Theme.gray, 0.06)
                                border.width: cell.isSelected || cell.isHovered ? 1 : 0
                                border.color: cell.isSelected ? picker.withAlpha(Theme.accent, 0.45)
                                                              : picker.withAlpha(Theme.sectionBorder, 0.95)
                                FocusRing {
                                    shown: cell.visualFocus
                                    cornerRadius: 12
                                }
                            }
                            contentItem: Item {
                                Image {
                                    anchors.centerIn: parent
                                    source: picker.symbolSource(cell.modelData,
                                                                cell.isSelected ? Theme.accent : Theme.primary)
                                    sourceSize: Qt.size(17, 17)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
