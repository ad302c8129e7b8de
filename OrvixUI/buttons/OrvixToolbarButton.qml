import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The button of screen headers and toolbars, in the bezels of ButtonStyles: "primary" and "destructive" are solid
// in their tint, "secondary" and "accent" faintly bordered, "tertiary" has none. The bezel gives the press
// feedback; the hover is tracked, and changes nothing visible in this look.
Item {
    id: control

    property string style: "primary"
    property bool isEnabled: true
    property bool fullWidth: false
    // The title of the text label, shown as given.
    property string text
    // A label in place of the text; draw it in `labelColor`.
    property Component label: null
    // What a screen reader names it: the text, unless a row's buttons need their row's name too.
    property string accessibleName: text

    readonly property bool isHovered: hover.hovered
    readonly property var look: ButtonStyles.toolbarButtonLook(style, isEnabled, button.down, Theme.dark)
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
        objectName: "orvixToolbarButtonControl"
        anchors.fill: parent
        enabled: control.isEnabled
        focusPolicy: Qt.StrongFocus
        leftPadding: control.look.horizontalPadding
        rightPadding: control.look.horizontalPadding
        // The bezel's own height around the text, as the desktop's bordered buttons have.
        topPadding: 4
        bottomPadding: 4
        Accessible.role: Accessible.Button
        Accessible.name: control.accessibleName
        Accessible.onPressAction: button.clicked()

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
            }
        }

        background: Rectangle {
            radius: Math.min(control.look.cornerRadius, height / 2)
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
