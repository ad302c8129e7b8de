import QtQuick

// Fourteen bars that rise and fall in a wave while the recording is transcribed; an optional symbol before
// them.
Row {
    id: view
    property string accessory: ""
    property int barCount: 14
    property real barWidth: 3
    property real barSpacing: 3.4
    property real minBarHeight: 2.5
    property real maxBarHeight: 24
    property int animationDuration: 2000
    spacing: 4
    Text {
        visible: view.accessory.length > 0
        text: view.accessory
        color: Qt.rgba(1, 1, 1, 0.78)
        font.pixelSize: 11
        anchors.verticalCenter: parent.verticalCenter
    }
    Row {
        spacing: view.barSpacing
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: view.barCount
            delegate: Rectangle {
                required property int index
                width: view.barWidth
                radius: width / 2
                color: "white"
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                height: view.minBarHeight
                SequentialAnimation on height {
                    running: view.visible
                    loops: Animation.Infinite
                    PauseAnimation { duration: index * view.animationDuration / (2 * view.barCount) }
                    NumberAnimation { to: view.maxBarHeight * 0.6; duration: view.animationDuration / 4; easing.type: Easing.InOutSine }
                    NumberAnimation { to: view.minBarHeight; duration: view.animationDuration / 4; easing.type: Easing.InOutSine }
                    PauseAnimation { duration: (view.barCount - index) * view.animationDuration / (2 * view.barCount) }
                }
            }
        }
    }
}
