import QtQuick
import QtQuick.Window
import OrvixUI
import Orvix

// The bubble under the idle pill: what a click does and the shortcut that does the same.
Window {
    id: tooltip
    objectName: "miniRecorderTooltip"
    // Opaque in the bubble's own shape where no compositing manager blends it.
    color: WindowTranslucency.available ? "transparent" : (Theme.dark ? "#2b2b2b" : "#f7f7f7")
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
    WindowShape {
        target: chrome
        radius: 8
        active: !WindowTranslucency.available
    }
}
