import QtQuick
import OrvixUI
import QtQuick.Controls
import QtQuick.Layouts

// A label above a long selectable value in a grey box, for the debug sheet.
ColumnLayout {
    id: root
    property string label
    property string value

    spacing: 4

    Label {
        text: root.label + ":"
        font.pixelSize: 11
        // Quieter than the value, and still 4.5:1 on the section's grey.
        color: Theme.primary
        opacity: 0.75
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: valueText.implicitHeight + 16
        radius: 4
        color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
        clip: true

        TextEdit {
            id: valueText
            objectName: "debugTextRowValue"
            x: 8
            y: 8
            width: parent.width - 16
            text: root.value
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 11
            color: Theme.primary
        }
    }
}
