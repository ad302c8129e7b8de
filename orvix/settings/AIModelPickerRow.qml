import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// A model setting: title and subtitle beside a drop-down of the models. The choice goes to the page's model,
// which writes the setting (none for the recommended default); the drop-down shows what the setting says.
RowLayout {
    id: pickerRow

    // "llm", "transcription" or "chat": which of the page's lists the row shows.
    property string kind
    property string symbol
    property string title
    // The drop-down's name for assistive technology, the title unless the row has none.
    property string accessibleTitle: title
    property string subtitle
    property var models: []
    property int selectedIndex: -1
    // What the drop-down reads while none of its entries is the model in use.
    property string placeholder: qsTr("Choose a model")
    // Under the subtitle: why the row reads its placeholder and what to do; none while the model in use is usable.
    property string note
    signal chosen(int index)

    spacing: 12

    // The entry under the pointer gets a card beside it; leaving the entries hides it after a moment, so that
    // moving from one entry to the next keeps it up.
    function showCard(index, entry) {
        hideCard.stop()
        const content = App.aiSettings.modelCard(pickerRow.kind, index)
        if (!content.name) {
            card.close()
            return
        }
        const overlay = card.parent
        const at = entry.mapToItem(overlay, 0, 0)
        const frame = App.aiSettings.cardFrame(Qt.rect(at.x, at.y, entry.width, entry.height),
                                               Qt.rect(0, 0, overlay.width, overlay.height))
        card.content = content
        card.x = frame.x
        card.y = frame.y
        card.open()
    }

    Timer {
        id: hideCard
        interval: 200
        onTriggered: card.close()
    }

    Popup {
        id: card
        objectName: "modelDetailsCard"
        property var content: ({})
        parent: Overlay.overlay
        width: 280
        padding: 12
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            objectName: "modelDetailsCardBackground"
            radius: 8
            color: Theme.windowBackground
            border.width: 1
            border.color: Theme.separator
        }
        contentItem: ColumnLayout {
            spacing: 8
            Accessible.role: Accessible.ToolTip
            Accessible.name: card.content.name || ""
            RowLayout {
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: card.content.name || ""
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Image {
                    source: card.content.accessSymbol
                        ? "image://symbol/" + card.content.accessSymbol + "?color=" + Theme.secondary.toString().substring(1) : ""
                    sourceSize: Qt.size(12, 12)
                }
            }
            Text {
                visible: text.length > 0
                text: card.content.sizeBadge || ""
                font: Theme.captionFont
                color: Theme.secondary
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: card.content.description || ""
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.secondary
            }
            Repeater {
                model: [
                    { title: qsTr("Speed"), value: card.content.speed },
                    { title: card.content.ratingTitle || "", value: card.content.rating }
                ]
                delegate: RowLayout {
                    required property var modelData
                    visible: modelData.value !== undefined && modelData.value >= 0 && modelData.title.length > 0
                    spacing: 8
                    Text {
                        Layout.preferredWidth: 80
                        text: modelData.title
                        font: Theme.captionFont
                        color: Theme.secondary
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        color: Theme.separator
                        Rectangle {
                            width: parent.width * Math.min(1, modelData.value > 1 ? modelData.value / 10 : modelData.value)
                            height: parent.height
                            radius: 3
                            color: Theme.accent
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: (card.content.capabilities || []).join("  ·  ")
                wrapMode: Text.Wrap
                font: Theme.captionFont
                color: Theme.secondary
            }
        }
    }

    Image {
        visible: pickerRow.symbol.length > 0
        Layout.alignment: Qt.AlignTop
        source: "image://symbol/" + pickerRow.symbol + "?color=" + Theme.secondary.toString().substring(1)
        sourceSize: Qt.size(18, 18)
        Accessible.ignored: true
    }
    // The title's lines take what the drop-down leaves and wrap in it. Their own wanted width is left as it is: one
    // set on the column (its title's, say) left the rows' wrapped lines at the heights of the width before, the
    // next row drawn over them (Qt 6.4).
    ColumnLayout {
        Layout.fillWidth: true
        // Room for a title's word or two beside a long drop-down.
        Layout.minimumWidth: 120
        spacing: 2
        Text {
            visible: text.length > 0
            text: pickerRow.title
            font: Theme.bodyFont
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: pickerRow.subtitle
            wrapMode: Text.Wrap
            font: Theme.captionFont
            color: Theme.secondary
        }
        Text {
            objectName: "modelPickerNote " + pickerRow.accessibleTitle
            Layout.fillWidth: true
            visible: text.length > 0
            text: pickerRow.note
            wrapMode: Text.Wrap
            font: Theme.captionFont
            color: Theme.primary
        }
    }
    OrvixComboBox {
        id: combo
        objectName: "modelPicker " + pickerRow.accessibleTitle
        // The whole text of the entry shown, and never narrower than a short list's box was; the row's title gives
        // up its room first (it fills the row, the drop-down does not).
        Layout.preferredWidth: Math.max(280, implicitWidth)
        Layout.maximumWidth: Layout.preferredWidth
        Layout.minimumWidth: Math.min(Layout.preferredWidth, 160)
        model: pickerRow.models
        textRole: "label"
        currentIndex: pickerRow.selectedIndex
        // A new list makes the box take its first entry by itself; the row reads the model in use, or none.
        displayText: pickerRow.selectedIndex >= 0 && pickerRow.selectedIndex < pickerRow.models.length
            ? pickerRow.models[pickerRow.selectedIndex].label : pickerRow.placeholder
        onModelChanged: Qt.callLater(() => {
            currentIndex = Qt.binding(() => pickerRow.selectedIndex)
        })
        Accessible.role: Accessible.ComboBox
        Accessible.name: pickerRow.accessibleTitle
        Accessible.description: pickerRow.note
        // The list is as wide as its widest entry, within the window, its right edge under the box's (the box ends
        // its row) and pushed inside the window's edges.
        popup.width: Math.max(combo.width, Math.min(combo.widestEntry, combo.Window.width - popup.leftMargin
                                                                         - popup.rightMargin))
        popup.x: combo.mirrored ? 0 : combo.width - popup.width
        popup.leftMargin: 8
        popup.rightMargin: 8
        popup.onAboutToShow: combo.widestEntry = combo.measureEntries()
        popup.onClosed: card.close()
        property real widestEntry: 0
        FontMetrics {
            id: labelMetrics
            font: Theme.bodyFont
        }
        FontMetrics {
            id: providerMetrics
            font: Theme.captionFont
        }
        // An entry's whole width: the list's frame, the entry's padding, the symbol, the label and the provider
        // with the spaces between them, as the entries below lay them out.
        function measureEntries() {
            let widest = 0
            for (let i = 0; i < pickerRow.models.length; ++i) {
                const m = pickerRow.models[i]
                widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(m.label || ""))
                                  + Math.ceil(providerMetrics.advanceWidth(m.provider || "")))
            }
            return widest + 14 + 2 * 8 + 2 * entryPadding + popup.leftPadding + popup.rightPadding + 2
        }
        readonly property int entryPadding: 8
        onActivated: index => {
            pickerRow.chosen(index)
            currentIndex = Qt.binding(() => pickerRow.selectedIndex)
        }
        delegate: ItemDelegate {
            Accessible.onPressAction: clicked()
            required property var modelData
            required property int index
            id: entry
            objectName: "modelPickerEntry " + modelData.label
            width: ListView.view ? ListView.view.width : combo.width
            leftPadding: combo.entryPadding
            rightPadding: combo.entryPadding
            highlighted: combo.highlightedIndex === index
            HoverHandler {
                // An entry may stand for a row of the page's own list elsewhere (the default entry of a tool's picker).
                onHoveredChanged: hovered ? pickerRow.showCard(entry.modelData.cardIndex !== undefined
                                                               ? entry.modelData.cardIndex : entry.index, entry)
                                          : hideCard.restart()
            }
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.label
            // The kit list's highlight: the accent's fill under white.
            background: Rectangle {
                color: entry.highlighted ? Theme.accentFill : "transparent"
            }
            contentItem: RowLayout {
                spacing: 8
                Image {
                    source: "image://symbol/" + modelData.symbol + "?color="
                            + (entry.highlighted ? "ffffff" : Theme.secondary.toString().substring(1))
                    sourceSize: Qt.size(14, 14)
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.label
                    elide: Text.ElideRight
                    font: Theme.bodyFont
                    color: entry.highlighted ? "white" : Theme.primary
                }
                Text {
                    text: modelData.provider
                    font: Theme.captionFont
                    color: entry.highlighted ? "white" : Theme.secondary
                }
            }
        }
    }
}
