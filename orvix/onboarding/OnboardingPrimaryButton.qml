import QtQuick
import QtQuick.Controls
import OrvixUI

// The onboarding's main button: the label across the full width on an accent gradient, shrinking a little
// while pressed, the focus ring around it while it has the keyboard (a step gives it the focus as it opens, so
// the ring shows however the window was activated).
AbstractButton {
    id: button

    property string symbol: ""

    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    scale: down ? 0.98 : 1.0
    Behavior on scale {
        SpringAnimation { spring: 6; damping: 0.8 }
    }

    contentItem: Row {
        spacing: 8
        Item {
            width: Math.max(0, (button.availableWidth - label.implicitWidth - (icon.visible ? icon.width + 8 : 0)) / 2)
            height: 1
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: Qt.rgba(1, 1, 1, 0.95)
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Image {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            source: visible ? "image://symbol/" + button.symbol + "?color=d9ffffff" : ""
            sourceSize: Qt.size(18, 18)
        }
    }

    background: Rectangle {
        radius: 16
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.35)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.accentFill }
            GradientStop { position: 1; color: Qt.rgba(Theme.accentFill.r, Theme.accentFill.g, Theme.accentFill.b, 0.72) }
        }
        FocusRing {
            shown: button.activeFocus
            cornerRadius: parent.radius
            gap: 3
        }
    }
}
