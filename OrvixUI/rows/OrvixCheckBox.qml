import QtQuick
import QtQuick.Controls
import OrvixUI

// A check box drawn in the scheme's colours whose box looks the same with and without the keyboard: Qt's own box
// takes its outline from the desktop's palette and turns it to the palette's highlight while focused, a second
// outline beside the kit's ring. Unticked, the field's fill in an outline that holds 3:1; ticked, the accent's
// fill under a white tick; with the keyboard, the kit's ring around the whole control (`ringGap` below zero puts it
// just inside, for a row in a list that clips at its sides).
CheckBox {
    id: control

    property alias ringGap: ring.gap

    FocusRing {
        id: ring
        shown: control.visualFocus
        cornerRadius: 4
    }

    indicator: Rectangle {
        objectName: "orvixCheckBoxBox"
        implicitWidth: 16
        implicitHeight: 16
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        color: control.checked ? Theme.accentFill : Theme.controlBackground
        border.color: control.checked ? Theme.accentFill : Theme.controlBorder
        opacity: control.enabled ? 1 : 0.5

        Image {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            source: "image://symbol/checkmark?color=ffffff"
            sourceSize: Qt.size(10, 10)
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 8
            height: 2
            color: "white"
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.primary
        opacity: control.enabled ? 1 : 0.5
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
