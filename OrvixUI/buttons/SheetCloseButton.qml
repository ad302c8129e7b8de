import QtQuick
import QtQuick.Controls
import OrvixUI

// The small round close button (an x mark) of floating panels. A click, or Escape while its window is active,
// first emits `close` for the caller's own closing work, then dismisses the popup or window that holds it,
// whether or not the caller's handler closed it already.
AbstractButton {
    id: control

    // The mark, by its symbol name; its image address is made here only (the colour as hex, alpha first).
    property string symbol: "xmark"
    readonly property url symbolSource: "image://symbol/" + symbol + "?color=" + String(Theme.secondary).slice(1)
        + "&weight=semibold"

    signal close

    function activate() {
        control.close()
        control.Dismiss.dismiss()
    }

    padding: 6
    implicitWidth: 24
    implicitHeight: 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Close")
    Accessible.onPressAction: control.clicked()

    // Only the round area takes clicks.
    containmentMask: QtObject {
        function contains(point: point): bool {
            return ButtonStyles.roundedRectContains(control.width, control.height, control.width / 2, point)
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Image {
        source: control.symbolSource
        sourceSize: Qt.size(12, 12)
        width: 12
        height: 12
        fillMode: Image.PreserveAspectFit
    }

    // No animation: the fill switches at once.
    background: Rectangle {
        radius: width / 2
        color: ButtonStyles.sheetCloseButtonFill(hover.hovered, Theme.dark)
        border.color: ButtonStyles.sheetCloseButtonOutline(Theme.dark)
        border.width: 0.5
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        context: Qt.WindowShortcut
        enabled: control.enabled && control.visible
        onActivated: control.activate()
    }

    onClicked: control.activate()
}
