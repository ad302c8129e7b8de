import QtQuick

// A round control of the recorder: a glyph on a faint circle, the pointing hand over it.
Rectangle {
    id: button
    property string glyph
    property string accessibleName
    property real diameter: 18
    property color tint: Qt.rgba(1, 1, 1, 0.15)
    signal activated()
    width: diameter
    height: diameter
    radius: diameter / 2
    color: tint
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: button.activated()
    Text {
        anchors.centerIn: parent
        text: button.glyph
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: button.diameter * 0.5
        Accessible.ignored: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
