import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A transcript that could not be pasted, offered for copying: the content of a small floating panel
// with the text and a Copy button. The coordinator places the panel and sets the text; its Escape key,
// a click elsewhere and losing the activation it had are the panel's own.
Item {
    id: panel
    objectName: "transcriptionPasteFallbackContent"
    implicitWidth: 340
    implicitHeight: 220

    property string text: ""

    signal copyRequested()
    signal dismissRequested()

    SystemPalette { id: systemPalette }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: systemPalette.window
        border.color: Qt.rgba(0, 0, 0, 0.15)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: qsTr("Transcription Ready")
                    font.bold: true
                    Layout.fillWidth: true
                    color: systemPalette.windowText
                }
                ToolButton {
                    objectName: "closeButton"
                    text: "✕"
                    onClicked: panel.dismissRequested()
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Close")
                    Accessible.onPressAction: clicked()
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                TextArea {
                    objectName: "fallbackText"
                    text: panel.text
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: systemPalette.windowText
                    background: null
                }
            }

            Button {
                objectName: "copyButton"
                text: qsTr("Copy")
                Layout.alignment: Qt.AlignRight
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: panel.copyRequested()
            }
        }
    }
}
