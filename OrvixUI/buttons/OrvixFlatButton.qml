import QtQuick
import QtQuick.Templates as T
import OrvixUI

// A borderless button of toolbars, players and sheets: a symbol (`icon.source`; a symbol's URL without a colour is
// drawn in the label's) beside its text, or either alone as `display` says, on no fill at rest. Under the pointer a
// faint grey shows, held down a deeper one, and `highlighted` or `checked` tints it with the accent; the keyboard's
// focus is the kit's ring around it. `bordered` gives it the field's fill in the control outline, as a sheet's
// or a dialog's buttons are drawn; bordered and `highlighted`, it is the accent's fill under white text. It is a Qt Quick button itself (what Tab reaches and the object name names),
// so Space, Return, `clicked`, `checkable` and the attached tooltips behave as on any button; only its drawing is
// the kit's, from `Theme`, in the scheme the user chose.
T.Button {
    id: control

    property bool bordered: false
    // The text's colour; a caller whose button says something dangerous passes `Theme.red`.
    property color labelColor: bordered && highlighted ? "white" : Theme.primary
    property real cornerRadius: 6

    readonly property bool showsIcon: icon.source.toString() !== "" && display !== T.AbstractButton.TextOnly
    readonly property bool showsText: text !== "" && display !== T.AbstractButton.IconOnly

    // A symbol named without a colour is drawn in the label's, as the text beside it; one that names its colour
    // keeps it.
    function symbolSource(source, colour) {
        const url = String(source)
        if (!url.startsWith("image://symbol/") || /[?&]color=/.test(url))
            return url
        return url + (url.indexOf("?") < 0 ? "?" : "&") + "color=" + String(colour).replace("#", "")
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 4
    leftPadding: bordered ? 12 : 8
    rightPadding: bordered ? 12 : 8
    spacing: 6
    icon.width: 16
    icon.height: 16
    flat: true
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.pixelSize: 13
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    contentItem: Item {
        implicitWidth: labelRow.implicitWidth
        implicitHeight: labelRow.implicitHeight
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: control.showsIcon && control.showsText ? control.spacing : 0
            // The press feedback: the label dims while held, as the kit's push buttons do.
            opacity: (control.down ? 0.7 : 1) * (control.enabled ? 1 : 0.45)
            // A row leaves out what is hidden: the icon alone, the text alone, or both.
            Image {
                objectName: "orvixFlatButtonIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.showsIcon
                source: visible ? control.symbolSource(control.icon.source, control.labelColor) : ""
                sourceSize: Qt.size(control.icon.width, control.icon.height)
            }
            Text {
                objectName: "orvixFlatButtonText"
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                visible: control.showsText
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.labelColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    background: Rectangle {
        implicitWidth: 24
        implicitHeight: 24
        radius: control.cornerRadius
        readonly property color rest: control.bordered ? (control.highlighted ? Theme.accentFill : Theme.controlBackground)
                                                       : "transparent"
        color: control.bordered && control.highlighted ? rest
             : control.down ? Qt.tint(rest, Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.28))
             : control.highlighted || control.checked ? Qt.tint(rest, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14))
             : control.hovered && control.enabled ? Qt.tint(rest, Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15))
             : rest
        border.color: control.bordered && !control.highlighted ? Theme.controlBorder : "transparent"
        border.width: control.bordered ? 1 : 0
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation { duration: Theme.iconHoverMs; easing.type: Easing.InOutQuad }
        }

        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }
}
