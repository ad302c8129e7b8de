import QtQuick

// A round control of the pill: a glyph on a faint circle.
Rectangle {
    id: button
    property string glyph
    property real diameter: 18
    property color tint: Qt.rgba(1, 1, 1, 0.15)
    signal activated()
    width: diameter
    height: diameter
    radius: diameter / 2
    color: tint
    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: button.diameter * 0.5
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
