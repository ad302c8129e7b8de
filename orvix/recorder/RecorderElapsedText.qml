import QtQuick

// The recording's elapsed time as minutes and seconds; its model ticks only while this is on screen.
Text {
    objectName: "recorderElapsedTime"
    required property var elapsed
    property bool onScreen: visible
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    color: Qt.rgba(1, 1, 1, 0.8)
    font.pixelSize: 14
    font.weight: Font.Medium
    font.family: "monospace"
    text: elapsed.text
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Elapsed time %1").arg(elapsed.text)
    onOnScreenChanged: onScreen ? elapsed.appeared() : elapsed.disappeared()
    Component.onCompleted: if (onScreen) elapsed.appeared()
}
