import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The application's standard push button, drawn whole by the kit: a padded label on a rounded fill with an
// optional outline, in one of the styles of ButtonStyles ("primary", "secondary", "tertiary", "destructive",
// "destructiveSecondary", "accent", "list"). The pointer is tracked outside the part that `isEnabled` switches
// off, so a disabled button still shows what its style shows while hovered.
Item {
    id: control

    property string style: "primary"
    property bool isEnabled: true
    // Stretches the button over the width its layout offers; the label stays centred.
    property bool fullWidth: false
    // The title of the text label, shown as given.
    property string text
    // What a screen reader says: the text unless a row's buttons need telling apart ("Use SmolLM2 360M").
    property string accessibleName: text
    // A label in place of the text (a symbol beside a text, say); draw it in `labelColor`.
    property Component label: null

    readonly property bool isHovered: hover.hovered
    readonly property var look: ButtonStyles.buttonLook(style, isEnabled, isHovered, Theme.dark)
    readonly property color labelColor: look.label
    readonly property alias pressed: button.pressed

    signal clicked
    // Gives the keyboard to the button inside (the root is no focus scope); `reason` as by Tab shows the ring.
    function takeFocus(reason) {
        button.forceActiveFocus(reason)
    }

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    Layout.fillWidth: fullWidth

    HoverHandler {
        id: hover
    }

    AbstractButton {
        id: button
        objectName: "orvixButtonControl"
        anchors.fill: parent
        enabled: control.isEnabled
        focusPolicy: Qt.StrongFocus
        leftPadding: control.look.horizontalPadding
        rightPadding: control.look.horizontalPadding
        topPadding: control.look.verticalPadding
        bottomPadding: control.look.verticalPadding
        Accessible.role: Accessible.Button
        Accessible.name: control.accessibleName
        Accessible.onPressAction: button.clicked()

        // The padded rounded rectangle takes the clicks, where it is clear too.
        containmentMask: QtObject {
            function contains(point: point): bool {
                return ButtonStyles.roundedRectContains(button.width, button.height, control.look.cornerRadius, point)
            }
        }

        contentItem: Item {
            implicitWidth: labelLoader.implicitWidth
            implicitHeight: labelLoader.implicitHeight
            Loader {
                id: labelLoader
                anchors.centerIn: parent
                sourceComponent: control.label !== null ? control.label : textLabel
                // The press feedback of a plain button: the label dims while held.
                opacity: button.down ? 0.7 : 1
            }
        }

        background: Rectangle {
            radius: control.look.cornerRadius
            color: control.look.fill
            border.color: control.look.outline
            border.width: control.look.outlineWidth
            Behavior on color {
                enabled: Theme.animationsEnabled
                ColorAnimation {
                    duration: Theme.pushButtonHoverMs
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on border.color {
                enabled: Theme.animationsEnabled
                ColorAnimation {
                    duration: Theme.pushButtonHoverMs
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on border.width {
                enabled: Theme.animationsEnabled
                NumberAnimation {
                    duration: Theme.pushButtonHoverMs
                    easing.type: Easing.InOutQuad
                }
            }

            // Where the keyboard is, when it came there by the keyboard.
            FocusRing {
                shown: button.visualFocus
                cornerRadius: parent.radius
                gap: 3
            }
        }

        onClicked: control.clicked()
    }

    Component {
        id: textLabel
        OrvixButtonText {
            text: control.text
            color: control.labelColor
        }
    }
}
