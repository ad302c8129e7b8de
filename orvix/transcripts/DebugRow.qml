import QtQuick
import OrvixUI
import QtQuick.Controls
import QtQuick.Layouts

// A label/value row of the debug sheet: the label in a 120-wide column, the value selectable beside it.
RowLayout {
    id: root
    property string label
    property string value

    spacing: 6

    Label {
        text: root.label + ":"
        font.pixelSize: 11
        // Quieter than the value, and still 4.5:1 on the section's grey.
        color: Theme.primary
        opacity: 0.75
        Layout.preferredWidth: 120
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
    }
    TextEdit {
        objectName: "debugRowValue"
        text: root.value
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.pixelSize: 11
        color: Theme.primary
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
    }
}
