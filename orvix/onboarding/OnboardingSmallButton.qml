import QtQuick
import QtQuick.Controls
import OrvixUI

// A compact button of the onboarding's cards: outlined, or filled with the accent when `emphasized`, and ringed
// while it has the keyboard focus. Return, Enter and Space press it.
AbstractButton {
    id: button

    property bool emphasized: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 34
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: Text {
        id: label
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Qt.rgba(1, 1, 1, button.down ? 0.7 : 1)
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    background: Rectangle {
        radius: 10
        color: button.emphasized ? Theme.accentFill : Qt.rgba(1, 1, 1, button.hovered ? 0.14 : 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.28)
        FocusRing {
            shown: button.visualFocus
            cornerRadius: 10
        }
    }
}
