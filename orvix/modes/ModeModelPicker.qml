import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Modes
import Orvix.Settings

// One of a mode's two model pickers ("stt" or "llm") over the screen's model selection: the entries by key, the
// face of the selection, access icons, and for voice models the download of an on-device model not yet
// installed. The entry under the pointer gets its card beside it (ModeModelSpecCard).
CustomPicker {
    id: modelPicker

    required property ModeModelSelection selection
    required property string kind
    readonly property bool isVoice: kind === "stt"

    function rowOf(key) {
        return isVoice ? selection.sttRow(key) : selection.llmRow(key)
    }
    function hex(color) {
        return String(color).replace("#", "")
    }

    // The button takes the width of its whole face, as much of its row as that asks, and never less than the
    // lists' old fixed width; the list is as wide as its widest entry (the window bounds both).
    Layout.preferredWidth: Math.max(isVoice ? 325 : 420, faceWidth)
    Layout.maximumWidth: Layout.preferredWidth
    Layout.minimumWidth: 200
    listWidth: {
        let widest = 0
        for (const key of items) {
            const entry = rowOf(key)
            widest = Math.max(widest, Math.ceil(nameMetrics.advanceWidth(entry.text || ""))
                              + Math.ceil(providerMetrics.advanceWidth(entry.provider || ""))
                              + ((entry.accessSymbol || "").length > 0 ? 11 + 8 : 0))
        }
        // The row's padding (16), its leading slot and space (28), the space between name and provider (8), the
        // list's frame (2) and room for its scroll bar (8), as CustomPickerItem and CustomPicker lay them out.
        return widest + 62
    }
    FontMetrics {
        id: nameMetrics
        font.pixelSize: 13
    }
    FontMetrics {
        id: providerMetrics
        font: Theme.captionFont
    }
    items: isVoice ? selection.sttItems : selection.llmItems
    selectedItem: {
        const key = isVoice ? selection.sttSelectedKey : selection.llmSelectedKey
        return key.length > 0 ? key : undefined
    }
    itemTitle: key => key === undefined || key === null ? "" : (modelPicker.rowOf(key).text || "")
    isItemSelectable: isVoice ? (key => modelPicker.selection.isSTTSelectable(key))
                              : (key => modelPicker.selection.isLLMSelectable(key))
    itemTapHandler: isVoice ? (key => modelPicker.selection.tapSTT(key)) : undefined
    itemTooltip: key => modelPicker.rowOf(key).tooltip || ""
    leadingAccessory: isVoice ? (key => modelPicker.rowOf(key).showsDownload ? downloadAccessory : null) : undefined
    onActivated: key => isVoice ? selection.chooseSTT(key) : selection.chooseLLM(key)
    onItemHovered: (key, rect) => selection.hover(kind, key === undefined ? "" : key, rect)

    label: Component {
        RowLayout {
            required property var modelData
            readonly property var face: modelPicker.isVoice ? modelPicker.selection.sttLabel : modelPicker.selection.llmLabel
            // The button's room for the face (the Row in the button's clipped slot): the name is elided only past it.
            width: parent && parent.parent ? Math.min(implicitWidth, parent.parent.width) : implicitWidth
            spacing: 8
            Image {
                visible: !parent.face.hasModel
                source: "image://symbol/questionmark.circle?color=" + modelPicker.hex(Theme.secondary)
                sourceSize: Qt.size(13, 13)
            }
            Text {
                objectName: "modeModelPickerFace"
                Layout.fillWidth: true
                text: parent.face.text || ""
                elide: Text.ElideRight
                // Cut short where the window leaves no room: whole under the pointer.
                Tooltip.text: text
                Tooltip.enabled: truncated
                font.pixelSize: 13
                font.weight: parent.face.hasModel ? Font.Medium : Font.Normal
                color: parent.face.hasModel ? Theme.primary : Theme.secondary
            }
            Image {
                visible: (parent.face.accessSymbol || "").length > 0
                source: visible ? "image://symbol/" + parent.face.accessSymbol + "?color=" + modelPicker.hex(Theme.secondary) : ""
                sourceSize: Qt.size(11, 11)
            }
        }
    }
    content: Component {
        RowLayout {
            id: entryLine
            required property var modelData
            readonly property var entry: modelPicker.rowOf(modelData)
            // The row's room (the row's content slot holds this one's Row). The name keeps its width, up to
            // two thirds of the row; the provider or reason gets what is left and is elided past it (the row's
            // tooltip and its accessible description give a reason whole), never running past the list's edge.
            width: parent && parent.parent ? parent.parent.width : implicitWidth
            spacing: 8
            Text {
                id: entryName
                Layout.fillWidth: true
                text: parent.entry.text || ""
                elide: Text.ElideRight
                font.pixelSize: 13
                color: parent.entry.selectable === false ? Theme.secondary : Theme.primary
            }
            Text {
                readonly property real room: entryLine.width - Math.min(entryName.implicitWidth, entryLine.width * 2 / 3)
                                             - entryLine.spacing - (entryAccess.visible ? 11 + entryLine.spacing : 0)
                Layout.preferredWidth: Math.max(0, Math.min(implicitWidth, room))
                text: parent.entry.provider || ""
                elide: Text.ElideRight
                font: Theme.captionFont
                color: Theme.secondary
            }
            Image {
                id: entryAccess
                visible: (parent.entry.accessSymbol || "").length > 0
                source: visible ? "image://symbol/" + parent.entry.accessSymbol + "?color=" + modelPicker.hex(Theme.secondary) : ""
                sourceSize: Qt.size(11, 11)
            }
        }
    }

    Component {
        id: downloadAccessory
        LocalModelDownloadButton {
            // The picker's row (Loader → slot → line → row) holds the entry's key.
            readonly property var pickerRow: parent && parent.parent && parent.parent.parent
                                             ? parent.parent.parent.parent : null
            readonly property string key: pickerRow && pickerRow.item !== undefined ? pickerRow.item : ""
            readonly property var entry: modelPicker.rowOf(key)
            objectName: "modeModelDownloadButton"
            progress: entry.progress || 0
            isDownloading: entry.downloading === true
            size: 18
            iconSize: 10
            accessibleName: entry.tooltip || qsTr("Download")
            onActivated: modelPicker.selection.downloadSTT(key)
        }
    }
}
