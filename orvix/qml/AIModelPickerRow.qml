import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A model setting: title and subtitle beside a drop-down of the models. The choice goes to the page's model,
// which writes the setting (none for the recommended default); the drop-down shows what the setting says.
RowLayout {
    id: pickerRow

    property string symbol
    property string title
    property string subtitle
    property var models: []
    property int selectedIndex: -1
    signal chosen(int index)

    spacing: 12

    Image {
        Layout.alignment: Qt.AlignTop
        source: "image://symbol/" + pickerRow.symbol + "?color=" + Theme.secondary.toString().substring(1)
        sourceSize: Qt.size(18, 18)
        Accessible.ignored: true
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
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
    }
    ComboBox {
        id: combo
        objectName: "modelPicker " + pickerRow.title
        Layout.preferredWidth: 280
        model: pickerRow.models
        textRole: "label"
        currentIndex: pickerRow.selectedIndex
        displayText: currentIndex >= 0 ? currentText : qsTr("Choose a model")
        Accessible.role: Accessible.ComboBox
        Accessible.name: pickerRow.title
        onActivated: index => {
            pickerRow.chosen(index)
            currentIndex = Qt.binding(() => pickerRow.selectedIndex)
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: combo.width
            highlighted: combo.highlightedIndex === index
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.label
            contentItem: RowLayout {
                spacing: 8
                Image {
                    source: "image://symbol/" + modelData.symbol + "?color=" + Theme.secondary.toString().substring(1)
                    sourceSize: Qt.size(14, 14)
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.label
                    elide: Text.ElideRight
                    font: Theme.bodyFont
                    color: Theme.primary
                }
                Text {
                    text: modelData.provider
                    font: Theme.captionFont
                    color: Theme.secondary
                }
            }
        }
    }
}
