import QtQuick
import QtQuick.Templates as T
import OrvixUI

// An entry of a menu in the scheme's colours: its symbol (`icon.source`, in the text's colour unless its URL names
// one) and text; the entry the pointer or the arrows are on is the accent's fill under white text; a checkable
// entry shows a tick while checked, and an entry that opens a submenu a chevron.
T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    leftPadding: 8
    rightPadding: 8
    spacing: 6
    icon.width: 16
    icon.height: 16
    font.pixelSize: 13
    Accessible.name: text
    // As a click does: the entry's action, and its menu closes (the menu closes on any entry's `triggered`).
    Accessible.onPressAction: if (control.enabled) control.triggered()

    readonly property color labelColor: control.highlighted || control.down ? "white" : Theme.primary
    readonly property real indicatorRoom: control.checkable ? 16 + control.spacing : 0
    readonly property real arrowRoom: control.subMenu ? 12 + control.spacing : 0

    // A symbol named without a colour is drawn in the label's, as the text beside it; one that names its colour
    // keeps it.
    function symbolSource(source, colour) {
        const url = String(source)
        if (!url.startsWith("image://symbol/") || /[?&]color=/.test(url))
            return url
        return url + (url.indexOf("?") < 0 ? "?" : "&") + "color=" + String(colour).replace("#", "")
    }

    contentItem: Item {
        id: entry
        // The symbol's room beside the label, where there is a symbol.
        readonly property real symbolRoom: control.icon.source.toString() !== "" ? control.icon.width + control.spacing : 0
        // From the label's whole width, not the row's: the row holds the label as wide as the entry lets it be.
        implicitWidth: symbolRoom + label.implicitWidth + control.indicatorRoom + control.arrowRoom
        implicitHeight: row.implicitHeight
        opacity: control.enabled ? 1 : 0.45
        Row {
            id: row
            x: control.mirrored ? parent.width - width - control.indicatorRoom : control.indicatorRoom
            anchors.verticalCenter: parent.verticalCenter
            spacing: control.spacing
            Image {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.icon.source.toString() !== ""
                source: visible ? control.symbolSource(control.icon.source, control.labelColor) : ""
                sourceSize: Qt.size(control.icon.width, control.icon.height)
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                // What the entry leaves beside its symbol, so that a menu narrower than its widest label (a small
                // window) shows an ellipsis, not a label cut off mid-letter.
                width: Math.min(implicitWidth, Math.max(0, entry.width - entry.symbolRoom - control.indicatorRoom
                                                           - control.arrowRoom))
                text: control.text
                Accessible.ignored: true
                textFormat: Text.PlainText
                font: control.font
                color: control.labelColor
                elide: Text.ElideRight
            }
        }
    }

    indicator: Image {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checkable && control.checked
        source: visible ? "image://symbol/checkmark?weight=semibold&color=" + String(control.labelColor).replace("#", "")
                        : ""
        sourceSize: Qt.size(12, 12)
    }

    arrow: Image {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.subMenu
        source: visible ? "image://symbol/" + (control.mirrored ? "chevron.left" : "chevron.right") + "?color="
                          + String(control.labelColor).replace("#", "")
                        : ""
        sourceSize: Qt.size(10, 10)
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 26
        radius: 4
        color: control.highlighted || control.down ? Theme.accentFill : "transparent"
    }
}
