import QtQuick
import QtQuick.Window
import OrvixUI

// A tooltip in a window of its own: above everything, transparent for the pointer and never focused,
// placed beside its source when presented and again whenever its size changes.
Window {
    id: tooltipWindow

    property Item sourceItem
    property string text
    property Component contentComponent
    // 0 above, 1 below, 2 automatic.
    property int position: 1
    property real offset: 8
    property bool shown: false

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowTransparentForInput | Qt.WindowDoesNotAcceptFocus
    // Opaque in the bubble's own shape where no compositing manager blends it.
    color: WindowTranslucency.available ? "transparent" : (Theme.dark ? "#2b2b2b" : "#f7f7f7")
    width: Math.max(1, chrome.implicitWidth)
    height: Math.max(1, chrome.implicitHeight)

    function place() {
        const frame = TooltipGeometry.frameFor(sourceItem, width, height, position, offset);
        if (frame.width > 0 || frame.height > 0) {
            x = Math.round(frame.x);
            y = Math.round(frame.y);
        }
    }

    function present() {
        place();
        visible = true;
        shown = true;
    }

    onWidthChanged: if (visible) place()
    onHeightChanged: if (visible) place()

    WindowShape {
        target: chrome
        radius: 8
        active: !WindowTranslucency.available
    }
    TooltipChrome {
        id: chrome
        opacity: tooltipWindow.shown ? 1 : 0
        Behavior on opacity {
            enabled: Theme.animationsEnabled
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }

        Loader {
            sourceComponent: tooltipWindow.contentComponent ? tooltipWindow.contentComponent : plainText
            // What a screen reader reads while the tooltip shows, whatever content draws it.
            Accessible.role: Accessible.ToolTip
            Accessible.name: tooltipWindow.text
        }
    }

    Component {
        id: plainText
        Text {
            text: tooltipWindow.text
            font: Theme.captionFont
            color: Theme.primary
            Accessible.ignored: true
        }
    }
}
