import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A fixed 300 × 400 panel for choosing a symbol's name: a search field, a row of category chips and a grid of
// the symbols they leave (a new panel starts from an empty search and "All"). `icon` is the caller's: clicking
// a cell asks for its name through `chosen` (the caller writes it into what `icon` is bound to) and then
// closes the panel; the close button closes it with nothing written. Closing goes to the nearest popup or
// window that shows the panel (Dismiss), and `dismissed` tells the caller.
Item {
    id: panel

    property string icon

    signal chosen(string icon)
    signal dismissed()

    readonly property alias searchText: pickerModel.searchText
    readonly property alias selectedCategory: pickerModel.selectedCategory

    width: 300
    height: 400
    implicitWidth: 300
    implicitHeight: 400

    function withAlpha(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, color.a * alpha)
    }
    // Closes the popup or window that shows the panel.
    function close() {
        Dismiss.dismiss()
    }
    // The one place a symbol's image is named.
    function symbolSource(name, color) {
        return "image://symbol/" + name + "?color=" + String(color).replace("#", "")
    }

    IconPickerModel {
        id: pickerModel
        icon: panel.icon
        onChosen: name => panel.chosen(name)
        onDismissRequested: {
            panel.dismissed()
            panel.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 16

                Text {
                    objectName: "iconPickerTitle"
                    Layout.fillWidth: true
                    text: qsTr("Choose Icon")
                    font.family: Theme.title2Font.family
                    font.pixelSize: Theme.title2Font.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: searchRow.implicitHeight + 16
                    radius: 8
                    color: panel.withAlpha(Theme.gray, 0.1)
                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        spacing: 6
                        Image {
                            readonly property string symbol: "magnifyingglass"
                            sourceSize: Qt.size(14, 14)
                            source: panel.symbolSource(symbol, Theme.secondary)
                            Accessible.ignored: true
                        }
                        TextField {
                            id: search
                            objectName: "iconPickerSearch"
                            Layout.fillWidth: true
                            background: null
                            padding: 0
                            placeholderText: qsTr("Search symbols")
                            placeholderTextColor: Theme.secondary
                            color: Theme.primary
                            Accessible.role: Accessible.EditableText
                            Accessible.name: qsTr("Search symbols")
                            Component.onCompleted: pickerModel.prepareSearchField(search)
                            onTextChanged: pickerModel.searchText = text
                            FocusRing {
                                shown: search.activeFocus
                                cornerRadius: 2
                            }
                        }
                    }
                }
            }

            ListView {
                id: chips
                objectName: "iconPickerChips"
                Layout.fillWidth: true
                Layout.preferredHeight: currentItem ? currentItem.implicitHeight : 0
                Layout.bottomMargin: 12
                orientation: ListView.Horizontal
                leftMargin: 20
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: pickerModel.categories
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Categories")
                delegate: AbstractButton {
                    id: chip
                    required property string modelData
                    readonly property bool selected: modelData === pickerModel.selectedCategory
                    objectName: "iconPickerChip_" + modelData
                    text: modelData
                    focusPolicy: Qt.StrongFocus
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 6
                    bottomPadding: 6
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: clicked()
                    contentItem: Text {
                        text: chip.modelData
                        textFormat: Text.PlainText
                        font.family: Theme.subheadlineFont.family
                        font.pixelSize: Theme.subheadlineFont.pixelSize
                        font.weight: chip.selected ? Font.DemiBold : Font.Normal
                        color: chip.selected ? Theme.white : Theme.primary
                    }
                    background: Rectangle {
                        radius: 16
                        color: chip.selected ? Theme.accent : panel.withAlpha(Theme.gray, 0.15)
                        FocusRing {
                            shown: chip.visualFocus
                            cornerRadius: 16
                        }
                    }
                    onClicked: pickerModel.selectedCategory = modelData
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        GridView {
            id: grid
            objectName: "iconPickerGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            clip: true
            topMargin: 12
            bottomMargin: 20
            boundsBehavior: Flickable.StopAtBounds
            // Adaptive columns: as many of at least 35 as fit with 12 between them, sharing the width.
            readonly property int columns: Math.max(1, Math.floor((width + 12) / (35 + 12)))
            cellWidth: width / columns
            cellHeight: 36 + 12
            model: pickerModel.symbols
            ScrollBar.vertical: OrvixScrollBar { }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Symbols")
            delegate: Item {
                id: cellSlot
                required property string modelData
                required property int index
                width: grid.cellWidth
                height: grid.cellHeight
                AbstractButton {
                    id: cell
                    readonly property bool selected: cellSlot.index === pickerModel.selectedIndex
                    objectName: "iconPickerCell_" + cellSlot.modelData
                    anchors.horizontalCenter: parent.horizontalCenter
                    padding: 8
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: pickerModel.cellAccessibleName(cellSlot.modelData)
                    Accessible.onPressAction: clicked()
                    Accessible.selectable: true
                    Accessible.selected: selected
                    HoverHandler {
                        id: cellHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    // The cells keep their size whatever their symbols' images give.
                    contentItem: Item {
                        implicitWidth: 20
                        implicitHeight: 20
                        Image {
                            // The one place a cell's symbol image is named.
                            readonly property string symbol: cellSlot.modelData
                            anchors.fill: parent
                            sourceSize: Qt.size(20, 20)
                            source: panel.symbolSource(symbol, cell.selected ? Theme.white : Theme.primary)
                        }
                    }
                    background: Rectangle {
                        radius: 12
                        color: cell.selected ? Theme.accent
                                             : panel.withAlpha(Theme.gray, cellHover.hovered ? 0.2 : 0.1)
                        border.width: 2
                        border.color: cell.selected ? Theme.accent
                                                    : (cellHover.hovered ? panel.withAlpha(Theme.gray, 0.35)
                                                                         : "transparent")
                    }
                    onClicked: pickerModel.choose(cellSlot.modelData)
                }
            }
        }
    }

    IconPickerCloseButton {
        objectName: "iconPickerClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        anchors.rightMargin: 8
        onClicked: pickerModel.dismiss()
    }
}
