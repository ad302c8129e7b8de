import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// One row of the main window's sidebar: a symbol, a title on one line and the whole row as the click target,
// with a soft rounded highlight while hovered or selected (both look the same) and the focus ring around it
// while it has the keyboard focus. The caller passes the symbol to show, the selected one included.
AbstractButton {
    id: control

    property string symbol
    property string title
    property bool selected: false
    // Starts with the caller's value; then follows the pointer.
    property bool isHovered: false
    // The symbol's image address is made here only (the colour as hex, alpha first).
    readonly property url symbolSource: symbol === "" ? "" : "image://symbol/" + symbol + "?color="
        + String(Theme.primary).slice(1) + "&weight=medium"

    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 16
    font.weight: Font.Medium
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: control.clicked()
    Accessible.selected: selected

    HoverHandler {
        onHoveredChanged: control.isHovered = hovered
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 22
            Layout.fillHeight: true
            implicitHeight: 16
            Image {
                anchors.centerIn: parent
                source: control.symbolSource
                sourceSize: Qt.size(16, 16)
                width: 16
                height: 16
                fillMode: Image.PreserveAspectFit
            }
        }
        Text {
            Layout.fillWidth: true
            text: control.title
            textFormat: Text.PlainText
            font: control.font
            color: Theme.primary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: 10
        color: ButtonStyles.sidebarNavLinkFill(control.selected, control.isHovered, Theme.dark)
        border.color: ButtonStyles.sidebarNavLinkStroke(control.selected, control.isHovered, Theme.dark)
        border.width: 0.5
        Behavior on color {
            enabled: Theme.animationsEnabled
            ColorAnimation {
                duration: Theme.iconHoverMs
                easing.type: Easing.InOutQuad
            }
        }
        Behavior on border.color {
            enabled: Theme.animationsEnabled
            ColorAnimation {
                duration: Theme.iconHoverMs
                easing.type: Easing.InOutQuad
            }
        }

        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }
}
