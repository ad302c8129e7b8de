import QtQuick
import QtQuick.Window
import Orvix
import OrvixUI

// The bubble under the idle pill: what a click does and the shortcut that does the same.
Window {
    id: tooltip
    objectName: "miniRecorderTooltip"
    color: "transparent"
    width: 180
    height: 54
    readonly property real fittingWidth: chrome.implicitWidth + 20
    readonly property real fittingHeight: chrome.implicitHeight + 20

    TooltipChrome {
        id: chrome
        x: 10
        y: 8

        TooltipLabel {
            text: qsTr("Click to start dictating")
            shortcut: App.miniRecorder.toggleShortcutDisplayName
        }
    }
}
