import QtQuick

// The idle pill's microphone: a capsule that lights up under the pointer (unless the mode list is open) and
// grows its border, shadow and size a little. The look is the recorder model's; this only draws it.
Item {
    id: mic
    objectName: "miniRecorderMicButton"
    required property var recorder
    readonly property var look: recorder.micButtonLook
    signal activated()
    width: 40
    height: 26
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Start dictating")
    Accessible.onPressAction: mic.activated()

    // The shadow: a soft dark capsule offset downwards, wider as the pointer comes.
    Rectangle {
        objectName: "miniRecorderMicShadow"
        x: -mic.look.shadowRadius / 2
        y: mic.look.shadowOffsetY - mic.look.shadowRadius / 2
        width: capsule.width + mic.look.shadowRadius
        height: capsule.height + mic.look.shadowRadius
        radius: height / 2
        color: Qt.rgba(0, 0, 0, mic.look.shadowOpacity)
        scale: capsule.scale
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    // The border: a capsule of the border gradient under the fill, showing as a ring of the border's width.
    Rectangle {
        id: capsule
        objectName: "miniRecorderMicCapsule"
        anchors.fill: parent
        radius: height / 2
        scale: mic.look.scale
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, mic.look.borderTopOpacity) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, mic.look.borderBottomOpacity) }
        }
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Rectangle {
            objectName: "miniRecorderMicFill"
            anchors.fill: parent
            anchors.margins: mic.look.borderWidth
            radius: height / 2
            // Over the pill's dark capsule, so that the ring stays a ring.
            color: Qt.rgba(0, 0, 0, 0.55)
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, mic.look.fillTopOpacity) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, mic.look.fillBottomOpacity) }
                }
            }
        }
        Image {
            anchors.centerIn: parent
            source: "image://symbol/mic.fill?color=ffffff"
            sourceSize: Qt.size(16, 16)
            width: 16
            height: 16
            // The symbol's top-to-bottom fade, as one opacity in its middle.
            opacity: (mic.look.symbolTopOpacity + mic.look.symbolBottomOpacity) / 2
            Accessible.ignored: true
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        // Told once the current change has settled, as the mode button is (the button also enters and leaves
        // the pointer as it shows and hides).
        onEntered: Qt.callLater(mic.recorder.micHoverChanged, true)
        onExited: Qt.callLater(mic.recorder.micHoverChanged, false)
        onClicked: mic.activated()
    }
}
