import QtQuick

// The active mode's button: its symbol (else its initial), a chevron while the list is near, and the list on a rest or a click.
Rectangle {
    id: button
    objectName: "miniRecorderModeButton"
    required property var model
    readonly property bool highlighted: model.isModeIconHovering
    width: row.implicitWidth + 12
    height: row.implicitHeight + 6
    radius: 6
    color: Qt.rgba(1, 1, 1, highlighted ? 0.25 : 0.15)
    border.width: 0.5
    border.color: Qt.rgba(1, 1, 1, highlighted ? 0.4 : 0.15)
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Transcription mode")
    Accessible.onPressAction: button.model.toggleModeSelector()
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Image {
            visible: source.toString().length > 0
            source: button.model.modeSymbolSource
            sourceSize: Qt.size(14, 14)
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            opacity: button.highlighted ? 1 : 0.85
        }
        Text {
            visible: button.model.modeSymbolSource.length === 0
            text: button.model.modeIconName.length > 0 ? button.model.modeIconName.charAt(0).toUpperCase() : "?"
            color: Qt.rgba(1, 1, 1, button.highlighted ? 1 : 0.85)
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        Text {
            visible: button.highlighted || button.model.showModeSelector
            text: "\u25BE"
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        // Told once the current change has settled: the button also enters and leaves the pointer as it shows
        // and hides, and the model's answer would re-decide the very visibility being changed.
        onEntered: Qt.callLater(button.model.handleModeIconHover, true)
        onExited: Qt.callLater(button.model.handleModeIconHover, false)
        onClicked: button.model.toggleModeSelector()
    }
}
