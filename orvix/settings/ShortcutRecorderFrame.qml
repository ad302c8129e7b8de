import QtQuick
import QtQuick.Layouts
import OrvixUI

// The look both shortcut recorders share: the field that starts and stops listening, its content (key caps or
// a text), the red dot while listening and the trailing cancel or clear button.
Item {
    id: frame

    property string accessibleName
    property bool isRecording: false
    property bool hasValue: false
    property string recordingText
    property var caps: []
    property bool isEnabled: true

    signal toggleRequested()
    signal cancelRequested()
    signal clearRequested()

    readonly property bool showsTrailingButton: isRecording || hasValue
    readonly property real fillOpacity: isRecording ? 0.18 : hover.hovered ? 0.14 : 0.08
    readonly property real strokeOpacity: isRecording ? 0.45 : hover.hovered ? 0.35 : 0.2

    implicitWidth: content.implicitWidth + 16 + (showsTrailingButton ? 28 : 0)
    implicitHeight: 36
    opacity: isEnabled ? 1 : 0.5
    activeFocusOnTab: isEnabled
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: isRecording ? recordingText : (hasValue ? caps.join(" ") : qsTr("Record"))
    Accessible.onPressAction: if (isEnabled) toggleRequested()
    Keys.onSpacePressed: if (isEnabled) toggleRequested()

    HoverHandler {
        id: hover
        enabled: frame.isEnabled
    }
    TapHandler {
        enabled: frame.isEnabled
        onTapped: frame.toggleRequested()
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Qt.alpha(Theme.secondary, frame.fillOpacity)
        border.width: 1
        border.color: Qt.alpha(Theme.secondary, frame.strokeOpacity)
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Image {
            visible: frame.isRecording
            source: "image://symbol/record.circle.fill?color=" + String(Theme.red).slice(1)
            sourceSize: Qt.size(14, 14)
        }
        Text {
            objectName: "recorderText"
            visible: frame.isRecording || !frame.hasValue
            leftPadding: frame.isRecording ? 0 : 2
            rightPadding: leftPadding
            text: frame.isRecording ? frame.recordingText : qsTr("Record")
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            font.family: "monospace"
            color: frame.isRecording ? Theme.primary : Theme.secondary
        }
        Repeater {
            model: frame.isRecording ? [] : frame.caps
            delegate: KeyCap {
                required property string modelData
                objectName: "keyCap"
                text: modelData
            }
        }
    }

    Item {
        objectName: frame.isRecording ? "recorderCancel" : "recorderClear"
        visible: frame.showsTrailingButton && frame.isEnabled
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        Accessible.role: Accessible.Button
        Accessible.name: frame.isRecording ? qsTr("Cancel recording") : qsTr("Clear shortcut")
        Accessible.onPressAction: frame.isRecording ? frame.cancelRequested() : frame.clearRequested()

        Image {
            anchors.centerIn: parent
            source: "image://symbol/xmark.circle.fill?color=" + String(Theme.secondary).slice(1) + "&weight=semibold"
            sourceSize: Qt.size(14, 14)
        }
        TapHandler {
            onTapped: frame.isRecording ? frame.cancelRequested() : frame.clearRequested()
        }
    }

    // Tab stops here: the kit's ring says so, as on every other control.
    FocusRing {
        shown: frame.activeFocus
        cornerRadius: 6
    }
}
