import QtQuick
import Orvix
import Orvix.Notifications

// Wraps a page of the main window and presents the application's toast over it: the capsule slides in 80
// below the page's top edge while the toast is asked for and the page is on screen, and goes after the
// duration it had when it came, or when tapped or dragged away, clearing the request. A new toast while one
// shows changes the capsule in place and keeps its deadline.
Item {
    id: wrapper
    objectName: "toastableView"

    property ToastManager toastManager: App.toasts
    default property alias content: page.data

    readonly property bool presented: toastManager !== null && toastManager.showToast && wrapper.visible

    function hide() {
        hideTimer.stop()
        if (toastManager)
            toastManager.showToast = false
    }

    onPresentedChanged: {
        if (presented) {
            hideTimer.interval = Math.max(0, toastManager.duration * 1000)
            hideTimer.start()
        } else {
            hideTimer.stop()
        }
    }
    Component.onCompleted: {
        if (presented) {
            hideTimer.interval = Math.max(0, toastManager.duration * 1000)
            hideTimer.start()
        }
    }

    Timer {
        id: hideTimer
        onTriggered: wrapper.hide()
    }

    Item {
        id: page
        anchors.fill: parent
    }

    ToastView {
        id: toast
        // Centred; only the capsule takes taps and drags, the page beside it keeps its clicks.
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, wrapper.width)
        readonly property real restingY: 80
        readonly property real dragOffset: drag.active ? Math.min(0, drag.translation.y) : 0
        y: (wrapper.presented ? restingY : -height - 8) + dragOffset
        opacity: wrapper.presented ? 1 : 0
        visible: opacity > 0
        type: wrapper.toastManager ? wrapper.toastManager.type : "success"
        message: wrapper.toastManager ? wrapper.toastManager.message : ""
        symbol: wrapper.toastManager ? wrapper.toastManager.symbol : "checkmark.circle.fill"
        Behavior on y {
            enabled: !drag.active
            NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.8 }
        }
        Behavior on opacity { NumberAnimation { duration: 300 } }

        TapHandler {
            onTapped: wrapper.hide()
        }
        DragHandler {
            id: drag
            target: null
            onActiveChanged: if (!active && Math.abs(translation.y) + Math.abs(translation.x) > 30) wrapper.hide()
        }
    }
}
